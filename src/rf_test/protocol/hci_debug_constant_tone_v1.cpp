/*
 * Fills a one-byte vendor command with a channel index. A frequency is first turned into an index
 * and then takes the same range check.
 */
#include "rf_test/protocol/hci_debug_constant_tone_v1.h"

const QStringList HciDebugConstantToneV1::channel_items = hciChannelItems();

HciDebugConstantToneV1::HciDebugConstantToneV1() {
    setCommandOpCode(BT_OGF_VS, OCF);
    // The byte must exist before setParameterByte or parameterByte touches position 0.
    setInitParameter(QByteArray(1, '\0'));
}

bool HciDebugConstantToneV1::setChannelValue(int val) {
    if (val < 0 || val > HCI_CHANNEL_MAX) {
        return false;
    }
    setParameterByte(0, val);
    return true;
}

bool HciDebugConstantToneV1::setChannelFreq(int freq) {
    // A frequency outside the band arrives as -1, which setChannelValue refuses.
    return setChannelValue(hciChannelOfFreq(freq));
}

QString HciDebugConstantToneV1::getChannelFreqStr() const {
    return QStringLiteral("Frequency: ") + hciItemAt(channel_items, getChannelValue());
}
