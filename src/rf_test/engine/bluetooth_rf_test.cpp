/*
 * Turns the values in `params` into HCI commands, sends them one after another to the radio
 * adapter, and logs and records the replies. The worker enters through runRfTest or autoRfTest,
 * which pick a sequence by sweep, mode and packet count. A sequence chains steps with &&, starting
 * with a reset and ending with the command that puts the radio on air, so a failed step keeps the
 * later ones from being sent. The host's thread cuts waits short through tx_repeat and
 * sweep_going, and queues its own commands behind the running sequence with runWhileRunOn.
 */
#include "rf_test/engine/bluetooth_rf_test.h"

#include "rf_test/engine/rf_test_host.h"
#include "rf_test/engine/test_log.h"
#include "rf_test/protocol/device_command.h"
#include "text/html_text.h"

namespace {

QString colored(const QString& text, int r, int g, int b) {
    return htmlColor(text, Palette::Rgb{r, g, b});
}

}  // namespace

BluetoothRfTest::BluetoothRfTest(RfTestHost& host) : RfTestCtrl(host) {}

BluetoothRfTest::~BluetoothRfTest() {
    // The worker runs this class's sequences: it must be gone before any member is.
    shutdown();
}

// The mode is tested too because the flag belongs to the parameters, not to a run: with it set, a
// transmitter or carrier run still logs its resets in full.
bool BluetoothRfTest::quietRx() const {
    return params.rx_only_view_read && params.rf_mode == BLUETOOTH_RX_MODE;
}

// ------------------------------------------------------------------ command steps

int BluetoothRfTest::hciExchange(const HciCommand& cmd, const CommandLog& log, QByteArray& event) {
    const QByteArray hci = cmd.getCommandData();
    QByteArray reply;
    const int ret = sendCommand(DeviceCommand::buildPackData(hci), hci, log, reply);
    // Cleared before the result is looked at, so a failed send cannot leave the caller with the
    // event of an earlier step.
    event.clear();
    if (ret != CMD_OK) {
        return ret;
    }
    // An empty array stands for a reply that could not be unwrapped to the expected length. It
    // becomes CMD_RPT_FAIL, the same code a well-framed but wrong event gets in hciStep.
    event = DeviceCommand::checkGetPackData(reply, cmd.report_data.getCommandDataLen());
    host.testLog().setRxLogView(event);
    return event.isEmpty() ? CMD_RPT_FAIL : CMD_OK;
}

int BluetoothRfTest::hciStep(const HciCommand& cmd, const CommandLog& log) {
    QByteArray event;
    int ret = hciExchange(cmd, log, event);
    // The command judges the event only after a good exchange; a send or timeout code passes
    // through unchanged, so the log shows the real cause.
    if (ret == CMD_OK && !cmd.checkCmdReport(event)) {
        ret = CMD_RPT_FAIL;
    }
    return ret;
}

bool BluetoothRfTest::setReset(bool first) {
    CommandLog log;
    log.label = QStringLiteral("[Reset Command]");
    log.first = first;
    log.log_view = !quietRx();
    const int ret = noteStep(hciStep(HciResetCommand(), log), QStringLiteral("Reset Command"));
    // A reset ends whatever test the radio ran.
    noteOnAir(false, ret);
    host.testLog().setResultLogView(ret, QString(), QStringLiteral("Reset Command"), log.log_view);
    return ret == CMD_OK;
}

bool BluetoothRfTest::setPower() {
    // One object supplies both the logged text and the bytes sent, so the two cannot differ. The
    // other parameterised steps work the same way.
    const HciTxPower hci_tx_pow = txPowerCommand();
    CommandLog log;
    log.label = QStringLiteral("[Tx Power Command]");
    log.params = QStringList{colored(hci_tx_pow.getPowerStr(), 205, 0, 205)};
    const int ret = noteStep(hciStep(hci_tx_pow, log), QStringLiteral("Tx Power Command"));
    host.testLog().setResultLogView(ret);
    return ret == CMD_OK;
}

bool BluetoothRfTest::setPacketCount() {
    HciTxPacketCount tx_packet;
    // A count of 0 is sent as well. The sequences then treat the transmission as one without an
    // end of its own and stop it with LE Test End.
    tx_packet.setPacketCount(params.tx_pk_num);
    CommandLog log;
    log.label = QStringLiteral("[Tx Packet Count Command]");
    log.params = QStringList{colored(tx_packet.getPacketCountStr(host.testLog().language()), 0, 154, 205)};
    const int ret = noteStep(hciStep(tx_packet, log), QStringLiteral("Tx Packet Count Command"));
    host.testLog().setResultLogView(ret);
    return ret == CMD_OK;
}

bool BluetoothRfTest::setLeTx() {
    const HciLeTxV2 le_tx = leTxCommand();
    CommandLog log;
    log.label = QStringLiteral("[LE Transmitter Test Command]");
    log.params = QStringList{
        colored(le_tx.getChannelFreqStr(), 0, 0, 205), colored(le_tx.getDataLenStr(), 205, 100, 0),
        colored(le_tx.getPacketPaloadStr(), 205, 0, 205), colored(le_tx.getPhyStr(), 0, 205, 0)};
    const int ret = noteStep(hciStep(le_tx, log), QStringLiteral("LE Transmitter Test Command"));
    noteOnAir(true, ret);
    host.testLog().setResultLogView(ret);
    return ret == CMD_OK;
}

bool BluetoothRfTest::setLeRx() {
    const HciLeRxV2 le_rx = leRxCommand();
    CommandLog log;
    log.label = QStringLiteral("[LE Receiver Command]");
    log.params =
        QStringList{colored(le_rx.getChannelFreqStr(), 0, 0, 205), colored(le_rx.getPhyStr(), 205, 100, 0),
                    colored(le_rx.getModulationIndexStr(), 205, 0, 205)};
    // Only ever sent in RX mode, so the flag alone decides.
    log.log_view = !params.rx_only_view_read;
    const int ret = noteStep(hciStep(le_rx, log), QStringLiteral("LE Receiver Command"));
    noteOnAir(true, ret);
    host.testLog().setResultLogView(ret, QString(), QStringLiteral("LE Receiver Command"), log.log_view);
    return ret == CMD_OK;
}

bool BluetoothRfTest::setCarrier() {
    const HciDebugConstantToneV1 carrier = carrierCommand();
    CommandLog log;
    log.label = QStringLiteral("[Carrier Command]");
    log.params = QStringList{colored(carrier.getChannelFreqStr(), 0, 0, 205)};
    const int ret = noteStep(hciStep(carrier, log), QStringLiteral("Carrier Command"));
    noteOnAir(true, ret);
    host.testLog().setResultLogView(ret);
    return ret == CMD_OK;
}

// Does not go through hciStep because the reply carries a packet count that checkLeEndReply has to
// extract. The return value follows the send alone: with CMD_OK from the send and a malformed
// reply, CMD_RPT_FAIL is logged but true is returned, so readRxCount still goes on to the RSSI.
bool BluetoothRfTest::setLeEnd() {
    CommandLog log;
    log.label = QStringLiteral("[LE Test End Command]");
    log.log_view = !quietRx();
    const QByteArray hci = HciLeEnd().getCommandData();
    QByteArray reply;
    const int sent = sendCommand(DeviceCommand::buildPackData(hci), hci, log, reply);
    // Takes the code of the send, not of the reply check below: an unreadable count says nothing
    // about whether the radio is still on air.
    noteOnAir(false, sent);
    // Starts with the send code, so when the reply is not parsed that code is what gets noted and
    // logged, with an empty text.
    std::pair<int, QString> result{sent, QString()};
    if (sent == CMD_OK) {
        result = checkLeEndReply(reply);
    }
    noteStep(result.first, QStringLiteral("LE Test End Command"));
    // The count text is shown for a receiver run only; the other modes log just the code.
    if (params.rf_mode == BLUETOOTH_RX_MODE) {
        host.testLog().setResultLogView(result.first, result.second, QStringLiteral("LE Test End Command"),
                                        log.log_view);
    } else {
        host.testLog().setResultLogView(result.first);
    }
    return sent != CMD_SEND_FAIL;
}

bool BluetoothRfTest::setReadRssi() {
    CommandLog log;
    log.label = QStringLiteral("[Read RSSI Command]");
    log.log_view = !quietRx();
    HciDebugReadRssi read_rssi;
    QByteArray event;
    // Uses hciExchange rather than hciStep because the getters below read the RSSI from this very
    // object, after its own checkCmdReport has seen the event.
    int ret = hciExchange(read_rssi, log, event);
    if (ret == CMD_OK && !read_rssi.checkCmdReport(event)) {
        ret = CMD_RPT_FAIL;
    }
    noteStep(ret, QStringLiteral("Read RSSI Command"));
    if (ret == CMD_OK) {
        // A reply can pass the check and still yield no dBm value; the recorder then gets nothing,
        // while the step still counts as successful.
        if (const std::optional<double> dbm = read_rssi.getRssiOutDbm()) {
            recorder.noteRssi(*dbm);
        }
    }
    const QString text = ret == CMD_OK ? colored(read_rssi.getReportRssiOutStr(), 0, 0, 255) : QString();
    host.testLog().setResultLogView(ret, text, QStringLiteral("Read RSSI Command"), log.log_view);
    return ret == CMD_OK;
}

// Shared by setLeEnd, which asks for the end, and readAndCheckLenEndReport, which waits for the
// adapter to report it. The recorder is touched only after the event has passed its check: a
// receiver run notes the count, any other mode just the end.
std::pair<int, QString> BluetoothRfTest::checkLeEndReply(const QByteArray& reply) {
    HciLeEnd le_end;
    const QByteArray event = DeviceCommand::checkGetPackData(reply, le_end.report_data.getCommandDataLen());
    host.testLog().setRxLogView(event);
    if (event.isEmpty()) {
        return {CMD_RPT_FAIL, QString()};
    }
    const auto [ok, count] = le_end.checkCmdReport(event);
    if (!ok) {
        return {CMD_RPT_FAIL, QString()};
    }
    QString text = colored(QStringLiteral("Rx Count: %1").arg(count), 0, 205, 0);
    if (params.rf_mode == BLUETOOTH_RX_MODE) {
        recorder.noteReceived(count);
        // An error rate needs a number of packets to compare with. With rx_expected at 0 the text
        // stays at the plain Rx Count.
        if (params.rx_expected > 0) {
            const double per = packetErrorRatePercent(count, params.rx_expected);
            text +=
                QStringLiteral(", ") + colored(QStringLiteral("PER: %1 %").arg(percentText(per)), 0, 205, 0);
        }
    } else {
        recorder.noteEnd();
    }
    return {CMD_OK, text};
}

std::pair<int, QString> BluetoothRfTest::readAndCheckLenEndReport(int wait_ms) {
    // Only a counted transmission hands over tx_repeat, so no other wait is cut short by it. An
    // empty reply means either that the time ran out or that the flag was cleared; checkLeEnd
    // tells the two apart by reading tx_repeat.
    const QByteArray reply = readReply(FRAME_CH_HCI, wait_ms, isCountedTx() ? &tx_repeat : nullptr);
    if (reply.isEmpty()) {
        return {CMD_TIMEOUT_NO_RPT, QString()};
    }
    return checkLeEndReply(reply);
}

HciLeTxV2 BluetoothRfTest::leTxCommand() const {
    HciLeTxV2 le_tx;
    le_tx.setChannelValue(channelFor(params.tx_channel));
    le_tx.setDataLen(params.tx_data_len);
    le_tx.setPacketPaload(params.tx_payload);
    le_tx.setPhyIdx(params.tx_phy);
    return le_tx;
}

HciLeRxV2 BluetoothRfTest::leRxCommand() const {
    HciLeRxV2 le_rx;
    le_rx.setChannelValue(channelFor(params.rx_channel));
    le_rx.setPhyIdx(params.rx_phy);
    le_rx.setModulationIndex(params.rx_modu);
    return le_rx;
}

HciDebugConstantToneV1 BluetoothRfTest::carrierCommand() const {
    HciDebugConstantToneV1 carrier;
    // Set without channelFor, unlike the transmitter and receiver channels: sweepable() excludes
    // the carrier mode.
    carrier.setChannelValue(params.carrier_channel);
    return carrier;
}

HciTxPower BluetoothRfTest::txPowerCommand() const {
    HciTxPower power;
    power.setPowerIdx(params.rf_mode == BLUETOOTH_CARRIER_MODE ? params.carrier_pow : params.tx_pow);
    return power;
}

qint64 BluetoothRfTest::leEndWaitMs() const {
    return leTxCommand().getSendWaitMs(params.tx_pk_num);
}

// Sends nothing, hence the empty byte array in the log line. On false the caller must look at
// tx_repeat: still set means a failed or missing report, cleared means the stop question was
// answered with Yes and the burst may still be on air. A valid report counts as success even if
// the flag was cleared meanwhile.
bool BluetoothRfTest::checkLeEnd() {
    host.testLog().setCmdSendLogView(QByteArray(), QStringLiteral("[Wait LE Test End Command]"));
    // The longest wait (65535 Coded packets of 255 bytes) is about 93 minutes: it fits an int.
    const int ret = readAndCheckLenEndReport(static_cast<int>(leEndWaitMs())).first;
    if (ret != CMD_OK && !tx_repeat) {
        return false;  // cut short by Yes to the stop question: no result to show
    }
    noteStep(ret, QStringLiteral("Wait LE Test End Command"));
    if (ret == CMD_OK) {
        // The burst ended by itself.
        on_air = false;
    }
    host.testLog().setResultLogView(ret);
    return ret == CMD_OK;
}

// ------------------------------------------------------------------ sequences

void BluetoothRfTest::txKeepSendTest(bool no_stop) {
    const bool ok = setReset(true) && setPower() && setPacketCount() && setLeTx();
    // On success no stop message is sent: the transmitter stays on after the worker's sequence
    // ends, until a stop press sends LE Test End. With `no_stop` the message is left out on
    // failure too.
    if (!ok && !no_stop) {
        sendStopMeg();
    }
}

void BluetoothRfTest::txAutoOverTest(bool no_stop) {
    // Each repetition sets the radio up again from the reset. With tx_cont = 3 the resets get
    // first = true, false, false; with 0 no command is sent and the code goes straight to the stop
    // message.
    for (int i = 0; i < params.tx_cont && tx_repeat && !workerStopped(); ++i) {
        if (!(setReset(i == 0) && setPower() && setPacketCount() && setLeTx())) {
            break;
        }
        if (!checkLeEnd()) {
            if (!tx_repeat && !workerStopped()) {
                // Yes to the stop question: the burst on air ends now, not at its own end.
                setLeEnd();
            }
            break;
        }
    }
    // Unlike txKeepSendTest this does not depend on success: a counted run is over once the loop
    // is left, whatever the reason.
    if (!no_stop) {
        sendStopMeg();
    }
}

// Leaves the receiver on when it succeeds; the count is fetched later by readRxCount. The result
// lets readRxCntBtClicked see whether the restart worked.
bool BluetoothRfTest::rxTest(bool first, bool no_stop) {
    const bool ok = setReset(first) && setLeRx();
    if (!ok && !no_stop) {
        sendStopMeg();
    }
    return ok;
}

bool BluetoothRfTest::readRxCount() {
    const bool sent = setLeEnd();
    // The RSSI is read after the receiver has been ended, and only if that command went out.
    // Without rx_rssi the result is that of the end alone.
    if (params.rx_rssi && sent) {
        return setReadRssi();
    }
    return sent;
}

void BluetoothRfTest::carrierTest(bool no_stop) {
    const bool ok = setReset(true) && setPower() && setCarrier();
    if (!ok && !no_stop) {
        sendStopMeg();
    }
}

bool BluetoothRfTest::rxSweepChannel(bool first) {
    if (!(setReset(first) && setLeRx())) {
        // True means "go on with the sweep", not "channel passed": a channel whose setup fails is
        // skipped and the next one still gets its turn.
        return true;
    }
    // A stop cuts the dwell short; the receiver is ended all the same, so the adapter is idle.
    const bool dwelled = dwell(&sweep_going);
    if (workerStopped()) {
        return false;
    }
    // Only a full dwell is followed by the RSSI read; a shortened one just ends the receiver.
    if (dwelled) {
        readRxCount();
    } else {
        setLeEnd();
    }
    return dwelled;
}

bool BluetoothRfTest::txSweepChannel(bool first) {
    if (!(setReset(first) && setPower() && setPacketCount() && setLeTx())) {
        return true;
    }
    if (params.tx_pk_num > 0) {
        // Falls through only when the wait was cut by a cleared tx_repeat while the worker may go
        // on. A good report, or a timeout with tx_repeat still set, returns true and the sweep
        // continues. A report that arrives just as tx_repeat is cleared returns false without LE
        // Test End, since that burst is already over.
        if (checkLeEnd() || tx_repeat || workerStopped()) {
            return tx_repeat && !workerStopped();
        }
        // Yes to the stop question: the burst on air ends now, not at its own end.
        setLeEnd();
        return false;
    }
    // With a packet count of 0 the adapter reports no end, so the dwell time sets the length and
    // LE Test End closes the channel.
    const bool dwelled = dwell(&sweep_going);
    if (!workerStopped()) {
        setLeEnd();
    }
    return dwelled;
}

void BluetoothRfTest::sweepTest(bool no_stop) {
    if (params.rf_mode == BLUETOOTH_RX_MODE) {
        runSweep([this](bool first) { return rxSweepChannel(first); });
    } else {
        runSweep([this](bool first) { return txSweepChannel(first); });
    }
    if (!no_stop) {
        sendStopMeg();
    }
}

// ------------------------------------------------------------------ workers

void BluetoothRfTest::runRfTest() {
    // Tested before the mode because the sweep functions handle counted and uncounted transmission
    // themselves.
    if (sweepRun()) {
        sweepTest();
        return;
    }
    switch (params.rf_mode) {
        case BLUETOOTH_TX_MODE:
            if (params.tx_pk_num > 0) {
                txAutoOverTest();
            } else {
                txKeepSendTest();
            }
            break;
        case BLUETOOTH_RX_MODE:
            rxTest();
            break;
        case BLUETOOTH_CARRIER_MODE:
            carrierTest();
            break;
        default:
            break;
    }
}

void BluetoothRfTest::autoRfTest() {
    // The core has waited AUTO_OPEN_WAIT_S after the identification already.
    if (sweepRun()) {
        sweepTest(true);
        return;
    }
    switch (params.rf_mode) {
        case BLUETOOTH_TX_MODE:
            if (params.tx_pk_num > 0) {
                txAutoOverTest(true);
            } else {
                txKeepSendTest(true);
            }
            break;
        case BLUETOOTH_RX_MODE:
            // The first argument marks the first reset, the second is `no_stop`; the other
            // sequences take `no_stop` alone.
            rxTest(true, true);
            break;
        case BLUETOOTH_CARRIER_MODE:
            carrierTest(true);
            break;
        default:
            break;
    }
}

// ------------------------------------------------------------------ records

QString BluetoothRfTest::recordMode() const {
    switch (params.rf_mode) {
        case BLUETOOTH_RX_MODE:
            return QString::fromLatin1(TestModeId::BT_RX);
        case BLUETOOTH_CARRIER_MODE:
            return QString::fromLatin1(TestModeId::BT_CARRIER);
        default:
            return QString::fromLatin1(TestModeId::BT_TX);
    }
}

// Takes its texts from the same command builders as the steps, so a changed parameter reaches both
// the commands and the record. The receiver returns early because it has no transmit power to
// report.
QVector<std::pair<QString, QString>> BluetoothRfTest::recordParameters() const {
    QVector<std::pair<QString, QString>> fields;
    if (params.rf_mode == BLUETOOTH_RX_MODE) {
        const HciLeRxV2 le_rx = leRxCommand();
        fields << parameterOf(le_rx.getChannelFreqStr()) << parameterOf(le_rx.getPhyStr())
               << parameterOf(le_rx.getModulationIndexStr())
               << std::pair{QStringLiteral("Expected Packets"), QString::number(params.rx_expected)}
               << std::pair{QStringLiteral("Read RSSI"), QString::number(params.rx_rssi ? 1 : 0)};
        return fields;
    }
    const HciTxPower power = txPowerCommand();
    if (params.rf_mode == BLUETOOTH_CARRIER_MODE) {
        fields << parameterOf(carrierCommand().getChannelFreqStr()) << parameterOf(power.getPowerStr());
        return fields;
    }
    const HciLeTxV2 le_tx = leTxCommand();
    fields << parameterOf(le_tx.getChannelFreqStr()) << parameterOf(le_tx.getDataLenStr())
           << parameterOf(le_tx.getPacketPaloadStr()) << parameterOf(le_tx.getPhyStr())
           << parameterOf(power.getPowerStr())
           << std::pair{QStringLiteral("Packets"), QString::number(params.tx_pk_num)}
           << std::pair{QStringLiteral("Repetitions"), QString::number(params.tx_cont)};
    return fields;
}

int BluetoothRfTest::recordFreqMhz() const {
    return params.rf_mode == BLUETOOTH_RX_MODE ? bandFreqMhz(ChannelBand::Bluetooth, params.rx_channel) : 0;
}

std::optional<qint64> BluetoothRfTest::recordExpected() const {
    // An expected count of 0 means none was set, so it is reported as absent rather than as zero
    // packets.
    if (params.rf_mode == BLUETOOTH_RX_MODE && params.rx_expected > 0) {
        return params.rx_expected;
    }
    return std::nullopt;
}

// ------------------------------------------------------------------ stop and Read Rx Cnt (GUI thread)

void BluetoothRfTest::runWhileRunOn(std::function<void()> action) {
    // The action is moved into the lambda because it may run after this call has returned. For the
    // same reason run_state is tested when the action's turn comes, not when it is queued.
    runAfterSequence([this, action = std::move(action)] {
        // A failing sequence may have ended the run before its worker returned.
        if (run_state) {
            action();
        }
    });
}

void BluetoothRfTest::handStopPress() {
    if (stopAsks()) {
        // The run goes on while the question is open; Yes ends it (dealStopAskCallBack).
        setStopAskView();
        return;
    }
    // In each mode setStopTest follows the radio command inside the same queued action, so the run
    // is still on while the radio is being stopped. A receiver run also fetches its last count
    // this way.
    switch (params.rf_mode) {
        case BLUETOOTH_TX_MODE:
            runWhileRunOn([this] {
                setLeEnd();
                setStopTest();
            });
            break;
        case BLUETOOTH_RX_MODE:
            runWhileRunOn([this] {
                readRxCount();
                setStopTest();
            });
            break;
        case BLUETOOTH_CARRIER_MODE:
            runWhileRunOn([this] {
                // The reset switches the tone off; the panes keep the run's lines.
                setReset(false);
                setStopTest();
            });
            break;
        default:
            setStopTest();
            break;
    }
}

void BluetoothRfTest::dealStopAskCallBack(bool ret) {
    // The run can end by itself while the question is open; a late Yes then changes nothing.
    if (ret && run_state) {
        // No further repetition or channel starts; the worker ends the burst or receiver on air
        // with LE Test End and then reports the end of the run, so the run is over only once
        // the radio is idle.
        noteStopped();
        // Both flags are needed: tx_repeat cuts the wait for a counted burst, sweep_going cuts a
        // dwell. Once they are cleared the worker may finish at any moment, so noteStopped comes
        // first.
        tx_repeat = false;
        sweep_going = false;
    }
}

void BluetoothRfTest::endTestOnAir() {
    // The tone ends with a reset, as its stop press does; a transmitter or receiver with LE Test End.
    if (params.rf_mode == BLUETOOTH_CARRIER_MODE) {
        setReset(false);
    } else {
        setLeEnd();
    }
}

void BluetoothRfTest::readRxCntBtClicked() {
    runWhileRunOn([this] {
        const bool read = readRxCount();
        if (host.automaticMode()) {
            // A unit's receiver test is over with its first count.
            finishRecord();
        }
        // A failed read skips the restart. The reset gets first = false because the receiver
        // resumes within the same run.
        const bool ok = read && rxTest(false);
        if (!ok && !host.automaticMode()) {
            sendStopMeg();
        }
    });
}
