#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>

// (ok, reply bytes to show in the communication log, received packet count)
struct Rf24gCountReport {
    bool ok = false;
    QByteArray shown;
    int count = 0;
};

// Builds the 2.4 GHz test command frames (vendor channel 0x31), checks the adapter's replies
// and gives the panel's choice lists and the log texts. Holds no state.
//
// Parameters are list positions: channel 0..78 (2402 + channel MHz), power index 0..52
// (index - 45 dBm), PHY index 0..1 (1M, 2M), hop time 0..10 s, count 0..65535 (0: no end).
class Rf24gCommand {
public:
    static constexpr int CHANNEL_MAX = 78;
    static constexpr int FREQ_MIN_MHZ = 2402;
    static constexpr int POW_IDX_MAX = 52;
    static constexpr int POW_MIN_DBM = -45;
    static constexpr int PHY_IDX_MAX = 1;
    static constexpr int HOP_TIME_MAX_S = 10;
    static constexpr int COUNT_MAX = 0xFFFF;

    // Sub-command bytes.
    static constexpr quint8 SUB_START_END = 0x1A;
    static constexpr quint8 SUB_CARRIER = 0x1B;
    static constexpr quint8 SUB_HOP = 0x1C;
    static constexpr quint8 SUB_RX = 0x1D;
    static constexpr quint8 SUB_TX = 0x1E;

    static QByteArray getStartCmd();
    static QByteArray getTestEndCmd();
    // (false, empty) when any parameter is out of range.
    static std::pair<bool, QByteArray> getCarrierCmd(int channel, int pow_idx);
    // The frame carries the maximum channel before the minimum one.
    static std::pair<bool, QByteArray> getHopCmd(int min_channel, int max_channel, int pow_idx, int phy_idx,
                                                 int hop_time, int tx_count);
    static std::pair<bool, QByteArray> getRxCmd(int channel, int phy_idx);
    // The frame carries the count before the power.
    static std::pair<bool, QByteArray> getTxCmd(int channel, int pow_idx, int phy_idx, int count);

    // True when the reply begins with `cmd` whose last byte is replaced by the status 0x00.
    static bool checkReportResult(const QByteArray& cmd, const QByteArray& rpt);
    // (ok, the reply cut to the request's length, or the whole reply when shorter).
    static std::pair<bool, QByteArray> checkAndGetReportResult(const QByteArray& cmd, const QByteArray& rpt);
    // As above, and the 16-bit count right after the echo; the reply must hold both count
    // bytes, otherwise (false, whole reply, 0).
    static Rf24gCountReport checkAndGetCountReportResult(const QByteArray& cmd, const QByteArray& rpt);
    // The report that ends a counted transmission, checked against the test end request.
    static std::pair<bool, QByteArray> checkNormalTestEndReport(const QByteArray& rpt);

    static bool checkStartCmdReport(const QByteArray& rpt);
    static bool checkCarrierCmdReport(const QByteArray& rpt, int channel, int pow_idx);
    static bool checkHopCmdReport(const QByteArray& rpt, int min_channel, int max_channel, int pow_idx,
                                  int phy_idx, int hop_time, int tx_count);
    static bool checkRxCmdReport(const QByteArray& rpt, int channel, int phy_idx);
    static bool checkTxCmdReport(const QByteArray& rpt, int channel, int pow_idx, int phy_idx, int count);
    // (ok, count); with `rx` the reply must carry the count, and the count is 0 otherwise.
    static std::pair<bool, int> checkTestEndCmdReport(const QByteArray& rpt, bool rx);

    static QStringList getChannelItems();
    static QStringList getPowItems();
    static QStringList getPhyItems();
    static QStringList getHopTimeItems();

    // Log texts; empty when the value is out of range.
    static QString getFreqInfoStr(int channel);
    static QString getPowInfoStr(int pow_idx);
    static QString GetPhyInfoStr(int phy_idx);
    static QString getHopTimeInfoStr(int hop_time);
    static QString getTxCountInfoStr(int tx_count);

private:
    static QByteArray subCommandHead(quint8 sub);
    static bool channelOk(int channel) { return channel >= 0 && channel <= CHANNEL_MAX; }
    static bool powIdxOk(int pow_idx) { return pow_idx >= 0 && pow_idx <= POW_IDX_MAX; }
    static bool phyIdxOk(int phy_idx) { return phy_idx >= 0 && phy_idx <= PHY_IDX_MAX; }
    static bool countOk(int count) { return count >= 0 && count <= COUNT_MAX; }
    static void appendFreq(QByteArray& frame, int channel);
    static void appendPower(QByteArray& frame, int pow_idx);
};
