/*
 * Starts the headless runner as a separate process in simulation and checks the JUnit report it
 * writes. The report is judged twice: xmllint validates it against the schema, and readJunit turns
 * it into plain structs for the tests to compare. In the stopped run, the expected reasons and
 * figures come from the JSON lines the runner prints on standard output, so report and output must
 * agree. Messages on standard error show how far a run got. Each test works in its own temporary
 * folder, which also lets it check which files are left behind.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "headless/plan_runner.h"
#include "runner_process.h"
#include "test_main.h"

namespace {

// Limit for each single wait, not for a whole test.
constexpr int RUN_TIMEOUT_MS = 60000;
// Name expected for the report's single suite, and so for the suite of each case in it.
const QString SIM_MAC = QStringLiteral("11 22 33 44 55 66");
// A station name the XML must escape.
const QString STATION = QStringLiteral("line <3> & \"QA\"");

// A counted transmission that passes, a receiver that fails its 1 % PER limit (the simulated
// reference transmitter loses 3 %), a carrier that is on until the run is stopped (its ERROR)
// and a step the stop keeps from running. The first name has what XML must escape and a control
// character XML cannot carry at all.
const QByteArray PLAN = R"({"steps": [
    {"name": "tx <&\u0022]]> \u0001", "mode": "bt_tx", "params": {"packets": 10, "phy": 1}},
    {"name": "rx", "mode": "bt_rx", "params": {"expected_packets": 1000}, "duration_ms": 300,
     "limits": {"per_max_percent": 1}},
    {"name": "carrier", "mode": "bt_carrier", "duration_ms": 600000},
    {"name": "never", "mode": "24g_carrier"}]})";

// A short write counts as a failure too. The file is closed on return, so the text is on disk
// before a runner is started on it.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// One testcase element, joined with what its child elements say and with the name of the suite it
// was found in.
struct JunitCase {
    QString suite;
    QString name;
    QString classname;
    QString outcome;  // "failure", "error" or empty for a pass
    QString message;
    QString type;
    QMap<QString, QString> out;  // system-out's key=value lines
};

// An empty error means that the file was read to its end as well-formed XML; otherwise the lists
// may hold just the part before the fault.
struct JunitFile {
    QMap<QString, QString> totals;  // the root's attributes
    QVector<QMap<QString, QString>> suites;
    QVector<JunitCase> cases;
    QString error;
};

// Copies names and values into strings, because the reader's own references don't outlive its next
// step.
QMap<QString, QString> attributesOf(const QXmlStreamReader& xml) {
    QMap<QString, QString> map;
    for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        map.insert(attribute.name().toString(), attribute.value().toString());
    }
    return map;
}

// Reads the report in one forward pass. Child elements carry no reference to their parent, so each
// one is credited to the case opened last, and each case to the suite opened last.
JunitFile readJunit(const QString& path) {
    JunitFile file;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        file.error = in.errorString();
        return file;
    }
    QXmlStreamReader xml(&in);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        // Refers to the reader's buffer, so it is compared and copied before anything more is
        // read.
        const QStringRef element = xml.name();
        if (element == QLatin1String("testsuites")) {
            file.totals = attributesOf(xml);
        } else if (element == QLatin1String("testsuite")) {
            file.suites << attributesOf(xml);
        } else if (element == QLatin1String("testcase")) {
            const QMap<QString, QString> a = attributesOf(xml);
            file.cases << JunitCase{file.suites.isEmpty() ? QString() : file.suites.last().value("name"),
                                    a.value("name"),
                                    a.value("classname"),
                                    {},
                                    {},
                                    {},
                                    {}};
        } else if ((element == QLatin1String("failure") || element == QLatin1String("error")) &&
                   !file.cases.isEmpty()) {
            // The element's own name becomes the outcome, so a case without such a child keeps the
            // empty outcome that stands for a pass.
            file.cases.last().outcome = element.toString();
            file.cases.last().message = xml.attributes().value("message").toString();
            file.cases.last().type = xml.attributes().value("type").toString();
        } else if (element == QLatin1String("system-out") && !file.cases.isEmpty()) {
            // readElementText moves the reader to the closing tag and resolves the escapes. The
            // value runs from the first equals sign to the end of the line, so "a=b=c" gives the
            // key "a" and the value "b=c".
            for (const QString& line : xml.readElementText().split('\n', Qt::SkipEmptyParts)) {
                file.cases.last().out.insert(line.section('=', 0, 0), line.section('=', 1));
            }
        }
    }
    // atEnd() is also true after a parse error, so a cut-off or malformed report ends the loop
    // normally and is noticed only here.
    if (xml.hasError()) {
        file.error = xml.errorString();
    }
    return file;
}

// Needs the xmllint program. If it can't be started the result is false, so the test fails instead
// of skipping the schema check.
bool validatesAsJunit(const QString& report) {
    QProcess lint;
    lint.start("xmllint", {"--noout", "--schema", JUNIT_XSD_PATH, report});
    if (!lint.waitForStarted(RUN_TIMEOUT_MS)) {
        qWarning("xmllint (libxml2-utils) is needed");
        return false;
    }
    // xmllint exits with 0 when the report fits the schema; its own messages are passed on
    // otherwise.
    if (!lint.waitForFinished(RUN_TIMEOUT_MS) || lint.exitCode() != 0) {
        qWarning("%s", lint.readAllStandardError().constData());
        return false;
    }
    return true;
}

}  // namespace

class RunnerJunitTest : public QObject {
    Q_OBJECT

private slots:
    // A run stopped in its third step: the report holds the three steps it tested, with their
    // verdicts, reasons and the figures of their JSON lines, and it validates as JUnit XML.
    void aStoppedRunReportsItsStepsAsJunit() {
        QTemporaryDir dir;
        const QString plan = dir.filePath("plan.json");
        QVERIFY(writeFile(plan, PLAN));
        const QString report = dir.filePath("report.xml");
        QProcess runner;
        startHeadlessRunner(runner, dir.path(),
                            {"--sim", "--no-records", "--station", STATION, "--junit", report, plan});
        QVERIFY(runner.waitForStarted(RUN_TIMEOUT_MS));
        QByteArray err;
        // The macro evaluates this again and again, and each read empties the pipe, so the pieces
        // are collected in err. A message that arrives in two parts is still found.
        QTRY_VERIFY_WITH_TIMEOUT((err += runner.readAllStandardError()).contains("step 3/4: carrier"),
                                 RUN_TIMEOUT_MS);
        // The carrier step is planned for 600000 ms, ten minutes, so it is certainly still on when
        // the stop arrives.
        runner.terminate();
        QVERIFY(runner.waitForFinished(RUN_TIMEOUT_MS));
        // On Unix a process killed by the signal would be reported as crashed; a normal exit shows
        // that the runner handled the stop and ended by itself.
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner.exitCode(), RUN_ERROR);

        QVERIFY(validatesAsJunit(report));

        const JunitFile junit = readJunit(report);
        QVERIFY2(junit.error.isEmpty(), qPrintable(junit.error));
        // Three of the plan's four steps were started. The receiver is the one failure, the
        // stopped carrier the one error, and the step after it is not counted.
        QCOMPARE(junit.totals.value("tests"), QStringLiteral("3"));
        QCOMPARE(junit.totals.value("failures"), QStringLiteral("1"));
        QCOMPARE(junit.totals.value("errors"), QStringLiteral("1"));
        QCOMPARE(junit.suites.size(), 1);
        QCOMPARE(junit.suites[0].value("name"), SIM_MAC);
        QCOMPARE(junit.suites[0].value("hostname"), STATION);
        QCOMPARE(junit.suites[0].value("tests"), QStringLiteral("3"));

        // The runner prints one line per tested step. Without trimming, the newline at the end
        // would give a fourth, empty piece.
        const QList<QByteArray> lines = runner.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        // An empty reason_has is contained in any text, so it sets no condition on the passing
        // step.
        struct Expected {
            const char* name;
            const char* mode;
            const char* outcome;
            const char* reason_has;
        };
        const Expected expected[] = {
            {"tx <&\"]]> \uFFFD", "bt_tx", "", ""},
            {"rx", "bt_rx", "failure", "PER"},
            {"carrier", "bt_carrier", "error", "Stopped"},
        };
        QCOMPARE(junit.cases.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const JunitCase& c = junit.cases[i];
            const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
            QCOMPARE(c.suite, SIM_MAC);
            QCOMPARE(c.name, QString::fromUtf8(expected[i].name));
            QCOMPARE(c.classname, QStringLiteral("zel417x-rftest.") + expected[i].mode);
            QCOMPARE(c.outcome, QString::fromLatin1(expected[i].outcome));
            // A passing step has no message in the report and must have no reason in its line, so
            // both sides are empty.
            QCOMPARE(c.message, line.value("reason").toString());
            QVERIFY2(c.message.contains(expected[i].reason_has), qPrintable(c.message));
            // The type repeats the line's verdict, but a pass has no child element to carry it.
            QCOMPARE(c.type, c.outcome.isEmpty() ? QString() : line.value("verdict").toString());
            // Every figure the step's line carries, written as the line writes it.
            for (const char* key : {"received", "expected", "per_percent", "received_percent", "rssi_dbm"}) {
                // Takes the figure as text, up to the next comma or brace. Parsed as a number, 3.0
                // and 3 would be equal, and a difference in how they are written would go
                // unnoticed.
                const QRegularExpression figure(QStringLiteral("\"%1\":([^,}]*)").arg(key));
                const QRegularExpressionMatch match = figure.match(QString::fromUtf8(lines[i]));
                // Works both ways: a figure that the line lacks must be missing from system-out as
                // well.
                QCOMPARE(c.out.value(key), match.hasMatch() ? match.captured(1) : QString());
            }
            QCOMPARE(c.out.value("verdict"), line.value("verdict").toString());
        }
        // The receiver's figures are there to be compared at all.
        QVERIFY(!junit.cases[1].out.value("per_percent").isEmpty());
        // Without this, a receiver that reported no figures would pass the loop above, since empty
        // equals empty.
        QVERIFY(!junit.cases[1].out.value("rssi_dbm").isEmpty());
        // Written whole: nothing left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"plan.json", "report.xml"}));
    }

    // A run that tested no unit at all still reports its error, so a CI server reading only the
    // report does not see an empty success.
    void aRunWithoutAdapterReportsItsError() {
        QTemporaryDir dir;
        const QString plan = dir.filePath("plan.json");
        QVERIFY(writeFile(plan, R"({"steps": [{"mode": "bt_tx", "params": {"packets": 10}}]})"));
        const QString report = dir.filePath("report.xml");
        QProcess runner;
        // The path names a device that doesn't exist, so no unit is found even in simulation.
        startHeadlessRunner(
            runner, dir.path(),
            {"--sim", "--no-records", "--path", "/dev/no-such-adapter", "--junit", report, plan});
        QVERIFY(runner.waitForFinished(RUN_TIMEOUT_MS));
        QCOMPARE(runner.exitCode(), RUN_ERROR);
        QVERIFY(validatesAsJunit(report));
        const JunitFile junit = readJunit(report);
        QVERIFY2(junit.error.isEmpty(), qPrintable(junit.error));
        // No step ran, yet the report counts one test: a case made for the run itself to carry the
        // error.
        QCOMPARE(junit.totals.value("tests"), QStringLiteral("1"));
        QCOMPARE(junit.totals.value("errors"), QStringLiteral("1"));
        QCOMPARE(junit.cases.size(), 1);
        // The class name ends in "run" where the case of a step has the step's mode, such as
        // bt_tx.
        QCOMPARE(junit.cases[0].classname, QStringLiteral("zel417x-rftest.run"));
        QCOMPARE(junit.cases[0].outcome, QStringLiteral("error"));
        QVERIFY2(junit.cases[0].message.startsWith("No adapter found"), qPrintable(junit.cases[0].message));
    }

    void anUnwritableReportTestsNoUnit_data() {
        QTest::addColumn<QString>("report");  // relative to the working folder
        QTest::newRow("folder missing") << "missing/report.xml";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("under a file") << "plan.json/report.xml";
    }

    void anUnwritableReportTestsNoUnit() {
        QFETCH(QString, report);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("plan.json"),
                          R"({"steps": [{"mode": "bt_tx", "params": {"packets": 10}}]})"));
        // Makes the target for the row that names a folder; the other rows ignore it.
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QProcess runner;
        // Leaves out --no-records, unlike the other tests, so that the missing records file
        // further down proves that the run stopped early.
        startHeadlessRunner(runner, dir.path(), {"--sim", "--junit", report, dir.filePath("plan.json")});
        QVERIFY(runner.waitForFinished(RUN_TIMEOUT_MS));
        const QString err = QString::fromLocal8Bit(runner.readAllStandardError());
        QCOMPARE(runner.exitCode(), RUN_ERROR);
        // The message must quote the path as it was given, not made absolute.
        QVERIFY2(
            err.contains("Cannot write the JUnit report " + report) && err.contains("No unit was tested"),
            qPrintable(err));
        // Progress messages have the form "step 3/4: carrier", so this text would appear as soon
        // as the first step began.
        QVERIFY(!err.contains("step 1/"));
        QVERIFY(runner.readAllStandardOutput().isEmpty());
        // Not even the records file was made.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"plan.json"});
        // The folder must still be empty, so a temporary file left in it by the attempt to write
        // would be noticed.
        QCOMPARE(QDir(dir.filePath("folder")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }
};

RFTOOL_TEST_MAIN(RunnerJunitTest)
#include "test_runner_junit.moc"
