/*
 * Edits the four parameter bytes of the transmitter test, describes them as text and estimates how
 * long a test lasts. Range checks come before each write, so refused values change nothing. The
 * timing methods read the current length and PHY from the packet, so both must be set before a
 * wait is computed.
 */
#include "rf_test/protocol/hci_le_tx_v2.h"

#include <algorithm>

namespace {

constexpr int PHY_1M = 1;
constexpr int PHY_2M = 2;
constexpr int PHY_CODED_S2 = 4;
constexpr qint64 END_WAIT_FACTOR = 5;
constexpr qint64 END_WAIT_MIN_MS = 10;
constexpr double US_PER_S = 1000000.0;

QStringList dataLenItems() {
    QStringList items;
    // Runs through DATA_LEN_MAX inclusive, giving 256 entries whose position equals the length in
    // bytes.
    for (int n = 0; n <= HciLeTxV2::DATA_LEN_MAX; ++n) {
        items << QString::asprintf("%d Bytes", n);
    }
    return items;
}

}  // namespace

const QStringList HciLeTxV2::channel_items = hciChannelItems();
const QStringList HciLeTxV2::data_len_items = dataLenItems();
// The position is the pattern code sent, so reordering the entries would mislabel the tests.
const QStringList HciLeTxV2::payload_items = {"PRBS9",    "11110000", "10101010", "PRBS15",
                                              "11111111", "00000000", "00001111", "01010101"};
const QStringList HciLeTxV2::phy_items = {"1M PHY", "2M PHY", "Coded PHY(S=8)", "Coded PHY(S=2)"};

HciLeTxV2::HciLeTxV2() {
    setCommandOpCode(BT_OGF_LE, HCI_LE_TX_V2);
    // Channel 0, 16 bytes, PRBS9, LE 1M.
    setInitParameter(QByteArray("\x00\x10\x00\x01", 4));
}

bool HciLeTxV2::setChannelValue(int val) {
    if (val < 0 || val > HCI_CHANNEL_MAX) {
        return false;
    }
    setParameterByte(CHANNEL_POS, val);
    return true;
}

bool HciLeTxV2::setChannelFreq(int freq) {
    return setChannelValue(hciChannelOfFreq(freq));
}

bool HciLeTxV2::setDataLen(int dlen) {
    if (dlen < 0 || dlen > DATA_LEN_MAX) {
        return false;
    }
    setParameterByte(DATA_LEN_POS, dlen);
    return true;
}

bool HciLeTxV2::setPacketPaload(int val) {
    if (val < 0 || val > PAYLOAD_MAX) {
        return false;
    }
    setParameterByte(PAYLOAD_POS, val);
    return true;
}

bool HciLeTxV2::setPhyIdx(int idx) {
    if (idx < 0 || idx > PHY_VAL_MAX - PHY_VAL_MIN) {
        return false;
    }
    // Position 3, Coded PHY(S=2), becomes code 4.
    return setPhyVal(idx + PHY_VAL_MIN);
}

bool HciLeTxV2::setPhyVal(int val) {
    if (val < PHY_VAL_MIN || val > PHY_VAL_MAX) {
        return false;
    }
    setParameterByte(PHY_POS, val);
    return true;
}

QString HciLeTxV2::getChannelFreqStr() const {
    return QStringLiteral("Frequency: ") + hciItemAt(channel_items, getChannelValue());
}

QString HciLeTxV2::getDataLenStr() const {
    return QStringLiteral("Payload Length: ") + hciItemAt(data_len_items, getDataLen());
}

QString HciLeTxV2::getPacketPaloadStr() const {
    return QStringLiteral("Payload Pattern: ") + hciItemAt(payload_items, getPacketPaload());
}

QString HciLeTxV2::getPhyStr() const {
    return QStringLiteral("PHY: ") + hciItemAt(phy_items, getPhyVal() - PHY_VAL_MIN);
}

int HciLeTxV2::getSendUsedTimesUs() const {
    const int n = getDataLen();
    switch (getPhyVal()) {
        case PHY_1M:
            // A fixed part for the packet's overhead plus 8 us for each payload byte: 16 bytes
            // take 80 + 128 = 208 us.
            return 80 + 8 * n;
        case PHY_2M:
            return 40 + 4 * n;
        case PHY_CODED_S2:
            return 462 + 16 * n;
        // Code 3 lands here, the one value setPhyVal accepts that has no case above.
        default:  // LE Coded with S=8
            return 720 + 64 * n;
    }
}

double HciLeTxV2::getSendUsedTimes() const {
    return getSendUsedTimesUs() / US_PER_S;
}

qint64 HciLeTxV2::getSendWaitMs(int packet_count) const {
    // Widening to 64 bits comes first because 255 bytes at S=8 take 17040 us, and 65535 such
    // packets times five exceed a 32-bit int. Dividing last keeps the fractions: 1000 packets of
    // 208 us give 1040 ms.
    const qint64 wait_ms =
        static_cast<qint64>(getSendUsedTimesUs()) * std::max(packet_count, 0) * END_WAIT_FACTOR / 1000;
    // A zero or negative count yields 0 above and so waits the 10 ms minimum.
    return std::max(wait_ms, END_WAIT_MIN_MS);
}
