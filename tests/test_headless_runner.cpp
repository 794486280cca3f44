/*
 * Runs test plans on simulated adapters and checks what is sent, how units are followed and what
 * is reported. The first test gives the same settings to the page and to PlanRunner and compares
 * the requests that reach the adapter. Other tests drive the runner in this process through the
 * shared sim::Bench, which is emptied before each test. The rest start the program as a child
 * process and judge it by exit status, error text and the JSON lines it prints, one for each
 * finished step.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "config/config.h"
#include "gol/gol.h"
#include "headless/plan_runner.h"
#include "headless/step_report.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "rf_test/panels/bluetooth_rf_panel.h"
#include "rf_test/panels/rf24g_panel.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "runner/rftest_cli.h"
#include "runner_process.h"
#include "sweep/sweep_panel.h"
#include "test_main.h"

// Lets a SweepPlan be a table column. The declaration has to come before the first template that
// uses the type as one, and at global scope.
Q_DECLARE_METATYPE(SweepPlan)

namespace {

using Settings = QVector<std::pair<const char*, int>>;

// Upper limit for waits on a run or a child process. Normal runs end well before it, so it costs
// time only on failure.
constexpr int RUN_TIMEOUT_MS = 20000;
// How long runs without an end of their own go on before they are stopped; it also has to leave
// time for requests sent during the run.
constexpr int DURATION_MS = 300;

// A step's parameters from settings values, as a panel would load them from the store.
template <typename Params>
Params paramsFrom(const QVector<ParamField<Params>>& fields, Params params, const char* mode_key,
                  const Settings& settings) {
    // Keys found in neither place are ignored, so one settings list can be offered to both bands'
    // parameters. If a key is repeated, its last value wins.
    for (const auto& [key, value] : settings) {
        // The mode is set apart from the field table, through the key the caller names for its
        // band.
        if (qstrcmp(key, mode_key) == 0) {
            params.rf_mode = value;
        }
        for (const ParamField<Params>& field : fields) {
            // Keys are compared by their text, not by pointer. A field with a null key has no
            // stored setting and keeps its default.
            if (field.key != nullptr && qstrcmp(field.key, key) == 0) {
                // The table holds pointers to members, so this one line fills either parameter
                // type.
                params.*field.member = value;
            }
        }
    }
    return params;
}

// The "bt_" prefix decides the band. Both parameter sets are filled, and a set none of whose keys
// occur in the settings stays at its defaults.
PlanStep stepFrom(const QString& mode, const Settings& settings, int duration_ms, const SweepPlan& sweep) {
    PlanStep step;
    step.mode = mode;
    step.band = mode.startsWith(QLatin1String("bt_")) ? ChannelBand::Bluetooth : ChannelBand::Rf24g;
    step.bluetooth =
        paramsFrom(bluetoothParamFields(), BluetoothParams::defaults(), FACE_I_BLUETOOTH_T_MODE, settings);
    step.rf24g = paramsFrom(rf24gParamFields(), Rf24gParams::defaults(), FACE_I_RF_24G_T_MODE, settings);
    // 0 is used for counted runs, timed receives and sweeps, which end without being stopped.
    step.duration_ms = duration_ms;
    step.sweep = sweep;
    return step;
}

// The file belongs to the caller's directory and goes with it. The name is fixed, so a second plan
// in one directory replaces the first, and the malformed plan test expects "plan.json" in the
// error text.
QString writePlan(const QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath(QStringLiteral("plan.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        // An empty path reports the failure, since a QVERIFY cannot be used in a function that
        // returns a value.
        return QString();
    }
    return path;
}

}  // namespace

// The macro takes a single argument and the pair's type contains a comma, hence the alias. It
// stands after the unnamed namespace because the macro has to be used at global scope.
Q_DECLARE_METATYPE(Settings)

class HeadlessRunnerTest : public QObject {
    Q_OBJECT

    RunnerOptions optionsFor(const QByteArray& path) const {
        RunnerOptions options;
        // These are the VID, PID and filter that the "no adapter" row expects in the program's
        // message. The simulated adapters set only a path and still match them.
        options.adapter = AdapterChoice{0x046D, 0xC077, QStringLiteral("&MI_02"), path};
        options.station = QStringLiteral("bench");
        return options;
    }

    // What the page sends for one run started and, when it runs until stopped, stopped by hand
    // after `duration_ms`.
    std::vector<sim::Bytes> guiWire(const QString& mode, const Settings& settings, int duration_ms,
                                    const SweepPlan& sweep) {
        // The page is created before the settings are stored, so the values and the sweep plan go
        // in first and resetFaceConfig follows; in the other order the page would keep what it was
        // built with.
        PageFixture fx;
        for (const auto& [key, value] : settings) {
            gol.face_cfg->setIntCfg(QString::fromLatin1(key), value);
        }
        const ChannelBand band =
            mode.startsWith(QLatin1String("bt_")) ? ChannelBand::Bluetooth : ChannelBand::Rf24g;
        fx.page->production.sweepPlan(band) = sweep;
        fx.page->resetFaceConfig();
        auto adapter = fx.plug("/dev/hidraw-gui");
        fx.page->usb_setting_ctrl->findUsbDeviceView();
        QTest::mouseClick(fx.page->usbOpenCtrlBt, Qt::LeftButton);
        // An empty list stands for failure here and at the timeout below; the caller checks for
        // it, because QVERIFY cannot return a value.
        if (!fx.page->usb_setting_ctrl->isOpen()) {
            return {};
        }
        // Drops what was sent while the adapter was being opened, so the list holds the run alone.
        // runnerWire clears its list at stepStarted for the same reason.
        adapter->clearRequests();
        RfTestCtrl& ctrl = band == ChannelBand::Bluetooth
                               ? static_cast<RfTestCtrl&>(*fx.page->bluetooth_rf_test)
                               : static_cast<RfTestCtrl&>(*fx.page->rf24g_rf_test);
        // A run's record is made when the run ends, after its stop commands.
        QSignalSpy recorded(fx.page, &RfTestDlg::run_recorded);
        // The same call starts and stops, as the button does. It is made a second time only for a
        // positive duration; in a run that ends by itself it would cut the run short.
        ctrl.startBtClicked();
        if (duration_ms > 0) {
            // qWait keeps processing events, which the run needs to make progress; a plain sleep
            // would hold it still.
            QTest::qWait(duration_ms);
            ctrl.startBtClicked();
        }
        // Waits for the record and for the control to be idle, so that the requests sent while
        // stopping are in the list.
        if (!QTest::qWaitFor([&] { return !recorded.isEmpty() && !ctrl.isBusy(); }, RUN_TIMEOUT_MS)) {
            return {};
        }
        return adapter->requests();
    }

    std::vector<sim::Bytes> runnerWire(const PlanStep& step, StepOutcome* outcome) {
        // Takes away the page's adapter, leaving the runner's own as the only one on the bench.
        sim::Bench::instance().unplugAll();
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-runner";
        auto adapter = sim::Bench::instance().plug(info);
        PlanRunner runner(TestPlan{{step}}, optionsFor(QByteArray()));
        // The identification queries come before the step starts, so clearing here leaves the
        // step's own requests, to be matched with the page's one for one.
        connect(&runner, &PlanRunner::stepStarted, this, [&] { adapter->clearRequests(); });
        // The outcome is written only if the step finishes; otherwise it stays as the caller made
        // it, and the caller's check of the mode fails.
        connect(&runner, &PlanRunner::stepFinished, this, [&](const StepOutcome& done) { *outcome = done; });
        runner.run();
        // The bench is emptied before the requests are read; the local handle still gives access
        // to the adapter's list.
        sim::Bench::instance().unplugAll();
        return adapter->requests();
    }

private slots:
    // The language is global to the process, so it is fixed once here; the reason text compared in
    // the unplug test is English.
    void initTestCase() { gol.language->setModel(LGM_EN); }

    // Runs before each row as well as each plain test, since settings and bench are shared and a
    // row would otherwise see the previous row's values and adapters.
    void init() {
        FaceConfig::resetToDefaults();
        sim::Bench::instance().unplugAll();
    }

    void everyModeSendsWhatThePageSends_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<int>("duration_ms");
        QTest::addColumn<SweepPlan>("sweep");
        const SweepPlan none;
        // Sweeps are paired with a duration of 0, so guiWire does not press stop and the sweep
        // runs through its channels.
        SweepPlan bt_sweep{true, 0, 4, 2, 150};
        SweepPlan rf24g_sweep{true, 10, 12, 1, 150};
        // The mode stands twice in a row: the name goes to the runner, the T_MODE value to the
        // page's settings. The two must agree, or the sides would run different tests.
        QTest::newRow("bt_tx keep sending") << "bt_tx"
                                            << Settings{{FACE_I_BLUETOOTH_T_MODE, 0},
                                                        {FACE_I_BLUETOOTH_TX_PK_N, 0},
                                                        {FACE_I_BLUETOOTH_TX_CH, 5},
                                                        {FACE_I_BLUETOOTH_TX_POW, 3},
                                                        {FACE_I_BLUETOOTH_TX_PLD, 2}}
                                            << DURATION_MS << none;
        // Has a packet count, so the run ends by itself and the duration is 0. The row above sets
        // the count to 0 and needs to be stopped.
        QTest::newRow("bt_tx counted") << "bt_tx"
                                       << Settings{{FACE_I_BLUETOOTH_T_MODE, 0},
                                                   {FACE_I_BLUETOOTH_TX_PK_N, 10},
                                                   {FACE_I_BLUETOOTH_TX_CONT, 2},
                                                   {FACE_I_BLUETOOTH_TX_PHY, 1}}
                                       << 0 << none;
        // Leaves the RSSI setting at its default, whereas the sweep row further down sets it to 0.
        QTest::newRow("bt_rx with RSSI") << "bt_rx"
                                         << Settings{{FACE_I_BLUETOOTH_T_MODE, 1},
                                                     {FACE_I_BLUETOOTH_RX_CH, 7},
                                                     {FACE_I_BLUETOOTH_RX_MODU, 1}}
                                         << DURATION_MS << none;
        QTest::newRow("bt_carrier") << "bt_carrier"
                                    << Settings{{FACE_I_BLUETOOTH_T_MODE, 2},
                                                {FACE_I_BLUETOOTH_CAR_CH, 3},
                                                {FACE_I_BLUETOOTH_CAR_POW, 2}}
                                    << DURATION_MS << none;
        QTest::newRow("bt_rx sweep") << "bt_rx"
                                     << Settings{{FACE_I_BLUETOOTH_T_MODE, 1}, {FACE_I_BLUETOOTH_RX_RSSI, 0}}
                                     << 0 << bt_sweep;
        QTest::newRow("24g_carrier") << "24g_carrier"
                                     << Settings{{FACE_I_RF_24G_T_MODE, 0}, {FACE_I_RF_24G_CAR_CH, 10}}
                                     << DURATION_MS << none;
        QTest::newRow("24g_hop") << "24g_hop"
                                 << Settings{{FACE_I_RF_24G_T_MODE, 1},
                                             {FACE_I_RF_24G_HOP_MIN_CH, 5},
                                             {FACE_I_RF_24G_HOP_MAX_CH, 20},
                                             {FACE_I_RF_24G_HOP_TIME, 2}}
                                 << DURATION_MS << none;
        QTest::newRow("24g_tx keep sending")
            << "24g_tx"
            << Settings{{FACE_I_RF_24G_T_MODE, 2}, {FACE_I_RF_24G_TX_CH, 30}, {FACE_I_RF_24G_TX_POW, 1}}
            << DURATION_MS << none;
        QTest::newRow("24g_tx counted")
            << "24g_tx"
            << Settings{{FACE_I_RF_24G_T_MODE, 2}, {FACE_I_RF_24G_TX_COUNT, 20}, {FACE_I_RF_24G_TX_WAIT, 2}}
            << 0 << none;
        QTest::newRow("24g_rx") << "24g_rx"
                                << Settings{{FACE_I_RF_24G_T_MODE, 3},
                                            {FACE_I_RF_24G_RX_WAIT, 1},
                                            {FACE_I_RF_24G_RX_OBJ, 500}}
                                << 0 << none;
        QTest::newRow("24g_tx sweep") << "24g_tx" << Settings{{FACE_I_RF_24G_T_MODE, 2}} << 0 << rf24g_sweep;
    }

    void everyModeSendsWhatThePageSends() {
        QFETCH(QString, mode);
        QFETCH(Settings, settings);
        QFETCH(int, duration_ms);
        QFETCH(SweepPlan, sweep);

        const std::vector<sim::Bytes> gui = guiWire(mode, settings, duration_ms, sweep);
        QVERIFY2(!gui.empty(), "the page's run sent nothing or did not end");
        // Clears the page's settings from the store, so the runner must get its values from the
        // step; leftovers could hide a parameter that the step fails to carry.
        FaceConfig::resetToDefaults();
        StepOutcome outcome;
        const std::vector<sim::Bytes> headless =
            runnerWire(stepFrom(mode, settings, duration_ms, sweep), &outcome);
        // Has to hold before the loop, which indexes both lists by the length of the page's.
        QCOMPARE(headless.size(), gui.size());
        for (size_t i = 0; i < gui.size(); ++i) {
            // Compared in order, so the same requests in another sequence fail too. The message
            // gives the first position that differs.
            QVERIFY2(headless[i] == gui[i], qPrintable(QStringLiteral("request %1 differs").arg(i)));
        }
        // The run completed with its measurement (a receive count may fail its limit, not err).
        QCOMPARE(outcome.result.mode, mode);
        QVERIFY2(outcome.result.verdict != Verdict::Error, qPrintable(outcome.result.reason));
        // The step is built only to get the band from the mode name.
        const ChannelBand band = stepFrom(mode, {}, 0, sweep).band;
        // A sweep reports one result for each of its channels and a plain run reports none.
        QCOMPARE(outcome.result.channels.size(), sweep.enabled ? sweep.channels(band).size() : 0);
    }

    // Follows three tests on two adapters: a unit that stays plugged must not be tested twice, but
    // one that is unplugged and comes back must be.
    void eachTestsEveryUnitOncePerPlug() {
        TestPlan plan;
        plan.steps = {
            stepFrom(QStringLiteral("bt_carrier"), {{FACE_I_BLUETOOTH_T_MODE, 2}}, 100, SweepPlan{}),
            stepFrom(QStringLiteral("24g_carrier"), {{FACE_I_RF_24G_T_MODE, 0}}, 100, SweepPlan{})};
        RunnerOptions options = optionsFor(QByteArray());
        options.each = true;
        // The run ends after three tested units; with fewer it would go on waiting.
        options.units = 3;
        PlanRunner runner(plan, options);
        sim::AdapterInfo a;
        a.path = "/dev/hidraw-a";
        sim::AdapterInfo b;
        b.path = "/dev/hidraw-b";
        sim::Bench& bench = sim::Bench::instance();
        bench.plug(a);
        QStringList tested;
        connect(&runner, &PlanRunner::stepFinished, this, [&](const StepOutcome& outcome) {
            QVERIFY(outcome.result.verdict == Verdict::Pass);
            // Steps count from 0. With two steps, step 0 gives 1 < 2 and returns, so a unit is
            // noted once, after its last step.
            if (outcome.step + 1 < plan.steps.size()) {
                return;
            }
            tested << outcome.device;
            // The timers fire while run() is still going, which is how adapters come and go during
            // the run.
            if (tested.size() == 1) {
                // The next unit comes while the first stays plugged: only the new one is tested.
                QTimer::singleShot(300, [&] { bench.plug(b); });
            } else if (tested.size() == 2) {
                // Both stay a while untested; then the first is unplugged and plugged again.
                QTimer::singleShot(500, [&] { bench.unplug(a.path); });
                // Both delays count from the same moment, so the adapter is absent for about 300
                // ms. The runner has to notice that gap, or the return would not count as a new
                // plug.
                QTimer::singleShot(800, [&] { bench.plug(a); });
            }
        });
        // If a unit is missed, the run would wait without end. This stops it, so that the
        // comparisons below fail instead of the test hanging.
        QTimer::singleShot(RUN_TIMEOUT_MS, &runner, &PlanRunner::requestStop);
        QCOMPARE(runner.run(), RUN_PASSED);
        QCOMPARE(tested, (QStringList{"/dev/hidraw-a", "/dev/hidraw-b", "/dev/hidraw-a"}));
    }

    // The plan has two equal steps, so one outcome in the list shows that the second was not tried
    // after the adapter was lost.
    void anUnpluggedUnitEndsItsPlanWithAnError() {
        TestPlan plan;
        plan.steps = {
            stepFrom(QStringLiteral("bt_carrier"), {{FACE_I_BLUETOOTH_T_MODE, 2}}, 100, SweepPlan{}),
            stepFrom(QStringLiteral("bt_carrier"), {{FACE_I_BLUETOOTH_T_MODE, 2}}, 100, SweepPlan{})};
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-a";
        // Gone after the identification's three queries and the first command.
        sim::Bench::instance().plug(info)->unplugAfterWrites(4);
        PlanRunner runner(plan, optionsFor(QByteArray()));
        QVector<StepOutcome> outcomes;
        connect(&runner, &PlanRunner::stepFinished, this, [&](const StepOutcome& done) { outcomes << done; });
        QCOMPARE(runner.run(), RUN_ERROR);
        // Checked before outcomes[0] is read, as an empty list has no such element.
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes[0].result.verdict, Verdict::Error);
        QCOMPARE(outcomes[0].result.reason, QStringLiteral("Device lost connection!"));
    }

    void aBadPlanSendsNothing() {
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-a";
        auto adapter = sim::Bench::instance().plug(info);
        // Clears earlier open attempts, so that any found at the end were made by the command line
        // run.
        sim::Bench::instance().clearOpenAttempts();
        QTemporaryDir dir;
        // The first step is valid and only the second, with channel 40, is not. A runner that
        // checked steps as it reached them would send the first, so the whole plan has to be
        // checked before an adapter is opened.
        const QString plan = writePlan(dir,
                                       "{\"steps\": [\n  {\"mode\": \"bt_tx\"},\n  {\"mode\": \"bt_rx\", "
                                       "\"params\": {\"channel\": 40}}\n]}");
        // The list is laid out like argv, with the program name first.
        QCOMPARE(runRftestCli({QStringLiteral("zel417x-rftest"), plan}), RUN_ERROR);
        QVERIFY(adapter->requests().empty());
        // The three checks differ: no request was sent, no handle was left open and no open was
        // even tried.
        QCOMPARE(adapter->openHandles(), 0);
        QVERIFY(sim::Bench::instance().openAttempts().empty());
    }

    // One row per way for the program to end. The verdicts are the result lines expected on
    // standard output, and stderr_has is a fragment to look for in the messages.
    void theProgramsExitStatusAndOutput_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("verdicts");
        QTest::addColumn<QString>("stderr_has");
        const QByteArray good =
            R"({"steps": [
                 {"name": "tx", "mode": "bt_tx", "params": {"packets": 10, "phy": 1}},
                 {"mode": "24g_carrier", "params": {"channel": 3}, "duration_ms": 200},
                 {"mode": "bt_rx", "params": {"expected_packets": 1000}, "duration_ms": 300}]})";
        // The same kind of receive step passes in the plan above, which sets no limit; here the
        // limit on PER turns the outcome into FAIL.
        const QByteArray strict = R"({"steps": [{"mode": "bt_rx", "params": {"expected_packets": 1000},
                                                 "limits": {"per_max_percent": 1}}]})";
        QTest::newRow("every step passes") << QStringList{"--sim"} << good << RUN_PASSED
                                           << QStringList{"PASS", "PASS", "PASS"} << "unit 1, step 3/3: PASS";
        QTest::newRow("a limit fails")
            << QStringList{"--sim"} << strict << RUN_FAILED << QStringList{"FAIL"} << "PER";
        // With a unit count of 1, the run ends after the first unit and does not wait for another.
        QTest::newRow("each with one unit") << QStringList{"--sim", "--each", "--units", "1"} << strict
                                            << RUN_FAILED << QStringList{"FAIL"} << "Waiting for adapters";
        QTest::newRow("no adapter") << QStringList{} << good << RUN_ERROR << QStringList{}
                                    << "No adapter found (VID 046D, PID C077, filter \"&MI_02\")";
        QTest::newRow("malformed plan")
            << QStringList{"--sim"} << QByteArray("{\"steps\": [\n  {\"mode\": 7}\n]}") << RUN_ERROR
            << QStringList{} << "plan.json:2: steps[0].mode";
        QTest::newRow("unknown option") << QStringList{"--sim", "--bogus"} << good << RUN_ERROR
                                        << QStringList{} << "Unknown option 'bogus'";
    }

    void theProgramsExitStatusAndOutput() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, plan);
        QFETCH(int, status);
        QFETCH(QStringList, verdicts);
        QFETCH(QString, stderr_has);
        QTemporaryDir dir;
        QProcess runner;
        // The plan's path goes last, after the row's options.
        startHeadlessRunner(runner, dir.path(), QStringList(arguments) << writePlan(dir, plan));
        QVERIFY(runner.waitForFinished(RUN_TIMEOUT_MS));
        const QString err = QString::fromLocal8Bit(runner.readAllStandardError());
        // Comes before the status, since an exit code means something only if the process ended
        // normally and did not crash.
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QVERIFY2(runner.exitCode() == status,
                 qPrintable(QStringLiteral("status %1: %2").arg(runner.exitCode()).arg(err)));
        QVERIFY2(err.contains(stderr_has), qPrintable(err));
        QStringList seen;
        const QList<QByteArray> lines = runner.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            // The output ends with a line break, so the split leaves an empty last piece.
            if (line.isEmpty()) {
                continue;
            }
            // A line that is not valid JSON gives an empty object, whose step reads as 0 and fails
            // the comparison below.
            const QJsonObject step = QJsonDocument::fromJson(line).object();
            // Requires steps numbered from 1 without gaps, in the order printed.
            QCOMPARE(step.value("step").toInt(), seen.size() + 1);
            QVERIFY(!step.value("station").toString().isEmpty());
            QVERIFY(!step.value("mac").toString().isEmpty());
            seen << step.value("verdict").toString();
        }
        QCOMPARE(seen, verdicts);
    }

    // Three units run at the same time, so lines from different slots may mix. They are grouped by
    // slot before the order of steps is checked.
    void aParallelRunTestsEveryUnitAtOnceEachInItsSlot() {
        QTemporaryDir dir;
        QProcess runner;
        startHeadlessRunner(runner, dir.path(),
                            {QStringLiteral("--sim-slots"), QStringLiteral("3"), QStringLiteral("--parallel"),
                             QStringLiteral("--units"), QStringLiteral("3"),
                             writePlan(dir, R"({"steps": [{"mode": "bt_tx", "params": {"packets": 10}},
                                                          {"mode": "bt_rx", "duration_ms": 200,
                                                           "uses": "reference_tx"}]})")});
        QVERIFY(runner.waitForFinished(RUN_TIMEOUT_MS));
        const QString err = QString::fromLocal8Bit(runner.readAllStandardError());
        QVERIFY2(runner.exitCode() == RUN_PASSED, qPrintable(err));
        // Each slot's unit ran both steps, under its own number and MAC.
        QMap<QString, QStringList> steps_of_slot;
        // Sets drop duplicates, so three entries from six lines mean that each unit kept its
        // number and MAC over both steps and shared neither.
        QSet<int> units;
        QSet<QString> macs;
        // Trimming removes the final line break, so no empty line reaches the parser.
        for (const QByteArray& line : runner.readAllStandardOutput().trimmed().split('\n')) {
            const QJsonObject step = QJsonDocument::fromJson(line).object();
            steps_of_slot[step.value("slot").toString()] << step.value("mode").toString();
            units << step.value("unit").toInt();
            macs << step.value("mac").toString();
            QCOMPARE(step.value("verdict").toString(), QStringLiteral("PASS"));
        }
        // QMap returns its keys sorted, so this does not depend on which slot reported first.
        QCOMPARE(steps_of_slot.keys(), (QStringList{"Slot 1", "Slot 2", "Slot 3"}));
        for (const QStringList& modes : steps_of_slot) {
            // Within one slot the order does matter: the lines must follow the plan.
            QCOMPARE(modes, (QStringList{"bt_tx", "bt_rx"}));
        }
        QCOMPARE(units, (QSet<int>{1, 2, 3}));
        QCOMPARE(macs.size(), 3);
        QVERIFY2(err.contains(QLatin1String("[Slot 3] unit 3, step 2/2: PASS")), qPrintable(err));
    }

    // With golden units in the production settings, a parallel run calibrates the slot a golden
    // unit is in and refuses production units in the slots not yet calibrated.
    void aParallelRunCalibratesWithAGoldenUnitAndRefusesUncalibratedSlots() {
        QTemporaryDir dir;
        const QString production = dir.filePath(QStringLiteral("production.ini"));
        QFile ini(production);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Names one golden unit by MAC. Its reference has entries at 2402 and 2404 MHz, which are
        // channels 0 and 1, the ones the calibration sweep covers.
        ini.write(
            "[golden_units]\n1\\mac=11 22 33 44 55 01\n1\\name=G1\n"
            "1\\reference=\"2402:-50.00:0.0;2404:-50.00:0.0\"\nsize=1\n"
            "[calibration_sweep]\nfrom=0\nto=1\nstep=1\ndwell_ms=100\n");
        // Closing writes out what is still buffered, so it must happen before the child process
        // reads the file.
        ini.close();
        QProcess runner;
        startHeadlessRunner(runner, dir.path(),
                            {QStringLiteral("--sim-slots"), QStringLiteral("2"), QStringLiteral("--parallel"),
                             QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--production"),
                             production, writePlan(dir, R"({"steps": [{"mode": "bt_rx", "duration_ms": 200,
                                                           "params": {"read_rssi": 1}}]})")});
        QVERIFY(runner.waitForFinished(RUN_TIMEOUT_MS));
        const QString err = QString::fromLocal8Bit(runner.readAllStandardError());
        // The only line printed is a PASS, yet the run ends as an error because the unit in the
        // second slot was refused.
        QCOMPARE(runner.exitCode(), RUN_ERROR);
        const QList<QByteArray> lines = runner.readAllStandardOutput().trimmed().split('\n');
        // A refused unit gets a message on standard error but no result line.
        QCOMPARE(lines.size(), 1);
        const QJsonObject golden = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(golden.value("slot").toString(), QStringLiteral("Slot 1"));
        QCOMPARE(golden.value("run_kind").toString(), QStringLiteral("calibration"));
        QCOMPARE(golden.value("verdict").toString(), QStringLiteral("PASS"));
        // The calibration must carry an id of its own in the result; its value is not fixed, so
        // only its presence is checked.
        QVERIFY(!golden.value("calibration_id").toString().isEmpty());
        QVERIFY2(err.contains(QLatin1String("was not tested: Calibration due in Slot 2.")), qPrintable(err));
    }

    // The first step would last ten minutes, far beyond the timeout, so the run can end in time
    // only through the request to terminate.
    void aTerminatedRunEndsItsTestAndSaysSo() {
        QTemporaryDir dir;
        QProcess runner;
        const QString wire_path = dir.filePath(QStringLiteral("wire.txt"));
        startHeadlessRunner(runner, dir.path(),
                            {QStringLiteral("--sim"), QStringLiteral("--sim-wire"), wire_path,
                             writePlan(dir, R"({"steps": [{"mode": "bt_carrier", "duration_ms": 600000},
                                                          {"mode": "24g_carrier"}]})")});
        QVERIFY(runner.waitForStarted(RUN_TIMEOUT_MS));
        // Collects the text over several reads: reading empties the buffer, and the awaited words
        // may arrive in pieces.
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += runner.readAllStandardError()).contains("step 1/2: bt_carrier"),
                                 RUN_TIMEOUT_MS);
        // Sent only once the first step is reported as started, so that there is a carrier to
        // switch off.
        runner.terminate();
        QVERIFY(runner.waitForFinished(RUN_TIMEOUT_MS));
        // The program has to handle the request and leave by itself; a process killed by it would
        // not count as a normal exit.
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner.exitCode(), RUN_ERROR);
        // The carrier was switched off by its stop press: the tone's command, then the Reset as
        // the last request, and the radio idle; no 2.4G command, as the next step never ran.
        QFile wire(wire_path);
        QVERIFY2(wire.open(QIODevice::ReadOnly), qPrintable(wire_path));
        const QList<QByteArray> wire_lines = wire.readAll().trimmed().split('\n');
        // Tone command, Reset and the idle mark make three lines at least, and the access to the
        // last but one below relies on it.
        QVERIFY2(wire_lines.size() >= 3, wire_lines.join(' ').constData());
        QCOMPARE(wire_lines.last(), QByteArray("radio idle"));
        // The last four bytes are the Reset command's packet, 01 03 0C 00.
        QCOMPARE(wire_lines.at(wire_lines.size() - 2), QByteArray("0a3001030c00"));
        // Ends as the position of the last tone command, because later matches overwrite earlier
        // ones; -1 means there was none.
        int tone_at = -1;
        for (int i = 0; i < wire_lines.size(); ++i) {
            // After the first two bytes comes the start of the constant tone packet, 01 CB FF.
            if (wire_lines[i].startsWith("0a3001cbff")) {
                tone_at = i;
            }
            QVERIFY2(!wire_lines[i].startsWith("0a31"), wire_lines[i].constData());
        }
        // The Reset is at size - 2, so the last tone command has to stand before it. A tone
        // command after the Reset would leave the carrier's state open.
        QVERIFY2(tone_at >= 0 && tone_at < wire_lines.size() - 2, wire_lines.join(' ').constData());
        // It was reported, as the one step of the unit.
        const QList<QByteArray> lines = runner.readAllStandardOutput().trimmed().split('\n');
        // The stopped step is still reported, and the step that did not run leaves no line.
        QCOMPARE(lines.size(), 1);
        const QJsonObject step = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(step.value("step").toInt(), 1);
        QCOMPARE(step.value("mode").toString(), QStringLiteral("bt_carrier"));
        QCOMPARE(step.value("mac").toString(), QStringLiteral("11 22 33 44 55 66"));
    }

    void helpShowsUsageAndStatuses() {
        QProcess runner;
        // No plan is given, since help is printed without running one, and it counts as success.
        startHeadlessRunner(runner, QDir::currentPath(), {QStringLiteral("--help")});
        QVERIFY(runner.waitForFinished(RUN_TIMEOUT_MS));
        QCOMPARE(runner.exitCode(), RUN_PASSED);
        const QString out = QString::fromLocal8Bit(runner.readAllStandardOutput());
        // The usage goes to standard output, not to the error stream used for messages, and must
        // name these options and explain the exit status.
        for (const char* part : {"Usage:", "--each", "--path", "--sim", "--records <file>", "--no-records",
                                 "--production <file>", "Exit status: 0 every step passed"}) {
            QVERIFY2(out.contains(QLatin1String(part)), part);
        }
    }
};

// As the class with Q_OBJECT stands in a .cpp file, its moc output is included after it; without
// that the slots could not be found.
RFTOOL_TEST_MAIN(HeadlessRunnerTest)
#include "test_headless_runner.moc"
