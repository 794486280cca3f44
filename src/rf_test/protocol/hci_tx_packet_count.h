#pragma once

#include <QString>

#include "rf_test/protocol/hci_command.h"

// Vendor command: number of packets the next transmitter test sends; 0 sends without end.
class HciTxPacketCount : public HciCommand {
public:
    static constexpr int OCF = 0x3D1;
    static constexpr int COUNT_MAX = 0xFFFF;

    HciTxPacketCount();

    bool setPacketCount(int count);
    int getPacketCount() const;

    // "Packet Count: 1000", or the keep-sending text of `language` (LGM_CN, LGM_EN) for 0.
    QString getPacketCountStr(int language) const;

private:
    // The first two parameter bytes are always zero.
    static constexpr int COUNT_POS = 2;
};
