// 2.4 GHz replies: an accepted reply starts with the documented echo and status, a count is
// the two bytes after it and lies in 0..65535, and a reply is accepted for out-of-range
// parameters never.
#include "fuzz_check.h"
#include "rf_test/protocol/device_command.h"
#include "rf_test/protocol/rf24g_command.h"

namespace {

// As documented: the end request 0A 31 1A 00 01 is answered 0A 31 1A 00 00 [count].
const QByteArray END_ECHO("\x0A\x31\x1A\x00\x00", 5);
const QByteArray START_ECHO("\x0A\x31\x1A\x01\x00", 5);
constexpr quint8 TX_SUB = 0x1E;
constexpr int FREQ_POS = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first four bytes choose the transmit parameters (some out of range), the rest is the reply.
    constexpr size_t PARAM_BYTES = 4;
    if (size < PARAM_BYTES) {
        return 0;
    }
    const int channel = data[0] - 8;
    const int pow_idx = data[1] - 8;
    const int phy_idx = (data[2] & 0x03) - 1;
    const int count = data[3] * 300;
    const QByteArray rpt(reinterpret_cast<const char*>(data + PARAM_BYTES),
                         static_cast<int>(size - PARAM_BYTES));

    const auto [rx_ok, rx_count] = Rf24gCommand::checkTestEndCmdReport(rpt, true);
    if (rx_ok) {
        FUZZ_CHECK(rpt.startsWith(END_ECHO) && rpt.size() >= END_ECHO.size() + 2);
        FUZZ_CHECK(rx_count == readU16Le(rpt, END_ECHO.size()));
    }
    FUZZ_CHECK(rx_count >= 0 && rx_count <= Rf24gCommand::COUNT_MAX);
    FUZZ_CHECK(rx_ok || rx_count == 0);

    const auto [end_ok, end_count] = Rf24gCommand::checkTestEndCmdReport(rpt, false);
    FUZZ_CHECK(end_ok == rpt.startsWith(END_ECHO) && end_count == 0);
    const auto [normal_ok, shown] = Rf24gCommand::checkNormalTestEndReport(rpt);
    FUZZ_CHECK(normal_ok == end_ok && shown == rpt.left(END_ECHO.size()));
    FUZZ_CHECK(Rf24gCommand::checkStartCmdReport(rpt) == rpt.startsWith(START_ECHO));

    const bool in_range = channel >= 0 && channel <= Rf24gCommand::CHANNEL_MAX && pow_idx >= 0 &&
                          pow_idx <= Rf24gCommand::POW_IDX_MAX && phy_idx >= 0 &&
                          phy_idx <= Rf24gCommand::PHY_IDX_MAX && count <= Rf24gCommand::COUNT_MAX;
    if (Rf24gCommand::checkTxCmdReport(rpt, channel, pow_idx, phy_idx, count)) {
        FUZZ_CHECK(in_range);
        const auto [built, cmd] = Rf24gCommand::getTxCmd(channel, pow_idx, phy_idx, count);
        FUZZ_CHECK(built && rpt.size() >= cmd.size());
        FUZZ_CHECK(byteAt(rpt, 0) == FRAME_HEAD && byteAt(rpt, 1) == FRAME_CH_RF24G &&
                   byteAt(rpt, 2) == TX_SUB);
        FUZZ_CHECK(readU16Le(rpt, FREQ_POS) == Rf24gCommand::FREQ_MIN_MHZ + channel);
        FUZZ_CHECK(byteAt(rpt, cmd.size() - 1) == 0x00);

        const Rf24gCountReport report = Rf24gCommand::checkAndGetCountReportResult(cmd, rpt);
        FUZZ_CHECK(report.ok == (rpt.size() >= cmd.size() + 2));
        FUZZ_CHECK(!report.ok || report.count == readU16Le(rpt, cmd.size()));
    }
    return 0;
}
