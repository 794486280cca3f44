/*
 * Stores a packet count in the last two bytes of a four-byte parameter list and reads it back for
 * display.
 */
#include "rf_test/protocol/hci_tx_packet_count.h"

#include "language/languge.h"
#include "language/view_str.h"
#include "rf_test/protocol/device_command.h"

HciTxPacketCount::HciTxPacketCount() {
    setCommandOpCode(BT_OGF_VS, OCF);
    setInitParameter(QByteArray(4, '\0'));
}

bool HciTxPacketCount::setPacketCount(int count) {
    if (count < 0 || count > COUNT_MAX) {
        return false;
    }
    // Low byte first, as readU16Le expects: 1000 (0x03E8) is stored as E8 03.
    setParameterByte(COUNT_POS, count & 0xFF);
    setParameterByte(COUNT_POS + 1, count >> 8);
    return true;
}

int HciTxPacketCount::getPacketCount() const {
    return readU16Le(parameter, COUNT_POS);
}

QString HciTxPacketCount::getPacketCountStr(int language) const {
    const int count = getPacketCount();
    // Zero means sending without end, so it gets a text instead of a number.
    if (count > 0) {
        return QString::asprintf("Packet Count: %d", count);
    }
    return languageText(KEEP_SEND_STR, language);
}
