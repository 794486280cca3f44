#pragma once

#include <QString>
#include <QStringList>

#include "rf_test/protocol/hci_command.h"

// LE Transmitter Test version 2: channel index, payload length, payload pattern, PHY code.
class HciLeTxV2 : public HciCommand {
public:
    static constexpr int DATA_LEN_MAX = 255;
    static constexpr int PAYLOAD_MAX = 7;
    static constexpr int PHY_VAL_MIN = 1;
    static constexpr int PHY_VAL_MAX = 4;

    HciLeTxV2();

    bool setChannelValue(int val);
    // 2402 to 2480 MHz; an odd frequency falls to the channel below.
    bool setChannelFreq(int freq);
    bool setDataLen(int dlen);
    bool setPacketPaload(int val);
    // Position in phy_items; the code sent is position + 1.
    bool setPhyIdx(int idx);
    bool setPhyVal(int val);

    int getChannelValue() const { return parameterByte(CHANNEL_POS); }
    int getDataLen() const { return parameterByte(DATA_LEN_POS); }
    int getPacketPaload() const { return parameterByte(PAYLOAD_POS); }
    int getPhyVal() const { return parameterByte(PHY_POS); }

    QString getChannelFreqStr() const;
    QString getDataLenStr() const;
    QString getPacketPaloadStr() const;
    QString getPhyStr() const;

    // Air time of one test packet in microseconds, from the PHY and length set last.
    int getSendUsedTimesUs() const;
    // The same in seconds.
    double getSendUsedTimes() const;
    // Longest wait for the end of a counted transmission of `packet_count` packets: five
    // times their air time, at least 10 ms. Whole-number arithmetic, so that no millisecond
    // is lost to rounding when the result is cut to whole milliseconds.
    qint64 getSendWaitMs(int packet_count) const;

    static const QStringList channel_items;
    static const QStringList data_len_items;
    static const QStringList payload_items;
    static const QStringList phy_items;

private:
    static constexpr int CHANNEL_POS = 0;
    static constexpr int DATA_LEN_POS = 1;
    static constexpr int PAYLOAD_POS = 2;
    static constexpr int PHY_POS = 3;
};
