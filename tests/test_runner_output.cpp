/*
 * Checks the texts the headless runner gives out: the figures in a step's JSON line, the fault of
 * a refused plan and the log on stderr. The first two are checked in this process through
 * stepReportLine and parseTestPlan; the log test starts the runner as a child through runSim and
 * judges the RunOutput it hands back. writtenFigure takes a value's raw text from the line instead
 * of parsing the JSON, since a parsed number no longer shows how it was spelt. Slots with a _data
 * twin run once per row.
 */
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "headless/plan_runner.h"
#include "headless/step_report.h"
#include "runner_process.h"
#include "test_main.h"

namespace {

constexpr int RUN_TIMEOUT_MS = 20000;

// The text a figure is written as in a step's JSON line, or a null array when it is missing.
QByteArray writtenFigure(const QByteArray& line, const QString& key) {
    // The capture runs up to the next comma or closing brace, so a string keeps its quotes and a
    // value holding either sign would be cut short. The key goes into the pattern unescaped, and
    // its first place in the line counts.
    const QRegularExpression figure(QStringLiteral("\"%1\":([^,}]*)").arg(key));
    const QRegularExpressionMatch match = figure.match(QString::fromUtf8(line));
    return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
}

// Serves the step's result and a channel's alike, as both have members of these names.
template <typename Figures>
void setFigure(Figures& figures, const QString& key, double value) {
    if (key == QLatin1String("per_percent")) {
        figures.per_percent = value;
    } else if (key == QLatin1String("received_percent")) {
        figures.received_percent = value;
    } else if (key == QLatin1String("rssi_corrected_dbm")) {
        figures.rssi_corrected_dbm = value;
    } else {
        // Takes every other key, so a new figure needs a branch of its own above.
        figures.rssi_dbm = value;
    }
}

struct RunOutput {
    // Stays -1 when the plan cannot be written or the runner times out or crashes.
    int status = -1;
    QByteArray out;
    QStringList err_lines;
};

}  // namespace

class RunnerOutputTest : public QObject {
    Q_OBJECT

    // The simulated runner on one plugged adapter with `options` and a plan of `plan_text`.
    RunOutput runSim(const QStringList& options, const QByteArray& plan_text) {
        RunOutput output;
        // Destroyed after the process object below, so the folder is removed only once the runner
        // is gone.
        QTemporaryDir dir;
        const QString plan = dir.filePath(QStringLiteral("plan.json"));
        QFile file(plan);
        if (!file.open(QIODevice::WriteOnly) || file.write(plan_text) != plan_text.size()) {
            return output;
        }
        // Closing flushes the plan to disk before the child reads it.
        file.close();
        QProcess runner;
        startHeadlessRunner(runner, dir.path(), QStringList{QStringLiteral("--sim")} << options << plan);
        if (!runner.waitForFinished(RUN_TIMEOUT_MS) || runner.exitStatus() != QProcess::NormalExit) {
            return output;
        }
        // The exit code means something only after a normal exit, which the check above has made
        // sure of.
        output.status = runner.exitCode();
        output.out = runner.readAllStandardOutput();
        output.err_lines = QString::fromLocal8Bit(runner.readAllStandardError()).split(QLatin1Char('\n'));
        return output;
    }

private slots:
    void figuresAreWrittenAtTheirPrecision_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("per_channel");
        QTest::addColumn<QByteArray>("written");
        // Percentages have up to six decimals and no trailing zeros: 3.200000000000003 rounds to
        // 3.200000 and is written 3.2.
        QTest::newRow("PER with float noise")
            << "per_percent" << 3.200000000000003 << false << QByteArray("3.2");
        QTest::newRow("PER of 37 lost in 120")
            << "per_percent" << 100.0 * 37 / 120 << false << QByteArray("30.833333");
        // 0.0000004 is less than half of the sixth decimal, so it becomes 0 and no exponent is
        // written.
        QTest::newRow("PER below the sixth decimal") << "per_percent" << 4e-7 << false << QByteArray("0");
        QTest::newRow("PER of nothing lost") << "per_percent" << 0.0 << false << QByteArray("0");
        QTest::newRow("received share, a sum's noise")
            << "received_percent" << 0.1 + 0.2 << false << QByteArray("0.3");
        QTest::newRow("received share rounds up")
            << "received_percent" << 200.0 / 3 << false << QByteArray("66.666667");
        // The share is not capped at 100.
        QTest::newRow("received share above the target")
            << "received_percent" << 100.0 * 1234 / 1000 << false << QByteArray("123.4");
        QTest::newRow("RSSI in quarter dB") << "rssi_dbm" << -52.25 << false << QByteArray("-52.25");
        // RSSI has up to two decimals: -88.126 becomes -88.13.
        QTest::newRow("RSSI with more places") << "rssi_dbm" << -88.126 << false << QByteArray("-88.13");
        QTest::newRow("RSSI whole") << "rssi_dbm" << -100.0 << false << QByteArray("-100");
        // Rounds to zero from below, where plain formatting would keep the minus sign.
        QTest::newRow("RSSI next to zero is no -0") << "rssi_dbm" << -0.001 << false << QByteArray("0");
        QTest::newRow("a channel's PER")
            << "per_percent" << 100.0 * 7 / 17 << true << QByteArray("41.176471");
        QTest::newRow("a channel's received share")
            << "received_percent" << 100.0 * 0.7 << true << QByteArray("70");
        QTest::newRow("a channel's RSSI") << "rssi_dbm" << -60.75 << true << QByteArray("-60.75");
        QTest::newRow("corrected RSSI") << "rssi_corrected_dbm" << -54.5 << false << QByteArray("-54.5");
        QTest::newRow("a channel's corrected RSSI")
            << "rssi_corrected_dbm" << -47.126 << true << QByteArray("-47.13");
    }

    // Only a calibrated station's lines name the calibration, and only a golden unit's its kind.
    void calibrationIsNamedWhereItApplies() {
        StepOutcome outcome;
        QVERIFY(writtenFigure(stepReportLine(outcome), QStringLiteral("calibration_id")).isNull());
        QVERIFY(writtenFigure(stepReportLine(outcome), QStringLiteral("run_kind")).isNull());
        // Naming a calibration must not bring in the run kind, which is checked to be still
        // absent.
        outcome.result.calibration_id = QStringLiteral("cal-1");
        QCOMPARE(writtenFigure(stepReportLine(outcome), QStringLiteral("calibration_id")),
                 QByteArray("\"cal-1\""));
        QVERIFY(writtenFigure(stepReportLine(outcome), QStringLiteral("run_kind")).isNull());
        outcome.result.run_kind = RunKind::Check;
        QCOMPARE(writtenFigure(stepReportLine(outcome), QStringLiteral("run_kind")), QByteArray("\"check\""));
    }

    void figuresAreWrittenAtTheirPrecision() {
        QFETCH(QString, key);
        QFETCH(double, value);
        QFETCH(bool, per_channel);
        QFETCH(QByteArray, written);
        StepOutcome outcome;
        if (per_channel) {
            ChannelResult channel;
            // Filled before it is appended, since the list takes a copy.
            setFigure(channel, key, value);
            outcome.result.channels << channel;
        } else {
            setFigure(outcome.result, key, value);
        }
        const QByteArray line = stepReportLine(outcome);
        QCOMPARE(writtenFigure(line, key), written);
    }

    // The fault the runner reports for a refused plan names the member as written, once.
    void planFaultsNameTheMemberAsWritten_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty name beside the root")
            << QByteArray(R"({"": [{}]})") << R"(plan.json:1: [""]: unknown field "")";
        QTest::newRow("empty name in params")
            << QByteArray("{\"steps\": [\n{\"mode\": \"bt_tx\", \"params\": {\"\": 1}}]}")
            << R"(plan.json:2: steps[0].params[""]: unknown field "" for mode bt_tx)";
        QTest::newRow("name that reads as another member's path")
            << QByteArray(R"({"steps[0]": 1, "steps": [{"mode": "bt_tx"}]})")
            << R"(plan.json:1: steps[0]: unknown field "steps[0]")";
        QTest::newRow("name given twice, once escaped")
            << QByteArray("{\"steps\": [{\"mode\": \"bt_tx\",\n \"m\\u006fde\": \"bt_rx\"}]}")
            << "plan.json:2: steps[0].mode: given twice";
    }

    void planFaultsNameTheMemberAsWritten() {
        QFETCH(QByteArray, plan);
        QFETCH(QString, error);
        const auto parsed = parseTestPlan(plan, PlanDefaults());
        // Checked first, because std::get throws when the plan was accepted.
        QVERIFY(std::holds_alternative<PlanError>(parsed));
        QVERIFY2(std::get<PlanError>(parsed).text(QStringLiteral("plan.json")).startsWith(error),
                 qPrintable(std::get<PlanError>(parsed).text(QStringLiteral("plan.json"))));
    }

    void logWireShowsTheWireAmongTheTestLog_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("wire");
        QTest::newRow("--log-wire") << "--log-wire" << true;
        QTest::newRow("--log") << "--log" << false;
    }

    void logWireShowsTheWireAmongTheTestLog() {
        QFETCH(QString, option);
        QFETCH(bool, wire);
        // The plan's 10 packets are seen below as 0A 00, low byte first, in the packet count
        // command.
        const RunOutput run =
            runSim({option}, R"({"steps": [{"mode": "bt_tx", "params": {"packets": 10}}]})");
        QCOMPARE(run.status, RUN_PASSED);
        // stdout keeps to the step's one JSON line.
        QCOMPARE(run.out.trimmed().count('\n'), 0);
        QVERIFY(!run.out.contains("->:") && !run.out.contains("<-:"));

        // A counted Bluetooth transmission: each command's log entry, its request, the reply; the
        // run ends with the event the adapter sends by itself when the packets are out.
        const QStringList expected = {
            "[Reset Command]",
            "->: 01 03 0C 00",
            "<-: 04 0E 04 01 03 0C 00",
            "[Tx Power Command]",
            "->: 01 C3 FF 01 D3",
            "<-: 04 0E 04 01 C3 FF 00",
            "[Tx Packet Count Command]",
            "->: 01 D1 FF 04 00 00 0A 00",
            "<-: 04 0E 04 01 D1 FF 00",
            "[LE Transmitter Test Command]",
            "->: 01 34 20 04 00 25 00 01",
            "<-: 04 0E 04 01 34 20 00",
            "[Wait LE Test End Command]",
            "<-: 04 0E 06 01 1F 20 00 00 00",
        };
        // The time-stamped lines without their stamps: the log's entries and the wire.
        const QRegularExpression stamped(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d [\\d:.]+\\] ?(.*)$"));
        // Stderr lines without a time stamp are passed over; from the others only the text after
        // the stamp is kept.
        QStringList seen;
        for (const QString& line : run.err_lines) {
            const QRegularExpressionMatch match = stamped.match(line);
            if (match.hasMatch()) {
                seen << match.captured(1);
            }
        }
        QStringList wanted;
        for (const QString& line : expected) {
            // With --log only the five bracketed entries of the fourteen expected lines remain.
            if (wire || line.startsWith(QLatin1Char('['))) {
                wanted << line;
            }
        }
        // Whole lists are compared, so an extra, missing or misplaced line fails.
        QCOMPARE(seen, wanted);
    }
};

RFTOOL_TEST_MAIN(RunnerOutputTest)
#include "test_runner_output.moc"
