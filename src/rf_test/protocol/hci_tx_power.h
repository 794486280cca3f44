#pragma once

#include <QString>
#include <QStringList>

#include "rf_test/protocol/hci_command.h"

// Vendor command: transmit power in dBm, one signed byte.
class HciTxPower : public HciCommand {
public:
    static constexpr int OCF = 0x3C3;
    static constexpr int POWER_MIN_DBM = -45;
    static constexpr int POWER_MAX_DBM = 7;

    HciTxPower();

    bool setPower(int power);
    // Position in power_items: power = idx - 45.
    bool setPowerIdx(int idx);
    int getPower() const { return static_cast<qint8>(parameterByte(0)); }

    // "Power: -20 dBm"
    QString getPowerStr() const;

    // "-45 dBm" to "7 dBm"
    static const QStringList power_items;
};
