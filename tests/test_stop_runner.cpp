// Every stop of the headless runner (Ctrl+C or SIGTERM reach it as requestStop) leaves the
// adapter idle: the last request it heard ends the test, and the step cut short is an ERROR.

#include <QTimer>
#include <variant>

#include "config/config.h"
#include "headless/plan_runner.h"
#include "headless/test_plan.h"
#include "language/languge.h"
#include "radio_wire.h"
#include "records/production_limits.h"
#include "test_main.h"

// Each row builds a plan of one step from JSON, runs it on a simulated adapter and asks for the
// stop from a timer while the run is going on.
class StopRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { gol.language->setModel(LGM_EN); }

    void init() {
        FaceConfig::resetToDefaults();
        sim::Bench::instance().unplugAll();
    }

    // The adapter is unplugged first, so the misuse count covers the whole row.
    void cleanup() {
        sim::Bench::instance().unplugAll();
        QCOMPARE(sim::Bench::instance().misuseCount(), 0);
    }

    void stopLeavesTheRadioIdle_data() {
        QTest::addColumn<QByteArray>("step");
        // 1: while the first test is on air; 2: on a sweep's second channel.
        QTest::addColumn<int>("moment");
        // These fragments are JSON members without outer braces, so rows can join them with
        // commas. This one covers channels 0 to 5, which leaves channels to come after the stop on
        // the second.
        const QByteArray sweep = R"("sweep": {"from": 0, "to": 5, "step": 1, "dwell_ms": 300})";
        const QByteArray counted_bt = R"("params": {"packets": 2000})";
        const QByteArray counted_24g = R"("params": {"packets": 60000, "send_timeout_s": 60})";
        const QByteArray short_24g = R"("params": {"packets": 1000})";
        const QByteArray rx_24g = R"("params": {"wait_s": 5})";
        const QByteArray rx_24g_sweep = R"("params": {"wait_s": 1})";
        // Gives steps without a packet count or a sweep a length far beyond the moment of the
        // stop.
        const QByteArray on = R"("duration_ms": 10000)";
        // Wraps the fragments into one step object: the "bt_carrier" row becomes {"mode":
        // "bt_carrier", "duration_ms": 10000}.
        const auto row = [](const char* name, const QByteArray& mode, const QByteArray& extra, int moment) {
            QTest::newRow(name) << (R"({"mode": ")" + mode + R"(", )" + extra + "}") << moment;
        };
        row("bt_tx keep sending", "bt_tx", on + R"(, "params": {"packets": 0})", 1);
        row("bt_tx counted", "bt_tx", R"("params": {"packets": 65535})", 1);
        row("bt_rx", "bt_rx", on + R"(, "params": {"read_rssi": 0})", 1);
        row("bt_carrier", "bt_carrier", on, 1);
        row("24g_carrier", "24g_carrier", on, 1);
        row("24g_hop", "24g_hop", on, 1);
        row("24g_tx keep sending", "24g_tx", on, 1);
        row("24g_tx counted", "24g_tx", counted_24g, 1);
        row("24g_rx", "24g_rx", rx_24g, 1);
        // This sweep is stopped on its first channel as well as on its second, so a stop before
        // any channel has finished is covered too.
        row("bt_rx sweep, first channel", "bt_rx", sweep + R"(, "params": {"read_rssi": 0})", 1);
        row("bt_rx sweep, second channel", "bt_rx", sweep + R"(, "params": {"read_rssi": 0})", 2);
        row("bt_tx sweep", "bt_tx", sweep + R"(, "params": {"packets": 0})", 2);
        row("bt_tx counted sweep", "bt_tx", sweep + ", " + counted_bt, 2);
        row("24g_rx sweep", "24g_rx", sweep + ", " + rx_24g_sweep, 2);
        row("24g_tx sweep", "24g_tx", sweep, 2);
        row("24g_tx counted sweep", "24g_tx", sweep + ", " + short_24g, 2);
    }

    void stopLeavesTheRadioIdle() {
        QFETCH(QByteArray, step);
        QFETCH(int, moment);
        const auto parsed = parseTestPlan(R"({"steps": [)" + step + "]}", PlanDefaults());
        // The message may be built even when the check passes, and std::get would throw on a good
        // plan, hence the get_if in front of it.
        QVERIFY2(std::holds_alternative<TestPlan>(parsed),
                 qPrintable(std::get_if<PlanError>(&parsed) ? std::get<PlanError>(parsed).text("plan.json")
                                                            : QString()));
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-stop";
        auto adapter = sim::Bench::instance().plug(info);

        RunnerOptions options;
        // The choice has to match the plugged adapter, whose fields other than the path keep their
        // defaults.
        options.adapter = AdapterChoice{0x046D, 0xC077, QStringLiteral("&MI_02"), QByteArray()};
        std::optional<StepOutcome> outcome;
        int status = -1;
        {
            // The runner lives in its own block, so the adapter is examined after the runner is
            // destroyed. The outcome is declared outside because the slot writes to it and the
            // checks read it later.
            PlanRunner runner(std::get<TestPlan>(parsed), options);
            connect(&runner, &PlanRunner::stepFinished, this,
                    [&](const StepOutcome& done) { outcome = done; });
            // Ctrl+C, as the signal handler delivers it, once the moment has come.
            QTimer poll;
            connect(&poll, &QTimer::timeout, &runner, [&] {
                // The timer is stopped before the request, so the stop is asked for only once.
                if (radio_wire::onAirFor(*adapter, moment)) {
                    poll.stop();
                    runner.requestStop();
                }
            });
            // Must be started before run(), which returns only when the plan is over; the ticks
            // are delivered while it runs.
            poll.start(5);
            status = runner.run();
            // An active timer here would mean the run ended by itself before the stop was
            // requested, and the checks below would prove nothing.
            QVERIFY(!poll.isActive());
        }
        QCOMPARE(status, RUN_ERROR);
        QVERIFY(outcome.has_value());
        QCOMPARE(outcome->result.verdict, Verdict::Error);
        // Only the end is compared, because a sweep puts the channel's frequency in front of the
        // reason.
        QVERIFY2(outcome->result.reason.endsWith(QLatin1String(RecordReason::STOPPED)),
                 qPrintable(outcome->result.reason));
        QVERIFY2(radio_wire::endsTheTest(adapter->requests().back()),
                 qPrintable(radio_wire::lastRequests(*adapter)));
        // Checked apart from the last request: the command must have been heard and must also have
        // taken effect.
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
    }
};

RFTOOL_TEST_MAIN(StopRunnerTest)
#include "test_stop_runner.moc"
