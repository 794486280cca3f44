#pragma once

#include <utility>

#include "rf_test/protocol/hci_command.h"

// LE Test End: no parameters; the Command Complete event returns the received packet count.
// The same event arrives unasked when a counted transmission is done.
class HciLeEnd : public HciCommand {
public:
    HciLeEnd();

    // (ok, packets received); (false, 0) unless the event is exactly the expected length and
    // its head matches. The count bytes are never compared.
    std::pair<bool, int> checkCmdReport(const QByteArray& rx_data) const;

private:
    static constexpr int COUNT_POS = 7;
};
