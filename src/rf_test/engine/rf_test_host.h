#pragma once

#include <QString>
#include <QVariantList>
#include <functional>

#include "records/run_recorder.h"
#include "records/test_result.h"
#include "sweep/sweep_plan.h"
#include "sweep/sweep_start.h"

class HidDeviceControl;
class RfTestCtrl;
class TestLog;

// What a test engine needs from its surroundings, and what it tells them. The RF test page is one
// host (the panes, the status line, the records tab and the panels show what the engines report);
// the headless runner is another. An engine reaches the adapter only through the host's adapter
// owner, and widgets never.
class RfTestHost {
public:
    // Adapter states of the status line.
    static constexpr int STATUS_READY = 1;
    static constexpr int STATUS_NOT_OPEN = -1;
    static constexpr int STATUS_LOST = -2;

    virtual ~RfTestHost() = default;

    // --- any thread ---
    // The owner of the adapter: every exchange, wait, open and close goes through it.
    virtual HidDeviceControl& adapter() = 0;
    // Where the engines write their log entries.
    virtual TestLog& testLog() = 0;
    virtual void sendUsbOpenView(bool en, const QString& name = QString()) = 0;
    // (version fields, MAC bytes, paired MAC bytes) of an identified adapter; empty: none.
    virtual void sendDeviceVersionView(const QVariantList& datas) = 0;
    virtual void sendStatus(int status) = 0;
    // A finished run's record.
    virtual void sendRunRecord(const TestResult& result) = 0;
    // A channel sweep begins; one of its channels is done.
    virtual void sendSweepStarted(const SweepStart& start) = 0;
    virtual void sendSweepChannel(const ChannelResult& result) = 0;
    // The engine of `band` ended its run (a failed step, a counted run's end, Yes to the stop
    // question); the host ends it with the engine's setStopTest on its own thread.
    virtual void sendTestOver(ChannelBand band) = 0;
    // The receive countdown of a 2.4G receive run ("" when it is over).
    virtual void sendRxWait(const QString& text) = 0;

    // --- the engines' own thread ---
    // A start runs the automatic mode: every adapter as it is plugged.
    virtual bool automaticMode() const = 0;
    // The adapter is open by hand: the gate of a hand-mode start.
    virtual bool adapterOpen() const = 0;
    // The adapter a hand run tests, as its identification reported it.
    virtual UnitIdentity openUnit() const = 0;
    // Limits, station and tool version of the records; a worker copies them when it starts.
    virtual RunRecorder::Start recordContext() const = 0;
    virtual SweepPlan sweepPlan(ChannelBand band) const = 0;
    // Asks whether a run that would lose its result shall stop; `answer` runs on this thread.
    virtual void askStop(std::function<void(bool stop)> answer) = 0;
    // The run of `ctrl` started or ended; `automatic_changed` when an automatic run did.
    virtual void runStateChanged(RfTestCtrl& ctrl, bool automatic_changed) = 0;
};
