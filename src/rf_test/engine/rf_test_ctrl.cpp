#include "rf_test/engine/rf_test_ctrl.h"

#include <algorithm>
#include <chrono>

#include "hid_access/device_events.h"
#include "hid_access/hid_device_control.h"
#include "rf_test/engine/device_identification.h"
#include "rf_test/engine/rf_test_host.h"
#include "rf_test/engine/test_log.h"
#include "rf_test/protocol/device_command.h"

RfTestCtrl::RfTestCtrl(RfTestHost& host_) : host(host_) {}

RfTestCtrl::~RfTestCtrl() {
    shutdown();
}

// ------------------------------------------------------------------ start and stop

void RfTestCtrl::startBtClicked() {
    if (host.automaticMode()) {
        autoOpenModeStart();
    } else {
        handOpenModeStart();
    }
}

void RfTestCtrl::handOpenModeStart() {
    if (run_state) {
        handStopPress();
        return;
    }
    if (!setStartTest()) {
        return;
    }
    run_state = true;
    host.runStateChanged(*this, false);
    startWorker(handWorkerName(), &RfTestCtrl::runRfTest);
}

void RfTestCtrl::autoOpenModeStart() {
    if (!run_state) {
        run_state = true;
        startWorker(autoWorkerName(), &RfTestCtrl::runRfAutoTest);
    } else {
        // No question and no command from here: the worker cuts the unit's waits short, ends
        // the test on air and leaves its loop; a sweep ends with the channel it is on.
        // A unit whose test is cut short has no complete measurement.
        if (recorder.active()) {
            noteStopped();
        }
        sweep_going = false;
        onAutoStopPress();
        auto_start = false;
        run_state = false;
    }
    host.runStateChanged(*this, true);
}

void RfTestCtrl::setStopTest() {
    onStopTest();
    // A sweep whose run ended in the panel starts no further channel.
    sweep_going = false;
    // A hand run ends here, after its stop commands; an automatic run's open record too.
    finishRecord();
    // A test-over in automatic mode ends the automatic worker too, so the panel never shows
    // "Start" while adapters are still being opened and tested.
    const bool automatic_changed = auto_start.exchange(false);
    run_state = false;
    host.runStateChanged(*this, automatic_changed);
}

bool RfTestCtrl::setStartTest() const {
    return host.adapterOpen();
}

void RfTestCtrl::setStopAskView() {
    host.askStop([this](bool ret) { dealStopAskCallBack(ret); });
}

void RfTestCtrl::sendStopMeg() {
    // A worker that is being replaced must not end the run that replaces it.
    if (!stop_worker) {
        host.sendTestOver(band());
    }
}

// ------------------------------------------------------------------ the worker

void RfTestCtrl::startWorker(const char* name, void (RfTestCtrl::*body)()) {
    if (body == &RfTestCtrl::runRfAutoTest) {
        auto_start = true;
    }
    if (!worker_running) {
        launchWorker(name, body);
        return;
    }
    // The earlier worker is still busy: it is told to stop and the new one follows it.
    stop_worker = true;
    onStopWorker();
    runWhenWorkerIdle([this, name, body] {
        if (run_state) {
            launchWorker(name, body);
        }
    });
}

void RfTestCtrl::launchWorker(const char* name, void (RfTestCtrl::*body)()) {
    // Here, once an older worker has returned, so it never sees the new run's flags.
    onStartRun();
    record_context = host.recordContext();
    run_sweep = SweepRun{};
    if (sweepSelected()) {
        const SweepPlan plan = sweepPlan().clamped(band());
        run_sweep = SweepRun{plan.channels(band()), plan.dwell_ms, plan.step};
    }
    sweep_going = true;
    on_air = false;
    if (body != &RfTestCtrl::runRfAutoTest) {
        beginRecord(false, host.openUnit());
    }
    stop_worker = false;
    worker_running = true;
    worker = std::thread([this, body] {
        if (body == &RfTestCtrl::runRfAutoTest) {
            runRfAutoTest();  // takes the adapter for each of its sequences
        } else {
            // A hand run is one sequence: nothing of another thread lands inside it.
            const SequenceGate::Hold sequence(host.adapter().gate(), -1, [this] { return !stop_worker; });
            if (sequence.held()) {
                (this->*body)();
                // Told to stop (the program ends, a new run replaces this one): what this run
                // started on the radio ends with it.
                if (workerStopped()) {
                    endOnAirIfAny();
                }
            }
        }
        // The GUI thread joins the thread and runs what waited for it.
        QMetaObject::invokeMethod(this, &RfTestCtrl::workerFinished, Qt::QueuedConnection);
    });
    // Names show in debuggers and process listings; Linux allows 15 characters.
    pthread_setname_np(worker.native_handle(), QByteArray(name).left(15).constData());
}

void RfTestCtrl::workerFinished() {
    if (worker.joinable()) {
        worker.join();
    }
    worker_running = false;
    std::vector<std::function<void()>> actions;
    actions.swap(idle_actions);
    for (auto it = actions.begin(); it != actions.end(); ++it) {
        if (worker_running) {
            // An action started a new worker: the rest waits for that one.
            idle_actions.insert(idle_actions.end(), it, actions.end());
            return;
        }
        (*it)();
    }
}

void RfTestCtrl::runWhenWorkerIdle(std::function<void()> action) {
    if (!worker_running) {
        action();
        return;
    }
    idle_actions.push_back(std::move(action));
}

void RfTestCtrl::shutdownIdle() {
    shutdown();
    if (host.adapter().isOpen()) {
        endOnAirIfAny();
    }
}

void RfTestCtrl::noteOnAir(bool on, int ret) {
    if (ret != CMD_SEND_FAIL) {
        on_air = on;
    }
}

void RfTestCtrl::endOnAirIfAny() {
    if (on_air) {
        endTestOnAir();
    }
}

void RfTestCtrl::shutdown() {
    auto_start = false;
    stop_worker = true;
    sweep_going = false;
    onStopWorker();
    idle_actions.clear();
    if (worker.joinable()) {
        worker.join();
    }
    worker_running = false;
}

bool RfTestCtrl::sleepMs(int ms, const std::atomic<bool>* keep_going) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop_worker && (keep_going == nullptr || *keep_going)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, WORKER_SLICE_MS)));
    }
    return false;
}

// ------------------------------------------------------------------ exchanges

int RfTestCtrl::sendCommand(const QByteArray& frame, const QByteArray& shown, const CommandLog& log,
                            QByteArray& reply) {
    TestLog& logs = host.testLog();
    QString sent_at;
    const HidDeviceControl::Exchange ex =
        host.adapter().exchange(frame, CMD_RPT_TIMEOUT_MS, [&] { sent_at = logs.timeStamp(); });
    reply = ex.reply;
    last_reply_at = std::chrono::steady_clock::now();
    // Logged after the exchange so the 10 ms pause of each log line never delays a reply; the
    // request keeps the time it went out.
    logs.setCmdSendLogView(shown, log.label, log.params, log.first, log.log_view, sent_at);
    if (!ex.sent) {
        return CMD_SEND_FAIL;
    }
    return reply.isEmpty() ? CMD_TIMEOUT_NO_RPT : CMD_OK;
}

QByteArray RfTestCtrl::readReply(quint8 channel, int wait_ms, const std::atomic<bool>* keep_going) {
    return host.adapter().receive(
        channel, wait_ms, [this, keep_going] { return !stop_worker && (!keep_going || *keep_going); });
}

void RfTestCtrl::runAfterSequence(std::function<void()> action) {
    HidDeviceControl& usb = host.adapter();
    if (auto_start) {
        // The automatic worker lives until the run is stopped: only its sequence is waited for.
        usb.runWhenFree(std::move(action));
        return;
    }
    runWhenWorkerIdle([&usb, action = std::move(action)] { usb.runWhenFree(action); });
}

// ------------------------------------------------------------------ automatic mode

void RfTestCtrl::runRfAutoTest() {
    HidDeviceControl& usb = host.adapter();
    DeviceEvents& events = DeviceEvents::instance();
    const auto keep_going = [this] { return auto_start && !stop_worker; };
    QByteArray dev_path;
    while (keep_going()) {
        // Read before the enumeration, so a plug during it still wakes the wait below.
        const uint64_t seen = events.generation();
        const int num = usb.findDevice();
        if (num > 0 && !dev_path.isEmpty()) {
            bool present = false;
            for (int i = 0; i < num && !present; ++i) {
                present = usb.list().getIndexDevicePath(i) == dev_path;
            }
            if (!present) {
                autoLoseDevice(dev_path);
            }
        } else if (num > 0) {
            for (int i = 0; i < num; ++i) {
                const QByteArray path = usb.list().getIndexDevicePath(i);
                DeviceInfo info;
                {
                    // Open and identification are one sequence: no command of the GUI thread
                    // reaches an adapter that is not identified yet.
                    const SequenceGate::Hold sequence(usb.gate(), -1, keep_going);
                    // An adapter that opens but is not identified is released by the next open.
                    if (!sequence.held() || !usb.openPath(path)) {
                        continue;
                    }
                    info = identifyDevice(usb);
                }
                if (!info.ok) {
                    continue;
                }
                dev_path = path;
                host.sendUsbOpenView(true, usb.list().getIndexDeviceName(i));
                host.sendDeviceVersionView(info.toViewDatas());
                host.sendStatus(RfTestHost::STATUS_READY);
                if (sleepMs(AUTO_OPEN_WAIT_S * 1000, &auto_start)) {
                    const SequenceGate::Hold sequence(usb.gate(), -1, keep_going);
                    if (sequence.held()) {
                        beginRecord(true, UnitIdentity{DeviceCommand::getVersionStr(info.version),
                                                       DeviceCommand::getMacStr(info.mac),
                                                       DeviceCommand::getMacStr(info.pair_mac)});
                        autoRfTest();
                        if (recordEndsWithSequence() || recorder.failed()) {
                            finishRecord();
                        }
                    }
                }
                break;
            }
        } else if (!dev_path.isEmpty()) {
            autoLoseDevice(dev_path);
        }
        // A hotplug event ends the pause at once; the poll stays for systems without one.
        if (keep_going()) {
            events.waitForChange(seen, AUTO_OPEN_POLL_MS);
        }
    }
    // A receiver whose count was never read ends its record with the automatic run.
    finishRecord();
    if (!dev_path.isEmpty()) {
        {
            // A unit's test still on air (one that runs on, or one the stop cut short) ends before
            // its adapter closes.
            const SequenceGate::Hold sequence(usb.gate(), -1);
            endOnAirIfAny();
        }
        // The adapter is closed now: nothing of its identification may stay on screen.
        usb.close_device();
        host.sendUsbOpenView(false);
        host.sendDeviceVersionView({});
        host.sendStatus(RfTestHost::STATUS_NOT_OPEN);
    }
}

void RfTestCtrl::autoLoseDevice(QByteArray& dev_path) {
    // Unplugging a tested unit is the normal end of a receiver that runs on.
    finishRecord();
    on_air = false;
    dev_path.clear();
    host.adapter().close_device();
    host.sendUsbOpenView(false);
    host.sendDeviceVersionView({});
    host.sendStatus(RfTestHost::STATUS_LOST);
    host.testLog().logViewUpdateView(QString(), true);
    host.testLog().tranLogUpdateView(QString(), true);
}

// ------------------------------------------------------------------ production records

void RfTestCtrl::beginRecord(bool automatic, const UnitIdentity& unit) {
    RunRecorder::Start start = record_context;
    start.mode = recordMode();
    start.automatic = automatic;
    start.parameters = sweepRun() ? sweepRecordParameters(recordParameters()) : recordParameters();
    start.expected = recordExpected();
    start.freq_mhz = recordFreqMhz();
    start.needs_end = recordNeedsEnd();
    start.unit = unit;
    recorder.begin(start);
}

int RfTestCtrl::noteStep(int ret, const QString& command) {
    const char* reason = nullptr;
    switch (ret) {
        case CMD_OK:
            return ret;
        case CMD_SEND_FAIL:
            reason = RecordReason::SEND_FAILED;
            break;
        case CMD_RPT_FAIL:
            reason = RecordReason::REPLY_FAILED;
            break;
        default:
            reason = RecordReason::NO_REPLY;
            break;
    }
    recorder.noteError(QStringLiteral("%1 (%2)").arg(QLatin1String(reason), command));
    return ret;
}

void RfTestCtrl::finishRecord() {
    if (std::optional<TestResult> result = recorder.finish()) {
        host.sendRunRecord(*result);
    }
}

void RfTestCtrl::noteStopped() {
    recorder.noteError(QString::fromLatin1(RecordReason::STOPPED));
}

void RfTestCtrl::noteDeviceLost() {
    recorder.noteError(QString::fromLatin1(RecordReason::DEVICE_LOST), true);
}

QVector<std::pair<QString, QString>> RfTestCtrl::sweepRecordParameters(
    QVector<std::pair<QString, QString>> params) const {
    // The channel's frequency leads the list of every mode that sweeps.
    if (!params.isEmpty()) {
        params.removeFirst();
    }
    const QVector<int>& channels = run_sweep.channels;
    const int step_mhz = bandFreqMhz(band(), run_sweep.step) - bandFreqMhz(band(), 0);
    params.prepend({QStringLiteral("Sweep"), QStringLiteral("%1-%2 MHz, step %3 MHz, %4 channels")
                                                 .arg(bandFreqMhz(band(), channels.first()))
                                                 .arg(bandFreqMhz(band(), channels.last()))
                                                 .arg(step_mhz)
                                                 .arg(channels.size())});
    if (!sweepHasOwnLength()) {
        params.insert(1, {QStringLiteral("Dwell"), QStringLiteral("%1 ms").arg(run_sweep.dwell_ms)});
    }
    return params;
}

// ------------------------------------------------------------------ channel sweep

SweepPlan RfTestCtrl::sweepPlan() const {
    return host.sweepPlan(band());
}

bool RfTestCtrl::dwell(const std::atomic<bool>* keep_going) {
    const auto spent = std::chrono::steady_clock::now() - last_reply_at;
    const auto left = std::chrono::milliseconds(run_sweep.dwell_ms) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(spent);
    return sleepMs(static_cast<int>(std::max<long long>(0, left.count())), keep_going);
}

int RfTestCtrl::channelFor(int configured) const {
    const int channel = sweep_channel;
    return channel >= 0 ? channel : configured;
}

bool RfTestCtrl::runSweep(const std::function<bool(bool first)>& channel_test) {
    host.sendSweepStarted(SweepStart{recordMode(), band(), run_sweep.channels, record_context.limits});
    for (int i = 0; i < run_sweep.channels.size(); ++i) {
        if (!sweep_going || workerStopped()) {
            // Stopped between two channels: the sweep is not complete.
            noteStopped();
            return false;
        }
        const int channel = run_sweep.channels[i];
        sweep_channel = channel;
        recorder.beginChannel(channel, bandFreqMhz(band(), channel));
        if (!channel_test(i == 0)) {
            // Cut short by a stop: its figures are not a measurement of the channel.
            noteStopped();
        }
        const std::optional<ChannelResult> result = recorder.endChannel();
        sweep_channel = -1;
        if (result) {
            host.sendSweepChannel(*result);
        }
        if (result && result->verdict == Verdict::Error) {
            return false;
        }
    }
    return true;
}
