/*
 * Edits the three parameter bytes of the receiver test and turns them back into display text. Each
 * setter checks its range before writing, so a refused value leaves the packet as it was.
 */
#include "rf_test/protocol/hci_le_rx_v2.h"

const QStringList HciLeRxV2::channel_items = hciChannelItems();
const QStringList HciLeRxV2::phy_items = {"1M PHY", "2M PHY", "Coded PHY"};
const QStringList HciLeRxV2::modu_items = {"Standard Modulation Index", "Stable Modulation Index"};

HciLeRxV2::HciLeRxV2() {
    setCommandOpCode(BT_OGF_LE, HCI_LE_RX_V2);
    // All zero until the engine sets the test's values before each send.
    setInitParameter(QByteArray(3, '\0'));
}

bool HciLeRxV2::setChannelValue(int val) {
    if (val < 0 || val > HCI_CHANNEL_MAX) {
        return false;
    }
    setParameterByte(CHANNEL_POS, val);
    return true;
}

bool HciLeRxV2::setChannelFreq(int freq) {
    return setChannelValue(hciChannelOfFreq(freq));
}

bool HciLeRxV2::setPhyIdx(int idx) {
    if (idx < 0 || idx > PHY_VAL_MAX - PHY_VAL_MIN) {
        return false;
    }
    // The list starts at 0 but the codes start at 1, so position 2 (Coded PHY) is sent as 3.
    return setPhyVal(idx + PHY_VAL_MIN);
}

bool HciLeRxV2::setPhyVal(int val) {
    if (val < PHY_VAL_MIN || val > PHY_VAL_MAX) {
        return false;
    }
    setParameterByte(PHY_POS, val);
    return true;
}

bool HciLeRxV2::setModulationIndex(int val) {
    if (val < 0 || val > MODULATION_MAX) {
        return false;
    }
    setParameterByte(MODULATION_POS, val);
    return true;
}

QString HciLeRxV2::getChannelFreqStr() const {
    return QStringLiteral("Frequency: ") + hciItemAt(channel_items, getChannelValue());
}

QString HciLeRxV2::getPhyStr() const {
    // Until a PHY is set the byte is 0, which gives position -1 and an empty name after the label.
    return QStringLiteral("PHY: ") + hciItemAt(phy_items, getPhyVal() - PHY_VAL_MIN);
}

QString HciLeRxV2::getModulationIndexStr() const {
    // Here the value sent is itself the list position, so no offset is needed.
    return QStringLiteral("Modulation Index: ") + hciItemAt(modu_items, getModulationIndex());
}
