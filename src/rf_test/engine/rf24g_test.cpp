#include "rf_test/engine/rf24g_test.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "hid_access/hid_device_control.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "rf_test/engine/rf_test_host.h"
#include "rf_test/engine/test_log.h"
#include "rf_test/protocol/device_command.h"
#include "text/html_text.h"

namespace {
// While the stop question is open the countdown looks at it this often; a short poll keeps
// the hold simple and lets a stopped worker leave at once.
constexpr int STOP_ASK_POLL_MS = 20;
constexpr int MS_PER_S = 1000;

constexpr Palette::Rgb FREQ_COLOR{0, 0, 205};
constexpr Palette::Rgb ORANGE_COLOR{205, 100, 0};
constexpr Palette::Rgb PURPLE_COLOR{205, 0, 205};
constexpr Palette::Rgb PHY_COLOR{0, 205, 0};
constexpr Palette::Rgb COUNT_COLOR{0, 100, 205};
constexpr Palette::Rgb RX_COUNT_COLOR{0, 205, 0};
constexpr Palette::Rgb RX_TARGET_COLOR{250, 100, 0};

QString colored(const QString& text, const Palette::Rgb& color) {
    return htmlColor(text, color);
}
}  // namespace

Rf24gRfTest::Rf24gRfTest(RfTestHost& host) : RfTestCtrl(host) {}

Rf24gRfTest::~Rf24gRfTest() {
    // The worker reads the parameters and the host: it must be gone before they are.
    shutdown();
}

// ------------------------------------------------------------------ texts of a result

QString Rf24gRfTest::getRxPercentStr(int count, int target) {
    QString number = QStringLiteral("0");
    if (count != 0) {
        const double percent = static_cast<double>(count) / target * 100;
        // The shortest text that reads back as the same double, without an exponent.
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof(buf), percent, std::chars_format::fixed);
        number = QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
        if (number.contains(QLatin1Char('.'))) {
            while (number.endsWith(QLatin1Char('0'))) {
                number.chop(1);
            }
            if (number.endsWith(QLatin1Char('.'))) {
                number.chop(1);
            }
        }
    }
    return number + QStringLiteral(" %");
}

Palette::Rgb Rf24gRfTest::getRxWaitColor(int left, double total_s) {
    if (left <= 0) {
        return Palette::Rgb{255, 0, 0};
    }
    const double share = left / total_s;
    // 255 itself wraps to 0, so a first full count shows black.
    const int red = static_cast<int>(255 * (1.0 - share)) % 255;
    const int green = static_cast<int>(255 * share) % 255;
    return Palette::Rgb{red, green, 0};
}

// ------------------------------------------------------------------ command steps

int Rf24gRfTest::exchange(const std::pair<bool, QByteArray>& built, const CommandLog& log) {
    const auto& [ok_built, frame] = built;
    if (!ok_built) {
        // A parameter out of range (a hand-edited settings file): nothing is sent.
        return CMD_SEND_FAIL;
    }
    QByteArray reply;
    const int ret = sendCommand(frame, frame, log, reply);
    if (ret != CMD_OK) {
        return ret;
    }
    const auto [ok, shown] = Rf24gCommand::checkAndGetReportResult(frame, reply);
    host.testLog().setRxLogView(shown);
    return ok ? CMD_OK : CMD_RPT_FAIL;
}

bool Rf24gRfTest::setStart(bool first) {
    const bool log_view = !quietRx();
    const int ret = noteStep(exchange({true, Rf24gCommand::getStartCmd()},
                                      CommandLog{QStringLiteral("[Start Command]"), {}, first, log_view}),
                             QStringLiteral("Start Command"));
    host.testLog().setResultLogView(ret, QString(), QStringLiteral("Start Command"), log_view);
    return ret == CMD_OK;
}

bool Rf24gRfTest::setCarrier() {
    const QStringList log_params = {colored(Rf24gCommand::getFreqInfoStr(params.carrier_channel), FREQ_COLOR),
                                    colored(Rf24gCommand::getPowInfoStr(params.carrier_pow), ORANGE_COLOR)};
    const int ret = noteStep(exchange(Rf24gCommand::getCarrierCmd(params.carrier_channel, params.carrier_pow),
                                      CommandLog{QStringLiteral("[Carrier Command]"), log_params}),
                             QStringLiteral("Carrier Command"));
    noteOnAir(true, ret);
    host.testLog().setResultLogView(ret);
    return ret == CMD_OK;
}

bool Rf24gRfTest::setHop() {
    // A counted hop sends hop time 0: the adapter hops by packets, not by time.
    const int hop_s = params.hop_tx_count > 0 ? 0 : params.hop_time + 1;
    QStringList log_params = {colored(Rf24gCommand::getFreqInfoStr(params.hop_min_channel), FREQ_COLOR),
                              colored(Rf24gCommand::getFreqInfoStr(params.hop_max_channel), ORANGE_COLOR),
                              colored(Rf24gCommand::getPowInfoStr(params.hop_pow), PURPLE_COLOR),
                              colored(Rf24gCommand::GetPhyInfoStr(params.hop_phy), PHY_COLOR)};
    log_params << colored(params.hop_tx_count > 0 ? Rf24gCommand::getTxCountInfoStr(params.hop_tx_count)
                                                  : Rf24gCommand::getHopTimeInfoStr(hop_s),
                          COUNT_COLOR);
    const int ret =
        noteStep(exchange(Rf24gCommand::getHopCmd(params.hop_min_channel, params.hop_max_channel,
                                                  params.hop_pow, params.hop_phy, hop_s, params.hop_tx_count),
                          CommandLog{QStringLiteral("[Hop Command]"), log_params}),
                 QStringLiteral("Hop Command"));
    noteOnAir(true, ret);
    host.testLog().setResultLogView(ret);
    return ret == CMD_OK;
}

bool Rf24gRfTest::setTx() {
    const int channel = channelFor(params.tx_channel);
    QStringList log_params = {colored(Rf24gCommand::getFreqInfoStr(channel), FREQ_COLOR),
                              colored(Rf24gCommand::getPowInfoStr(params.tx_pow), PURPLE_COLOR),
                              colored(Rf24gCommand::GetPhyInfoStr(params.tx_phy), PHY_COLOR)};
    if (params.tx_count > 0) {
        log_params << colored(Rf24gCommand::getTxCountInfoStr(params.tx_count), COUNT_COLOR);
    }
    const int ret =
        noteStep(exchange(Rf24gCommand::getTxCmd(channel, params.tx_pow, params.tx_phy, params.tx_count),
                          CommandLog{QStringLiteral("[Tx Command]"), log_params}),
                 QStringLiteral("Tx Command"));
    noteOnAir(true, ret);
    host.testLog().setResultLogView(ret);
    return ret == CMD_OK;
}

bool Rf24gRfTest::setRx() {
    const int channel = channelFor(params.rx_channel);
    const QStringList log_params = {colored(Rf24gCommand::getFreqInfoStr(channel), FREQ_COLOR),
                                    colored(Rf24gCommand::GetPhyInfoStr(params.rx_phy), ORANGE_COLOR)};
    const bool log_view = !params.rx_only_info;
    const int ret =
        noteStep(exchange(Rf24gCommand::getRxCmd(channel, params.rx_phy),
                          CommandLog{QStringLiteral("[Rx Command]"), log_params, false, log_view}),
                 QStringLiteral("Rx Command"));
    noteOnAir(true, ret);
    host.testLog().setResultLogView(ret, QString(), QString(), log_view);
    return ret == CMD_OK;
}

bool Rf24gRfTest::setEnd(bool rx) {
    const QByteArray frame = Rf24gCommand::getTestEndCmd();
    const bool log_view = !quietRx();
    QByteArray reply;
    int ret =
        sendCommand(frame, frame, CommandLog{QStringLiteral("[End Command]"), {}, false, log_view}, reply);
    noteOnAir(false, ret);
    QString text;
    if (ret == CMD_OK && !rx) {
        const auto [ok, shown] = Rf24gCommand::checkAndGetReportResult(frame, reply);
        host.testLog().setRxLogView(shown);
        ret = ok ? CMD_OK : CMD_RPT_FAIL;
    } else if (ret == CMD_OK) {
        const Rf24gCountReport report = Rf24gCommand::checkAndGetCountReportResult(frame, reply);
        host.testLog().setRxLogView(report.shown);
        ret = report.ok ? CMD_OK : CMD_RPT_FAIL;
        if (report.ok) {
            recorder.noteReceived(report.count);
            text = QStringLiteral("Rx Count: ") + colored(QString::number(report.count), RX_COUNT_COLOR) +
                   QStringLiteral("<br>>>> ") + host.testLog().text(RX_OBJ_COUNT_STR) +
                   colored(QString::number(params.rx_count), RX_TARGET_COLOR) + QStringLiteral(" ") +
                   host.testLog().text(RX_PERCENT_STR) +
                   colored(getRxPercentStr(report.count, params.rx_count), RX_TARGET_COLOR);
        }
    }
    noteStep(ret, QStringLiteral("End Command"));
    host.testLog().setResultLogView(ret, text, QStringLiteral("End Command"), log_view);
    return ret == CMD_OK;
}

bool Rf24gRfTest::waitEnd(int wait_ms, bool* cut) {
    // tx_wait_flag was set when the run started, so a stop that came meanwhile holds.
    const QByteArray reply = readReply(FRAME_CH_RF24G, wait_ms, &tx_wait_flag);
    const bool stopped = reply.isEmpty() && (!tx_wait_flag || workerStopped());
    tx_wait_flag = false;
    if (cut != nullptr) {
        *cut = stopped;
    }

    int ret = CMD_TIMEOUT_NO_RPT;
    if (!reply.isEmpty()) {
        // The first frame ends the wait, whatever it is.
        const auto [ok, shown] = Rf24gCommand::checkNormalTestEndReport(reply);
        host.testLog().setRxLogView(shown);
        ret = ok ? CMD_OK : CMD_RPT_FAIL;
    }
    if (noteStep(ret, QStringLiteral("Wait End Command")) == CMD_OK) {
        recorder.noteEnd();
        on_air = false;
    }
    // Written when the wait is over, so its time stamp is the end of the wait.
    host.testLog().setCmdSendLogView(QByteArray(), QStringLiteral("[Wait End Command]"));
    host.testLog().setResultLogView(ret);
    return ret == CMD_OK;
}

bool Rf24gRfTest::setRxWait() {
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    const double total_s = params.rx_wait;
    int shown = -1;
    auto start = Clock::now();
    while (rx_wait_flag && !workerStopped()) {
        const double elapsed_s = Seconds(Clock::now() - start).count();
        const int left = elapsed_s > total_s ? 0 : static_cast<int>(total_s - elapsed_s);
        if (left != shown) {
            shown = left;
            sendWaitUpdate(colored(QString::number(left), getRxWaitColor(left, total_s)));
        }
        if (elapsed_s > total_s) {
            return true;
        }
        // Held here, after the test for the end and before the sleep, so the worker cannot reach
        // its own End command while the stop question is open. The time it was open does not
        // count.
        if (stop_ask) {
            while (stop_ask && rx_wait_flag && !workerStopped()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(STOP_ASK_POLL_MS));
            }
            start = Clock::now() - std::chrono::duration_cast<Clock::duration>(Seconds(elapsed_s));
        }
        sleepMs(WORKER_SLICE_MS, &rx_wait_flag);
    }
    return false;
}

void Rf24gRfTest::sendWaitUpdate(const QString& text) {
    host.sendRxWait(text);
}

// ------------------------------------------------------------------ sequences

bool Rf24gRfTest::carrierTest(bool no_stop) {
    const bool ok = setStart(true) && setCarrier();
    // On success the carrier stays on until the stop press.
    if (!ok && !no_stop) {
        sendStopMeg();
    }
    return ok;
}

bool Rf24gRfTest::hopTest(bool no_stop) {
    const bool ok = setStart(true) && setHop();
    if (!ok && !no_stop) {
        sendStopMeg();
    }
    return ok;
}

bool Rf24gRfTest::txTest(bool no_stop) {
    const bool counted = params.tx_count > 0;
    tx_wait_flag = counted;
    bool ok = setStart(true) && setTx();
    if (ok && counted) {
        // The run ends after the wait whatever its result; a wait cut short by a stop leaves the
        // burst on air, which is ended here.
        bool cut = false;
        if (!waitEnd(params.tx_wait * MS_PER_S, &cut) && cut) {
            setEnd(false);
        }
    }
    tx_wait_flag = false;
    // A keep-sending run stays on until the stop press.
    if ((!ok || counted) && !no_stop) {
        sendStopMeg();
    }
    return ok;
}

bool Rf24gRfTest::rxTest(bool no_stop) {
    // Set before the first command, so a stop during Start or Rx is not undone here.
    rx_wait_flag = true;
    bool ok = setStart(true) && setRx();
    if (ok) {
        // The worker ends the receiver itself, when the time ran out and after a stop alike, so
        // the run is over only once the radio is idle.
        const bool ran_out = setRxWait();
        rx_wait_flag = false;
        ok = setEnd(true) && ran_out;
    }
    rx_wait_flag = false;
    sendWaitUpdate(QString());
    if (!no_stop) {
        sendStopMeg();
    }
    return ok;
}

bool Rf24gRfTest::rxSweepChannel(bool first) {
    // Set before the check, so a stop press between the channels is never undone here.
    rx_wait_flag = true;
    if (!sweep_going) {
        rx_wait_flag = false;
    }
    if (!(setStart(first) && setRx())) {
        rx_wait_flag = false;
        return true;
    }
    // The worker ends the receiver itself, also after a stop: a sweep's Yes sends nothing from
    // the GUI thread.
    const bool ran_out = setRxWait() && rx_wait_flag.exchange(false);
    rx_wait_flag = false;
    if (workerStopped()) {
        return false;
    }
    setEnd(ran_out);
    return ran_out;
}

bool Rf24gRfTest::txSweepChannel(bool first) {
    const bool counted = params.tx_count > 0;
    tx_wait_flag = counted;
    if (!sweep_going) {
        tx_wait_flag = false;
    }
    bool ran_its_length = true;
    if (setStart(first) && setTx()) {
        if (counted) {
            // A wait cut short by a stop leaves the burst on air: it is ended here.
            ran_its_length = waitEnd(params.tx_wait * MS_PER_S) || sweep_going;
        } else {
            ran_its_length = dwell(&sweep_going);
        }
        if ((!counted || !ran_its_length) && !workerStopped()) {
            setEnd(false);
        }
    }
    tx_wait_flag = false;
    return ran_its_length && !workerStopped();
}

bool Rf24gRfTest::sweepTest(bool no_stop) {
    bool ok = false;
    if (params.rf_mode == RF_24G_RX_MODE) {
        ok = runSweep([this](bool first) { return rxSweepChannel(first); });
        sendWaitUpdate(QString());
    } else {
        ok = runSweep([this](bool first) { return txSweepChannel(first); });
    }
    if (!no_stop) {
        sendStopMeg();
    }
    return ok;
}

// ------------------------------------------------------------------ workers

void Rf24gRfTest::runRfTest() {
    if (sweepRun()) {
        stop_ask = false;
        sweepTest();
        return;
    }
    switch (params.rf_mode) {
        case RF_24G_CARRIER_MODE:
            carrierTest();
            break;
        case RF_24G_HOP_MODE:
            hopTest();
            break;
        case RF_24G_TX_MODE:
            txTest();
            break;
        case RF_24G_RX_MODE:
            stop_ask = false;
            rxTest();
            break;
        default:
            sendStopMeg();
            break;
    }
}

void Rf24gRfTest::autoRfTest() {
    // The core has waited AUTO_OPEN_WAIT_S after identifying the adapter.
    if (sweepRun()) {
        stop_ask = false;
        sweepTest(true);
        return;
    }
    switch (params.rf_mode) {
        case RF_24G_CARRIER_MODE:
            carrierTest(true);
            break;
        case RF_24G_HOP_MODE:
            hopTest(true);
            break;
        case RF_24G_TX_MODE:
            txTest(true);
            break;
        case RF_24G_RX_MODE:
            stop_ask = false;
            rxTest(true);
            break;
        default:
            break;
    }
}

// ------------------------------------------------------------------ stop

bool Rf24gRfTest::stopAsks() const {
    return params.rf_mode == RF_24G_RX_MODE || (params.rf_mode == RF_24G_TX_MODE && params.tx_count > 0) ||
           sweepSelected();
}

void Rf24gRfTest::handStopPress() {
    if (stopAsks()) {
        // The run goes on while the question is open; the receive countdown holds.
        stop_ask = true;
        setStopAskView();
        return;
    }
    // Carrier, hop and keep-sending transmit: the End waits until the sequence has returned,
    // so it never lands between the worker's own commands.
    runAfterSequence([this] {
        if (!run_state) {
            return;
        }
        setEnd(false);
        setStopTest();
    });
}

void Rf24gRfTest::dealStopAskCallBack(bool ret) {
    if (!ret) {
        // The countdown goes on where it was.
        stop_ask = false;
        return;
    }
    if (sweepSelected()) {
        // The sweep's worker ends the channel it is on and starts no other.
        if (run_state) {
            noteStopped();
        }
        sweep_going = false;
        tx_wait_flag = false;
        rx_wait_flag = false;
        stop_ask = false;
        return;
    }
    // Cleared before stop_ask releases the countdown, so the worker finds them cleared. The
    // worker ends the receiver or burst on air and then reports the end of the run.
    const bool rx_waiting = rx_wait_flag.exchange(false);
    const bool tx_waiting = tx_wait_flag.exchange(false);
    stop_ask = false;
    if (run_state && (rx_waiting || tx_waiting)) {
        noteStopped();
    }
}

void Rf24gRfTest::endTestOnAir() {
    setEnd(params.rf_mode == RF_24G_RX_MODE);
}

void Rf24gRfTest::onAutoStopPress() {
    // The unit's receive countdown or counted burst is cut short; the worker ends it with End.
    rx_wait_flag = false;
    tx_wait_flag = false;
}

void Rf24gRfTest::onStopTest() {
    tx_wait_flag = false;
    // A run ended in the panel (also by closing the adapter) leaves no countdown running.
    rx_wait_flag = false;
}

void Rf24gRfTest::onStopWorker() {
    tx_wait_flag = false;
    rx_wait_flag = false;
    stop_ask = false;
}

// ------------------------------------------------------------------ records

QString Rf24gRfTest::recordMode() const {
    switch (params.rf_mode) {
        case RF_24G_HOP_MODE:
            return QString::fromLatin1(TestModeId::RF24G_HOP);
        case RF_24G_TX_MODE:
            return QString::fromLatin1(TestModeId::RF24G_TX);
        case RF_24G_RX_MODE:
            return QString::fromLatin1(TestModeId::RF24G_RX);
        default:
            return QString::fromLatin1(TestModeId::RF24G_CARRIER);
    }
}

QVector<std::pair<QString, QString>> Rf24gRfTest::recordParameters() const {
    QVector<std::pair<QString, QString>> fields;
    switch (params.rf_mode) {
        case RF_24G_HOP_MODE:
            fields << std::pair{QStringLiteral("Min Frequency"),
                                parameterOf(Rf24gCommand::getFreqInfoStr(params.hop_min_channel)).second}
                   << std::pair{QStringLiteral("Max Frequency"),
                                parameterOf(Rf24gCommand::getFreqInfoStr(params.hop_max_channel)).second}
                   << parameterOf(Rf24gCommand::getPowInfoStr(params.hop_pow))
                   << parameterOf(Rf24gCommand::GetPhyInfoStr(params.hop_phy));
            fields << (params.hop_tx_count > 0
                           ? parameterOf(Rf24gCommand::getTxCountInfoStr(params.hop_tx_count))
                           : parameterOf(Rf24gCommand::getHopTimeInfoStr(params.hop_time + 1)));
            break;
        case RF_24G_TX_MODE:
            fields << parameterOf(Rf24gCommand::getFreqInfoStr(params.tx_channel))
                   << parameterOf(Rf24gCommand::getPowInfoStr(params.tx_pow))
                   << parameterOf(Rf24gCommand::GetPhyInfoStr(params.tx_phy))
                   << std::pair{QStringLiteral("Tx Count"), QString::number(params.tx_count)}
                   << std::pair{QStringLiteral("Send Timeout"), QStringLiteral("%1 s").arg(params.tx_wait)};
            break;
        case RF_24G_RX_MODE:
            fields << parameterOf(Rf24gCommand::getFreqInfoStr(params.rx_channel))
                   << parameterOf(Rf24gCommand::GetPhyInfoStr(params.rx_phy))
                   << std::pair{QStringLiteral("Wait Rx Time"), QStringLiteral("%1 s").arg(params.rx_wait)}
                   << std::pair{QStringLiteral("Rx Count Target"), QString::number(params.rx_count)};
            break;
        default:
            fields << parameterOf(Rf24gCommand::getFreqInfoStr(params.carrier_channel))
                   << parameterOf(Rf24gCommand::getPowInfoStr(params.carrier_pow));
            break;
    }
    return fields;
}

std::optional<qint64> Rf24gRfTest::recordExpected() const {
    if (params.rf_mode == RF_24G_RX_MODE) {
        return params.rx_count;
    }
    return std::nullopt;
}
