#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "hid_access/hid_device_control.h"
#include "rf_test/engine/rf_test_host.h"
#include "rf_test/engine/test_log.h"

// The test engines' host without a window: the adapter's owner, the test log handed to a sink,
// and what a plan step needs of the engines' reports (its record, its end). Everything but the
// send* reports runs on the thread that created it.
class HeadlessHost : public QObject, public RfTestHost {
    Q_OBJECT

public:
    HeadlessHost(TestLog::Sink log_sink, int language);
    ~HeadlessHost() override;

    // The engine that a test-over report of its band ends; set once both exist.
    void setTestOverHandler(std::function<void(ChannelBand band)> handler);

    // What the next run records and sweeps.
    void setRecordContext(const RunRecorder::Start& context) { record_context = context; }
    void setSweep(const SweepPlan& plan) { sweep = plan; }
    void setUnit(const UnitIdentity& identity) { unit = identity; }
    // The record of the last finished run, taken once.
    std::optional<TestResult> takeRecord();

    // --- RfTestHost ---
    HidDeviceControl& adapter() override { return usb; }
    TestLog& testLog() override { return log; }
    void sendUsbOpenView(bool, const QString&) override {}
    void sendDeviceVersionView(const QVariantList&) override {}
    void sendStatus(int) override {}
    void sendRunRecord(const TestResult& result) override;
    void sendSweepStarted(const SweepStart&) override {}
    void sendSweepChannel(const ChannelResult&) override {}
    void sendTestOver(ChannelBand band) override;
    void sendRxWait(const QString&) override {}
    bool automaticMode() const override { return false; }
    bool adapterOpen() const override { return usb.isOpen(); }
    UnitIdentity openUnit() const override { return unit; }
    RunRecorder::Start recordContext() const override { return record_context; }
    SweepPlan sweepPlan(ChannelBand) const override { return sweep; }
    // Nobody is there to ask: a stop is only pressed when the run must end, so the answer is yes.
    void askStop(std::function<void(bool stop)> answer) override;
    void runStateChanged(RfTestCtrl&, bool) override { emit stateChanged(); }

signals:
    // A run started or ended, or a record came: whoever waits for one looks again.
    void stateChanged();

private:
    HidDeviceControl usb;
    TestLog log;
    std::function<void(ChannelBand band)> test_over_handler;
    RunRecorder::Start record_context;
    SweepPlan sweep;
    UnitIdentity unit;
    std::optional<TestResult> record;
};
