/*
 * Checks the test end reply and extracts its packet count.
 */
#include "rf_test/protocol/hci_le_end.h"

#include "rf_test/protocol/device_command.h"

HciLeEnd::HciLeEnd() {
    // Two zero bytes reserve room for the count, making the expected event nine bytes long.
    setCommandOpCode(BT_OGF_LE, HCI_LE_END, QByteArray(2, '\0'));
}

std::pair<bool, int> HciLeEnd::checkCmdReport(const QByteArray& rx_data) const {
    const QByteArray expected = report_data.getCommandData();
    if (rx_data.size() != expected.size() || !rx_data.startsWith(expected.left(COUNT_POS))) {
        return {false, 0};
    }
    return {true, readU16Le(rx_data, COUNT_POS)};
}
