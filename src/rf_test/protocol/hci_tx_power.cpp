/*
 * Stores the transmit power as one signed byte and maps it to and from a list position. A new
 * object starts at the highest power, 7 dBm.
 */
#include "rf_test/protocol/hci_tx_power.h"

namespace {

QStringList powerItems() {
    QStringList items;
    for (int power = HciTxPower::POWER_MIN_DBM; power <= HciTxPower::POWER_MAX_DBM; ++power) {
        items << QString::asprintf("%d dBm", power);
    }
    return items;
}

}  // namespace

const QStringList HciTxPower::power_items = powerItems();

HciTxPower::HciTxPower() {
    setCommandOpCode(BT_OGF_VS, OCF);
    setInitParameter(QByteArray(1, static_cast<char>(POWER_MAX_DBM)));
}

bool HciTxPower::setPower(int power) {
    if (power < POWER_MIN_DBM || power > POWER_MAX_DBM) {
        return false;
    }
    // Two's complement: a negative power is sent as power + 256.
    setParameterByte(0, power & 0xFF);
    return true;
}

bool HciTxPower::setPowerIdx(int idx) {
    if (idx < 0 || idx > POWER_MAX_DBM - POWER_MIN_DBM) {
        return false;
    }
    // Position 0 is -45 dBm and position 52 is 7 dBm.
    return setPower(idx + POWER_MIN_DBM);
}

QString HciTxPower::getPowerStr() const {
    // getPower restores the sign first: byte 236 is -20 dBm, which is position 25.
    return QStringLiteral("Power: ") + hciItemAt(power_items, getPower() - POWER_MIN_DBM);
}
