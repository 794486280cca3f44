/*
 * Runs a test plan from the command line. The options are checked first, then the plan is parsed
 * and the report and records files are tried, and only after that is an adapter used, so a wrong
 * call ends before a unit is touched. The plan then goes to a PlanRunner, or with --parallel to a
 * Station with its own event loop; both pass each finished step to the same callback, which prints
 * progress on stderr and one JSON line on stdout. The signal handler reaches the running object
 * through two atomic pointers. At the end the report is written and the records are waited for,
 * and either can turn the status into an error.
 */
#include "runner/rftest_cli.h"

#include <unistd.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>

#include "config/config.h"
#include "headless/junit_report.h"
#include "headless/plan_runner.h"
#include "headless/step_report.h"
#include "headless/stored_plan_defaults.h"
#include "language/languge.h"
#include "records/production_settings.h"
#include "records/record_keeper.h"
#include "records/records_store.h"
#include "station/station.h"
#include "version/version.h"

namespace {

constexpr int PROGRESS_BAR_WIDTH = 30;
// How long the end of a run waits for its records: to be in the file (a busy file is retried),
// then to be on the line server (they stay in the file and follow with a later run when it is not).
constexpr int RECORDS_FORWARD_WAIT_MS = 10000;

// The parser shows this as its description in the help text. It is read with fromLatin1, so other
// characters would come out wrong. Option names, limits and exit codes are repeated here by hand
// and must be changed together with the code below.
const char* const DESCRIPTION =
    "Runs a test plan on an RF test adapter without a window.\n"
    "\n"
    "The plan is a JSON file: {\"limits\": {...}, \"steps\": [{\"name\": \"...\", \"mode\": \"bt_rx\",\n"
    "\"params\": {...}, \"duration_ms\": 2000, \"sweep\": {...}, \"limits\": {...}}, ...]}.\n"
    "Modes: bt_tx, bt_rx, bt_carrier, 24g_carrier, 24g_hop, 24g_tx, 24g_rx. Parameters take the\n"
    "values the settings file stores (list positions, counts, 0/1); those not given take the\n"
    "tool's defaults. duration_ms is how long a test that runs until stopped stays on.\n"
    "\"uses\": \"reference_tx\" names an instrument the slots of a station share: with --parallel\n"
    "such a step runs on one slot at a time, the others wait for it in the order they asked.\n"
    "Limits: per_max_percent, rssi_min_dbm, rssi_max_dbm, received_min_percent.\n"
    "\n"
    "Each step's result is printed on stdout as one line of JSON; progress goes to stderr.\n"
    "--log adds the test log there; --log-wire adds it with every request and reply on the wire,\n"
    "as the communication pane shows them: \"[time]->: 01 ...\" and \"[time]<-: 04 ...\".\n"
    "\n"
    "Every step's record is kept as the tool keeps it: in ZEL417xMouseRFTool.records.sqlite in the\n"
    "working folder (--records chooses another file, --no-records keeps none), and sent on to the\n"
    "line's PostgreSQL server when --production names the tool's production settings file with one\n"
    "set (that file also gives the limits a plan leaves out, the station name and the receiver's\n"
    "expected packets). A records file that cannot be opened ends the run before any unit is tested;\n"
    "at the end the runner waits for its records to be written and sent.\n"
    "\n"
    "--junit writes the results as JUnit XML for a CI server when the run ends, also when it is\n"
    "cut short by Ctrl+C: a test suite per unit, named by its MAC (else its adapter's path),\n"
    "with the station as its host; a test case per step, a FAIL as its failure and an ERROR as\n"
    "its error with the reason, and the figures of the step's JSON line as key=value lines in\n"
    "its system-out. An existing file is replaced only by a whole report; a file that cannot\n"
    "be written ends the run before any unit is tested.\n"
    "\n"
    "Exit status: 0 every step passed, 1 a limit failed, 2 an error (a bad plan, no adapter,\n"
    "a command without its reply, a test cut short by Ctrl+C, records or a report that could\n"
    "not be written). With --each, Ctrl+C while waiting for the next unit ends the run with\n"
    "the status of the units tested.\n"
    "\n"
    "--parallel tests every matching adapter at once, each in its own slot (a USB port of the\n"
    "station) as it is plugged, until Ctrl+C or --units; each JSON line names its slot. Slots\n"
    "learned in the production settings keep their names there; without them, or with automatic\n"
    "slots on, every port an adapter is plugged into becomes \"Slot 1\", \"Slot 2\", ... in port\n"
    "order. The exit status covers every unit.";

// The run a signal stops; read by the signal handler, hence atomic.
std::atomic<PlanRunner*> running{nullptr};
// At most one of the two pointers is set: running for a serial run, running_station for a parallel
// one. Each is set just before its run and cleared before the object is destroyed, so the handler
// never follows a dead pointer.
std::atomic<Station*> running_station{nullptr};

// Asks for a stop and returns; the run then ends by its own path, and the report and records are
// still written. While neither pointer is set, as during the writing of the report, the first
// signal only restores the default action. That is done for the arriving signal alone, so a
// SIGTERM after a Ctrl+C still comes here.
void stopOnSignal(int signal_number) {
    // A second Ctrl+C ends the program at once.
    std::signal(signal_number, SIG_DFL);
    if (PlanRunner* runner = running.load()) {
        runner->requestStop();
    }
    if (Station* station = running_station.load()) {
        station->requestStopAll();
    }
}

// Each call is one fputs, so a text handed over whole is not cut up by another thread's text. The
// flush matters for the bar, which has no line end.
void printErr(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// The test information pane as plain text.
QString plainLogText(QString html) {
    // Line breaks are turned into newlines before the tags go, or they would be removed with the
    // rest and the lines would run together.
    html.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    // Tags are removed while the escaped characters are still escaped. Decoded first, a literal
    // "&lt;ok&gt;" in the log would look like a tag and vanish.
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // The ampersand comes last so that nothing is decoded twice: "&amp;lt;" becomes "&lt;", as it
    // was written, and not "<".
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html;
}

// Progress on stderr: a bar that redraws itself on a terminal, plain lines otherwise.
class ProgressPrinter {
public:
    // No bar when the log is printed too: its lines would cut through it.
    ProgressPrinter(int steps, bool bar_allowed)
        : steps(steps), terminal(bar_allowed && isatty(STDERR_FILENO) != 0) {}

    // Erases a bar that is on the screen first, so the text starts on an empty row. The bar comes
    // back with the next started().
    void line(const QString& text) {
        clearBar();
        printErr(text + QLatin1Char('\n'));
    }
    // The step index counts from 0 and is shown from 1. A step without a name is shown by its
    // mode, a named one as its name with the mode in brackets.
    void started(int unit, int step, const PlanStep& plan_step) {
        const QString what = QStringLiteral("unit %1, step %2/%3: %4")
                                 .arg(unit)
                                 .arg(step + 1)
                                 .arg(steps)
                                 .arg(plan_step.name.isEmpty() ? plan_step.mode
                                                               : plan_step.name + QStringLiteral(" (") +
                                                                     plan_step.mode + QLatin1Char(')'));
        if (!terminal) {
            line(what);
            return;
        }
        // The bar shows the steps already finished, not the one starting. For the second step of
        // four, step is 1, and 30 * 1 / 4 gives 7 marks and 23 dots; the first step shows an empty
        // bar. The division needs a plan with at least one step, which a started step implies.
        const int done = PROGRESS_BAR_WIDTH * step / steps;
        bar = QStringLiteral("[%1%2] %3")
                  .arg(QString(done, QLatin1Char('#')), QString(PROGRESS_BAR_WIDTH - done, QLatin1Char('.')),
                       what);
        // Returns to the start of the row, erases it and writes the bar without a newline, so the
        // next bar overwrites this one in place.
        printErr(QStringLiteral("\r\x1b[K") + bar);
    }
    // The last arg call fills three places at once: %4 the verdict, %5 the reason and %6 the slot,
    // which stands at the front of the line. Being filled together, a percent sign and digit
    // inside a reason are not taken for another place. Reason and slot drop out with their
    // brackets when empty.
    void finished(const StepOutcome& outcome) {
        const TestResult& r = outcome.result;
        line(QStringLiteral("%6unit %1, step %2/%3: %4%5")
                 .arg(outcome.unit)
                 .arg(outcome.step + 1)
                 .arg(steps)
                 .arg(verdictName(r.verdict),
                      r.reason.isEmpty() ? QString() : QStringLiteral(" (") + r.reason + ')',
                      r.slot.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(r.slot)));
    }

private:
    // A non-empty bar text means that a bar is on the screen. Without a terminal it stays empty,
    // so no escape codes reach a file or pipe.
    void clearBar() {
        if (terminal && !bar.isEmpty()) {
            printErr(QStringLiteral("\r\x1b[K"));
            bar.clear();
        }
    }

    // Steps of the plan for one unit, not for the whole run.
    int steps;
    bool terminal;
    QString bar;
};

// Reads an id as hexadecimal, so "10" gives 16. An option left out gives the fallback unchecked.
// The flag is only ever cleared, so one flag serves several calls and is checked once after them.
// "1FFFF" is 131071, above 65535, and clears it; the value returned then must not be used.
int hexOption(const QCommandLineParser& parser, const char* name, int fallback, bool& ok) {
    const QString text = parser.value(QLatin1String(name));
    if (text.isEmpty()) {
        return fallback;
    }
    bool parsed = false;
    const int value = text.toInt(&parsed, 16);
    if (!parsed || value < 0 || value > 0xFFFF) {
        ok = false;
    }
    return value;
}

// Every matching adapter at once, each in its slot as it is plugged, until a stop or `options.units`
// units; the worst status of the units tested.
int runStation(const TestPlan& plan, const RunnerOptions& options, const SlotLayout& layout,
               const GoldenSettings& golden,
               const std::function<TestLog::Sink(const QString& prefix)>& log_sink, ProgressPrinter& progress,
               const std::function<void(const StepOutcome&)>& report_step,
               const std::function<void(const QString&)>& report_error) {
    Station::Setup setup;
    setup.plan = plan;
    setup.options = options;
    setup.layout = layout;
    setup.golden = golden;
    // Every slot gets its own sink, with the slot's name in front of each entry, such as "[Slot 1]
    // ", because the logs of several units mix on stderr.
    setup.log_sink = [&](int, const QString& name) { return log_sink(QStringLiteral("[%1] ").arg(name)); };
    Station station(setup);
    const auto slot_text = [&](int slot, const QString& text) {
        return QStringLiteral("[%1] %2").arg(station.status(slot).name, text);
    };
    QEventLoop loop;
    int status = RUN_PASSED;
    // Called after each unit and whenever the station reports idle. With --units 3 the loop ends
    // once three units were started and none is still running; with no limit, units is 0 and only
    // a stop request ends it. The busy check keeps a unit under test from being cut off by the
    // limit.
    const auto end_if_done = [&] {
        const bool all_started = options.units > 0 && station.unitsStarted() >= options.units;
        if (!station.busy() && (all_started || station.stopAllRequested())) {
            loop.quit();
        }
    };
    QObject::connect(&station, &Station::progress,
                     [&](int slot, const QString& text) { progress.line(slot_text(slot, text)); });
    QObject::connect(&station, &Station::runError,
                     [&](int slot, const QString& reason) { report_error(slot_text(slot, reason)); });
    QObject::connect(&station, &Station::stepFinished,
                     [&](int, const StepOutcome& outcome) { report_step(outcome); });
    // Keeps the worst status by taking the larger one, which relies on the order of the codes: 0
    // passed, 1 a limit failed, 2 an error. The status is updated before the loop may be told to
    // quit, so the last unit counts too.
    QObject::connect(&station, &Station::unitFinished, [&](int, int, int unit_status) {
        status = std::max(status, unit_status);
        end_if_done();
    });
    // A stop can come while no unit is under test, and then no finished unit is there to trigger
    // the check.
    QObject::connect(&station, &Station::idle, end_if_done);
    station.setUnitLimit(options.units);
    station.setAllAutomatic(true);
    progress.line(QStringLiteral("Testing every adapter as it is plugged (%1); stop with Ctrl+C.")
                      .arg(options.adapter.text()));
    // Set before begin(), so that a Ctrl+C during the first unit already reaches the station, and
    // cleared after the loop, before the station is destroyed on return.
    running_station = &station;
    station.begin();
    loop.exec();
    running_station = nullptr;
    return status;
}

}  // namespace

// Returns the exit status instead of ending the program. Up to the installing of the signal
// handlers every refusal goes through fail() and gives RUN_ERROR; later problems are reported and
// change the status, but the remaining work at the end is still done.
int runRftestCli(const QStringList& arguments, const RftestCliExtras& extras) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(DESCRIPTION));
    const QCommandLineOption help_option = parser.addHelpOption();
    const QCommandLineOption version_option = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("plan"), QStringLiteral("The test plan (JSON)."));
    parser.addOptions({
        {QStringLiteral("vid"), QStringLiteral("Vendor id of the adapter, hex (default: the settings')."),
         QStringLiteral("hex")},
        {QStringLiteral("pid"), QStringLiteral("Product id of the adapter, hex (default: the settings')."),
         QStringLiteral("hex")},
        {QStringLiteral("filter"),
         QStringLiteral("Interface filter, a part of the path or identity (default: the settings')."),
         QStringLiteral("text")},
        {QStringLiteral("path"), QStringLiteral("Test only the adapter with this device path."),
         QStringLiteral("path")},
        {QStringLiteral("each"), QStringLiteral("Test every adapter as it is plugged, until Ctrl+C.")},
        {QStringLiteral("parallel"),
         QStringLiteral("Test every adapter at once, each in its own slot as it is plugged, until Ctrl+C.")},
        {QStringLiteral("units"), QStringLiteral("With --each or --parallel: stop after this many units."),
         QStringLiteral("n")},
        {QStringLiteral("station"),
         QStringLiteral(
             "Station name of the records (default: the production settings', else the host name)."),
         QStringLiteral("name")},
        {QStringLiteral("production"),
         QStringLiteral(
             "Take the limits, station, records file and line server from this production settings "
             "file of the tool."),
         QStringLiteral("file")},
        {QStringLiteral("records"),
         QStringLiteral("Keep the records in this file (default: ZEL417xMouseRFTool.records.sqlite in the "
                        "working folder, or the production settings')."),
         QStringLiteral("file")},
        {QStringLiteral("no-records"), QStringLiteral("Keep no records.")},
        {QStringLiteral("junit"),
         QStringLiteral("After the run, write the results to this file as JUnit XML: a test suite per "
                        "unit, a test case per step."),
         QStringLiteral("file")},
        {QStringLiteral("settings"),
         QStringLiteral("Take the parameters a plan leaves out from this settings file of the tool."),
         QStringLiteral("file")},
        {QStringLiteral("language"), QStringLiteral("Language of the test log: en or cn (default: en)."),
         QStringLiteral("en|cn"), QStringLiteral("en")},
        {QStringLiteral("log"), QStringLiteral("Print the test log on stderr.")},
        {QStringLiteral("log-wire"),
         QStringLiteral("Print the test log on stderr with the communication lines: each request (->:) "
                        "and reply (<-:) in hex with its time stamp.")},
    });
    // The caller's own options must be known before parsing, or the parser would refuse them.
    // Their values are applied much later, after the plan and the files have passed their checks.
    if (extras.add_options) {
        extras.add_options(parser);
    }
    // For refusals before the run only: it writes straight to stderr, as there is no progress
    // printer yet whose bar would have to be cleared.
    const auto fail = [](const QString& text) {
        printErr(text + QLatin1Char('\n'));
        return RUN_ERROR;
    };
    // parse() neither prints nor exits, unlike process(). That is why errors, --help and --version
    // are handled by hand here, and the caller gets a status in each case.
    if (!parser.parse(arguments)) {
        return fail(parser.errorText() + QStringLiteral("\nSee --help."));
    }
    // Help and version come before the check for the plan, so that they work without one.
    if (parser.isSet(help_option)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return RUN_PASSED;
    }
    if (parser.isSet(version_option)) {
        std::fputs(
            (QCoreApplication::applicationName() + QLatin1Char(' ') + Version().calcVersionStr() + '\n')
                .toLocal8Bit()
                .constData(),
            stdout);
        return RUN_PASSED;
    }
    if (parser.positionalArguments().size() != 1) {
        return fail(QStringLiteral("One test plan file is needed.\nSee --help."));
    }

    // The tool's defaults, or the settings file named; never the working folder's by chance.
    FaceConfig::resetToDefaults();
    // Has to happen before the adapter ids, the filter and the plan defaults are read, as those
    // fall back on these settings.
    if (parser.isSet(QStringLiteral("settings")) &&
        !FaceConfig().loadConfig(parser.value(QStringLiteral("settings")))) {
        return fail(QStringLiteral("Cannot read the settings file %1.")
                        .arg(parser.value(QStringLiteral("settings"))));
    }
    const QString language = parser.value(QStringLiteral("language"));
    if (language != QLatin1String("en") && language != QLatin1String("cn")) {
        return fail(QStringLiteral("--language takes en or cn."));
    }

    RunnerOptions options;
    options.language = language == QLatin1String("en") ? LGM_EN : LGM_CN;
    bool ids_ok = true;
    // The order is the option, then the loaded setting, then 0 when the setting has no value.
    options.adapter.vid =
        hexOption(parser, "vid", FaceConfig().getIntCfg(FACE_I_USB_VID).value_or(0), ids_ok);
    options.adapter.pid =
        hexOption(parser, "pid", FaceConfig().getIntCfg(FACE_I_USB_PID).value_or(0), ids_ok);
    if (!ids_ok) {
        return fail(QStringLiteral("--vid and --pid take a hexadecimal id from 0 to FFFF."));
    }
    // Whether the option was given decides, not its text, so a filter on the command line always
    // replaces the one from the settings.
    options.adapter.filter = parser.isSet(QStringLiteral("filter"))
                                 ? parser.value(QStringLiteral("filter"))
                                 : FaceConfig().getStrCfg(FACE_S_USB_FILTER).value_or(QString());
    options.adapter.path = parser.value(QStringLiteral("path")).toLocal8Bit();
    options.each = parser.isSet(QStringLiteral("each"));
    const bool parallel = parser.isSet(QStringLiteral("parallel"));
    // A parallel run takes every matching adapter as it comes, which contradicts both a single
    // device path and the one-after-another run of --each.
    if (parallel && (options.each || !options.adapter.path.isEmpty())) {
        return fail(QStringLiteral("--parallel excludes --each and --path."));
    }
    // Refuses "0", text that is not a number, and a count without --each or --parallel, where it
    // would have no meaning. Without the option, units keeps its default.
    if (parser.isSet(QStringLiteral("units"))) {
        bool ok = false;
        options.units = parser.value(QStringLiteral("units")).toInt(&ok);
        if (!ok || options.units < 1 || !(options.each || parallel)) {
            return fail(QStringLiteral("--units takes a count of 1 or more, with --each or --parallel."));
        }
    }
    // The window's defaults, or the production settings file named.
    ProductionSettings production;
    if (parser.isSet(QStringLiteral("production"))) {
        const QString production_path = parser.value(QStringLiteral("production"));
        // Checked here because load() returns settings and no sign of failure. A mistyped name
        // must not lead to a run with other limits than the ones asked for.
        const QFileInfo production_file(production_path);
        if (!production_file.isFile() || !production_file.isReadable()) {
            return fail(QStringLiteral("Cannot read the production settings file %1.").arg(production_path));
        }
        production = ProductionSettings::load(production_path);
    }
    // Command-line values are laid over the loaded file, so this must follow load() and come
    // before stationName(), which works out the name that goes into the records.
    if (parser.isSet(QStringLiteral("station"))) {
        production.station = parser.value(QStringLiteral("station"));
    }
    options.station = production.stationName();
    const bool keep_records = !parser.isSet(QStringLiteral("no-records"));
    // Checked before the path is taken over, since a records file named together with --no-records
    // would otherwise be ignored without a word.
    if (!keep_records && parser.isSet(QStringLiteral("records"))) {
        return fail(QStringLiteral("--records and --no-records exclude each other."));
    }
    // Replaces the path only. A line server from the production settings stays in force, and the
    // records go from the chosen file to it.
    if (parser.isSet(QStringLiteral("records"))) {
        production.store.sqlite_path = parser.value(QStringLiteral("records"));
    }
    options.tool_version = Version().calcVersionStr();

    const QString plan_path = parser.positionalArguments().constFirst();
    QFile plan_file(plan_path);
    if (!plan_file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("%1: %2").arg(plan_path, plan_file.errorString()));
    }
    // The read below is capped at the same number of bytes. Without this check a larger file would
    // be cut there and parsed as a broken plan, with a misleading message. A file of exactly the
    // limit is accepted.
    if (plan_file.size() > PLAN_FILE_MAX_BYTES) {
        return fail(QStringLiteral("%1: larger than %2 bytes: not a test plan.")
                        .arg(plan_path)
                        .arg(PLAN_FILE_MAX_BYTES));
    }
    // The result holds either the plan or an error, which is given the file name for its message.
    // What the plan leaves out is filled from the loaded settings and the production settings, so
    // both must be final by now.
    auto parsed = parseTestPlan(plan_file.read(PLAN_FILE_MAX_BYTES), storedPlanDefaults(production));
    if (const PlanError* error = std::get_if<PlanError>(&parsed)) {
        return fail(error->text(plan_path));
    }
    TestPlan plan = std::get<TestPlan>(std::move(parsed));
    // Before the records file is made and any adapter is looked for: no unit is tested for a
    // report that cannot be kept.
    std::optional<JunitReport> junit;
    if (parser.isSet(QStringLiteral("junit"))) {
        junit.emplace(parser.value(QStringLiteral("junit")));
        QString error;
        // Only tries whether the file can be written; the report itself is written after the run.
        if (!junit->checkWritable(&error)) {
            return fail(QStringLiteral("Cannot write the JUnit report %1: %2.\nNo unit was tested.")
                            .arg(junit->filePath(), error));
        }
    }
    // Before any adapter is looked for: no unit is tested without its record.
    RecordKeeper keeper;
    if (keep_records) {
        QString error;
        // The keeper is declared in this function, before the runner, so it outlives the run that
        // uses it through options.records. With --no-records it is never opened, and both waits at
        // the end are skipped.
        if (!keeper.open(production.store, &error)) {
            return fail(QStringLiteral("Cannot keep the records: %1.\nNo unit was tested; --records chooses "
                                       "another file, --no-records runs without records.")
                            .arg(error));
        }
        options.records = &keeper;
    }
    if (extras.apply_options) {
        extras.apply_options(parser);
    }

    // --log-wire includes the ordinary log, so giving it alone is enough.
    const bool print_wire = parser.isSet(QStringLiteral("log-wire"));
    const bool print_log = print_wire || parser.isSet(QStringLiteral("log"));
    // Slots print at once: their lines say whose they are, and no bar is drawn through them.
    ProgressPrinter progress(plan.steps.size(), !print_log && !parallel);
    const auto log_sink = [print_log, print_wire](const QString& prefix) -> TestLog::Sink {
        // Without a log option the run gets an empty sink rather than one that throws each entry
        // away.
        if (!print_log) {
            return nullptr;
        }
        // Entries come from the engines' workers too; the printer is called from there. Each entry
        // is one write, so the lines of the two panes keep the order they were made in.
        return [print_wire, prefix](LogPane pane, const QString& html, bool) {
            // Entries of the test information pane are always printed, those of the other pane
            // only with --log-wire. An entry without text would print just an empty line and is
            // left out.
            if ((pane == LogPane::TestInfo || print_wire) && !html.isEmpty()) {
                printErr(prefix + plainLogText(html) + QLatin1Char('\n'));
            }
        };
    };
    // Shared by serial and parallel runs. Progress goes first, which clears the bar, so that on a
    // terminal the JSON line does not land behind it. The flush hands each result to a program
    // reading the pipe when the step ends, not when the buffer is full.
    const auto report_step = [&](const StepOutcome& outcome) {
        progress.finished(outcome);
        if (junit) {
            junit->add(outcome);
        }
        const QByteArray line = stepReportLine(outcome) + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fflush(stdout);
    };
    // Puts the reason for a failed run into the JUnit report and prints nothing itself; without
    // --junit it does nothing.
    const auto report_error = [&](const QString& reason) {
        if (junit) {
            junit->addRunError(reason);
        }
    };
    // Installed only now: during the checks above a Ctrl+C ends the program at once, which loses
    // nothing, as no unit has been tested.
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    int status = RUN_PASSED;
    if (parallel) {
        status = runStation(plan, options, production.slot_layout, production.golden, log_sink, progress,
                            report_step, report_error);
    } else {
        PlanRunner runner(plan, options, log_sink(QString()));
        QObject::connect(&runner, &PlanRunner::progress, [&](const QString& text) { progress.line(text); });
        // The runner gives the index of the step, counted from 0, which is looked up in the plan
        // for its name and mode.
        QObject::connect(&runner, &PlanRunner::stepStarted,
                         [&](int unit, int step) { progress.started(unit, step, plan.steps[step]); });
        QObject::connect(&runner, &PlanRunner::stepFinished, report_step);
        QObject::connect(&runner, &PlanRunner::runError, report_error);
        // Set before run() and cleared right after it, while the runner still exists, since it is
        // destroyed at the end of this block.
        running = &runner;
        status = runner.run();
        running = nullptr;
    }
    // What was tested, also when the run was cut short.
    if (QString error; junit && !junit->write(&error)) {
        // A missing report is an error even when every step passed: a CI server would otherwise
        // see a good status without results. It also replaces the status of a failed limit.
        progress.line(QStringLiteral("Cannot write the JUnit report %1: %2.").arg(junit->filePath(), error));
        status = RUN_ERROR;
    }
    // The results are already printed, but a record may still be queued. Records that do not reach
    // the file in time make the run an error, because leaving now could lose them.
    if (keeper.isOpen() && !keeper.waitWritten(RECORD_WRITE_WAIT_MS)) {
        progress.line(QStringLiteral("%1 record(s) could not be written to %2; they may be lost.")
                          .arg(keeper.store().pendingCount())
                          .arg(production.store.sqlite_path));
        status = RUN_ERROR;
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // The records are safe in the file now: a Ctrl+C here only gives up the wait for the server.
    if (keeper.isOpen() && production.store.server.enabled && !keeper.waitIdle(RECORDS_FORWARD_WAIT_MS)) {
        const ServerOptions& server = production.store.server;
        progress.line(QStringLiteral("%1 record(s) are not on the line server %2:%3 yet: they are kept in %4 "
                                     "and sent by the next run or the tool with this server set.")
                          .arg(keeper.store().unsentCount())
                          .arg(server.host)
                          .arg(server.port)
                          .arg(production.store.sqlite_path));
    }
    return status;
}
