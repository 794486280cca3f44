/*
 * Builds request frames for the 2.4 GHz tests and checks the replies to them. A request is a
 * three-byte head, its arguments and a tail byte; a good reply repeats the request with the status
 * in place of the tail. The check methods keep no state: they rebuild the request from the
 * arguments given, so a caller must pass the same values it used for sending.
 */
#include "rf_test/protocol/rf24g_command.h"

#include "rf_test/protocol/device_command.h"

namespace {

// Every request ends with this byte; the reply carries the status in its place.
constexpr char REQUEST_TAIL = 0x01;
// Written over the tail byte of a request copy to form the reply that counts as success.
constexpr char STATUS_OK = 0x00;
constexpr char START_FLAG = 0x01;
constexpr char END_FLAG = 0x00;
constexpr int HOP_TIME_ITEM_NUM = 10;

// An empty frame goes with every false result, and checkReportResult never accepts one as a
// command.
QByteArray refused() {
    return QByteArray();
}

}  // namespace

QByteArray Rf24gCommand::subCommandHead(quint8 sub) {
    QByteArray frame;
    frame.append(static_cast<char>(FRAME_HEAD));
    frame.append(static_cast<char>(FRAME_CH_RF24G));
    frame.append(static_cast<char>(sub));
    return frame;
}

void Rf24gCommand::appendFreq(QByteArray& frame, int channel) {
    // Channels are 1 MHz apart here, and the frame carries the frequency itself rather than the
    // channel number.
    appendU16Le(frame, static_cast<quint16>(FREQ_MIN_MHZ + channel));
}

void Rf24gCommand::appendPower(QByteArray& frame, int pow_idx) {
    // Signed 8-bit dBm.
    frame.append(static_cast<char>((pow_idx + POW_MIN_DBM) & 0xFF));
}

QByteArray Rf24gCommand::getStartCmd() {
    QByteArray frame = subCommandHead(SUB_START_END);
    frame.append(START_FLAG);
    frame.append(REQUEST_TAIL);
    return frame;
}

// Differs from the start command only in its flag byte, so a start reply cannot pass as an end
// reply.
QByteArray Rf24gCommand::getTestEndCmd() {
    QByteArray frame = subCommandHead(SUB_START_END);
    frame.append(END_FLAG);
    frame.append(REQUEST_TAIL);
    return frame;
}

std::pair<bool, QByteArray> Rf24gCommand::getCarrierCmd(int channel, int pow_idx) {
    // Checked before anything is built, because the casts further down would silently cut a value
    // that is too large.
    if (!channelOk(channel) || !powIdxOk(pow_idx)) {
        return {false, refused()};
    }
    QByteArray frame = subCommandHead(SUB_CARRIER);
    appendFreq(frame, channel);
    appendPower(frame, pow_idx);
    frame.append(REQUEST_TAIL);
    return {true, frame};
}

std::pair<bool, QByteArray> Rf24gCommand::getHopCmd(int min_channel, int max_channel, int pow_idx,
                                                    int phy_idx, int hop_time, int tx_count) {
    if (!channelOk(min_channel) || !channelOk(max_channel) || !powIdxOk(pow_idx) || !phyIdxOk(phy_idx) ||
        hop_time < 0 || hop_time > HOP_TIME_MAX_S || !countOk(tx_count)) {
        return {false, refused()};
    }
    QByteArray frame = subCommandHead(SUB_HOP);
    // The upper frequency goes first in the frame, the reverse of the parameter order.
    appendFreq(frame, max_channel);
    appendFreq(frame, min_channel);
    appendPower(frame, pow_idx);
    // The frame's PHY code is one above the list position: 1 for 1M, 2 for 2M.
    frame.append(static_cast<char>(phy_idx + 1));
    // Sent as whole seconds in a single byte.
    frame.append(static_cast<char>(hop_time));
    appendU16Le(frame, static_cast<quint16>(tx_count));
    frame.append(REQUEST_TAIL);
    return {true, frame};
}

std::pair<bool, QByteArray> Rf24gCommand::getRxCmd(int channel, int phy_idx) {
    if (!channelOk(channel) || !phyIdxOk(phy_idx)) {
        return {false, refused()};
    }
    QByteArray frame = subCommandHead(SUB_RX);
    appendFreq(frame, channel);
    frame.append(static_cast<char>(phy_idx + 1));
    frame.append(REQUEST_TAIL);
    return {true, frame};
}

std::pair<bool, QByteArray> Rf24gCommand::getTxCmd(int channel, int pow_idx, int phy_idx, int count) {
    if (!channelOk(channel) || !powIdxOk(pow_idx) || !phyIdxOk(phy_idx) || !countOk(count)) {
        return {false, refused()};
    }
    QByteArray frame = subCommandHead(SUB_TX);
    appendFreq(frame, channel);
    // The count comes before power and PHY here, whereas the hop frame puts it after them.
    appendU16Le(frame, static_cast<quint16>(count));
    appendPower(frame, pow_idx);
    frame.append(static_cast<char>(phy_idx + 1));
    frame.append(REQUEST_TAIL);
    return {true, frame};
}

bool Rf24gCommand::checkReportResult(const QByteArray& cmd, const QByteArray& rpt) {
    // Also protects the index below, which would be -1 for an empty command.
    if (cmd.isEmpty()) {
        return false;
    }
    // Works on a copy, so the caller's request keeps its tail byte.
    QByteArray prefix = cmd;
    prefix[prefix.size() - 1] = STATUS_OK;
    // Only the start must match, so a reply may carry further bytes, such as the packet count of a
    // receive test.
    return rpt.startsWith(prefix);
}

std::pair<bool, QByteArray> Rf24gCommand::checkAndGetReportResult(const QByteArray& cmd,
                                                                  const QByteArray& rpt) {
    // The cut reply is returned even when the check fails, so the flag must be read first.
    return {checkReportResult(cmd, rpt), rpt.left(cmd.size())};
}

Rf24gCountReport Rf24gCommand::checkAndGetCountReportResult(const QByteArray& cmd, const QByteArray& rpt) {
    // The two count bytes follow the repeated request. The end command has five bytes, so its
    // reply needs at least seven, with the count at positions 5 and 6.
    if (cmd.isEmpty() || rpt.size() < cmd.size() + 2) {
        return {false, rpt, 0};
    }
    const bool ok = checkReportResult(cmd, rpt);
    // The count is decoded only after the match; a refused reply reports 0.
    return {ok, rpt.left(cmd.size()), ok ? readU16Le(rpt, cmd.size()) : 0};
}

std::pair<bool, QByteArray> Rf24gCommand::checkNormalTestEndReport(const QByteArray& rpt) {
    return checkAndGetReportResult(getTestEndCmd(), rpt);
}

bool Rf24gCommand::checkStartCmdReport(const QByteArray& rpt) {
    return checkReportResult(getStartCmd(), rpt);
}

bool Rf24gCommand::checkCarrierCmdReport(const QByteArray& rpt, int channel, int pow_idx) {
    const auto [ok, cmd] = getCarrierCmd(channel, pow_idx);
    // Arguments that make no valid request fail here without the reply being looked at.
    return ok && checkReportResult(cmd, rpt);
}

bool Rf24gCommand::checkHopCmdReport(const QByteArray& rpt, int min_channel, int max_channel, int pow_idx,
                                     int phy_idx, int hop_time, int tx_count) {
    const auto [ok, cmd] = getHopCmd(min_channel, max_channel, pow_idx, phy_idx, hop_time, tx_count);
    return ok && checkReportResult(cmd, rpt);
}

bool Rf24gCommand::checkRxCmdReport(const QByteArray& rpt, int channel, int phy_idx) {
    const auto [ok, cmd] = getRxCmd(channel, phy_idx);
    return ok && checkReportResult(cmd, rpt);
}

bool Rf24gCommand::checkTxCmdReport(const QByteArray& rpt, int channel, int pow_idx, int phy_idx, int count) {
    const auto [ok, cmd] = getTxCmd(channel, pow_idx, phy_idx, count);
    return ok && checkReportResult(cmd, rpt);
}

std::pair<bool, int> Rf24gCommand::checkTestEndCmdReport(const QByteArray& rpt, bool rx) {
    if (!rx) {
        // Outside a receive test the count is always 0, and any bytes after the status are
        // ignored.
        return {checkReportResult(getTestEndCmd(), rpt), 0};
    }
    // A receive test's end reply without its count bytes is no count at all.
    const Rf24gCountReport report = checkAndGetCountReportResult(getTestEndCmd(), rpt);
    return {report.ok, report.count};
}

QStringList Rf24gCommand::getChannelItems() {
    QStringList items;
    // The position is the channel number that the command builders take.
    for (int i = 0; i <= CHANNEL_MAX; ++i) {
        items << QStringLiteral("%1 MHz").arg(FREQ_MIN_MHZ + i);
    }
    return items;
}

QStringList Rf24gCommand::getPowItems() {
    QStringList items;
    for (int i = 0; i <= POW_IDX_MAX; ++i) {
        // Position 0 is POW_MIN_DBM, the same offset that appendPower applies.
        items << QStringLiteral("%1 dbm").arg(i + POW_MIN_DBM);
    }
    return items;
}

QStringList Rf24gCommand::getPhyItems() {
    return {QStringLiteral("1M PHY"), QStringLiteral("2M PHY")};
}

QStringList Rf24gCommand::getHopTimeItems() {
    QStringList items;
    for (int i = 0; i < HOP_TIME_ITEM_NUM; ++i) {
        // Position 0 reads "1 s", while getHopCmd takes the seconds, so a position needs 1 added
        // before it is passed on.
        items << QStringLiteral("%1 s").arg(i + 1);
    }
    return items;
}

QString Rf24gCommand::getFreqInfoStr(int channel) {
    // An invalid channel gives an empty text instead of a wrong frequency.
    return channelOk(channel) ? QStringLiteral("Frequency: %1 MHz").arg(FREQ_MIN_MHZ + channel) : QString();
}

QString Rf24gCommand::getPowInfoStr(int pow_idx) {
    return powIdxOk(pow_idx) ? QStringLiteral("Power: %1 dbm").arg(pow_idx + POW_MIN_DBM) : QString();
}

QString Rf24gCommand::GetPhyInfoStr(int phy_idx) {
    return phyIdxOk(phy_idx) ? QStringLiteral("PHY: %1M").arg(phy_idx + 1) : QString();
}

QString Rf24gCommand::getHopTimeInfoStr(int hop_time) {
    // getHopCmd accepts a hop time of 0, but it has no text here.
    return hop_time > 0 ? QStringLiteral("Hop Time: %1 s").arg(hop_time) : QString();
}

QString Rf24gCommand::getTxCountInfoStr(int tx_count) {
    // Zero also gives an empty text, so a line appears only for a definite number of packets.
    return tx_count >= 1 && tx_count <= COUNT_MAX ? QStringLiteral("Tx Count: %1").arg(tx_count) : QString();
}
