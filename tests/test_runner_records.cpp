/*
 * Checks that a headless run's results end up where they belong: once in the records file, before
 * the step is reported, then on the PostgreSQL line server and in the window's results tab. Some
 * tests start the runner as a child through runSim and afterwards open the same file themselves;
 * others call runRftestCli, PlanRunner or RecordKeeper in this process, where the simulated bench
 * can be asked what happened. The step ids tie the two sides together: runSim collects them from
 * the JSON lines, and the tests look for the same ids among the stored records. The bench is one
 * instance for the whole process, so init empties it before each slot.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <thread>

#include "headless/plan_runner.h"
#include "runner/rftest_cli.h"
#include "headless/test_plan.h"
#include "page_fixture.h"
#include "postgres_server.h"
#include "records/production_settings.h"
#include "records/record_keeper.h"
#include "records/records_store.h"
#include "records/results_model.h"
#include "records/results_view.h"
#include "records/store_schema.h"
#include "rf_test/records_ctrl.h"
#include "runner_process.h"
#include "test_main.h"

namespace {

// Covers a whole child run, with the sending of its records or the attempt to reach a server that
// is down.
constexpr int RUN_TIMEOUT_MS = 60000;
constexpr int IDLE_TIMEOUT_MS = 15000;
const QString SIM_MAC = QStringLiteral("11 22 33 44 55 66");

// A counted transmission that passes and a receiver that passes the default PER limit (the
// simulated reference transmitter loses 3 %) but not a limit of 1 %.
const QByteArray PLAN = R"({"steps": [
    {"name": "tx", "mode": "bt_tx", "params": {"packets": 10, "phy": 1}},
    {"name": "rx", "mode": "bt_rx", "params": {"expected_packets": 1000}, "duration_ms": 300}]})";

// Makes no folders, and counts a short write as a failure. The file is closed on return, so its
// text is on disk before a runner is started on it.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

struct RunnerRun {
    // Stays -1 when the plan could not be written or the runner did not end normally; err then
    // holds the reason given by runSim instead of the runner's stderr.
    int status = -1;
    QVector<QJsonObject> steps;  // the JSON line of each step
    QString err;

    // Keeps the order of the steps, which everyStepIsRecordedOnce needs to tell which step an id
    // belongs to. A line without an id gives an empty string, so the comparison with the file
    // fails.
    QStringList ids() const {
        QStringList list;
        for (const QJsonObject& step : steps) {
            list << step.value(QStringLiteral("id")).toString();
        }
        return list;
    }
};

// The simulated runner on one plugged adapter, in `work_dir`, with `arguments` and PLAN.
RunnerRun runSim(const QString& work_dir, const QStringList& arguments) {
    RunnerRun run;
    const QString plan = QDir(work_dir).filePath(QStringLiteral("plan.json"));
    if (!writeFile(plan, PLAN)) {
        run.err = QStringLiteral("cannot write ") + plan;
        return run;
    }
    QProcess runner;
    // The plan goes last, after the switches and their values. Relative paths among them, such as
    // prod.ini, are meant from work_dir.
    startHeadlessRunner(runner, work_dir, QStringList{QStringLiteral("--sim")} << arguments << plan);
    if (!runner.waitForFinished(RUN_TIMEOUT_MS) || runner.exitStatus() != QProcess::NormalExit) {
        run.err = QStringLiteral("the runner did not end");
        return run;
    }
    run.status = runner.exitCode();
    run.err = QString::fromLocal8Bit(runner.readAllStandardError());
    // The output ends in a line feed, so the split leaves an empty last piece, which is skipped. A
    // line that is not JSON still adds an empty object, so stray output shows up in the number of
    // steps.
    for (const QByteArray& line : runner.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty()) {
            run.steps << QJsonDocument::fromJson(line).object();
        }
    }
    return run;
}

// Opens a records file without a line server. Returns null on failure, with the reason in the test
// log, so callers check the pointer before use.
std::unique_ptr<RecordsStore> openStore(const QString& path) {
    auto store = std::make_unique<RecordsStore>();
    QString error;
    if (!store->open(StoreOptions{path, {}}, &error)) {
        qWarning().noquote() << error;
        return nullptr;
    }
    return store;
}

// The production settings file the window saves, with the records file and optionally a server.
bool writeProduction(const QString& path, const QString& records, const QString& station, double per_max,
                     const ServerOptions& server = {}) {
    ProductionSettings settings;
    settings.store.sqlite_path = records;
    settings.store.server = server;
    settings.station = station;
    // Applies where the plan sets no limit, as with PLAN's receiver. The simulated loss of 3 %
    // fails a limit of 1.0 and passes one of 30.8.
    settings.limits.bt_rx_per_max_percent = per_max;
    return settings.save(path);
}

}  // namespace

class RunnerRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // An adapter left by an earlier slot could otherwise be picked by a runner started in this
    // process.
    void init() { sim::Bench::instance().unplugAll(); }

    // Run twice on the same unit: every step's record is in the file once, as its line reports
    // it, and a unit's retest number counts the records kept before.
    void everyStepIsRecordedOnce_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("records");  // relative to the working folder; empty: none
        QTest::addColumn<QString>("station");  // empty: the host name
        QTest::addColumn<QStringList>("verdicts");
        QTest::newRow("the window's file in the working folder")
            << QStringList{"--station", "line-3"} << "ZEL417xMouseRFTool.records.sqlite"
            << "line-3" << QStringList{"PASS", "PASS"};
        // The test does not make the folder sub, so the runner has to.
        QTest::newRow("--records") << QStringList{"--records", "sub/runs.sqlite"} << "sub/runs.sqlite"
                                   << "" << QStringList{"PASS", "PASS"};
        // Its file, station and limits; the plan leaves the receiver's limit out.
        QTest::newRow("--production") << QStringList{"--production", "prod.ini"} << "prod/records.sqlite"
                                      << "from-settings" << QStringList{"PASS", "FAIL"};
        // The command line decides the station only; the file and the 1 % limit still come from
        // the settings, so the receiver fails here too.
        QTest::newRow("--station over --production")
            << QStringList{"--production", "prod.ini", "--station", "given"} << "prod/records.sqlite"
            << "given" << QStringList{"PASS", "FAIL"};
        QTest::newRow("--no-records") << QStringList{"--no-records"} << ""
                                      << "" << QStringList{"PASS", "PASS"};
    }

    void everyStepIsRecordedOnce() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, records);
        QFETCH(QString, station);
        QFETCH(QStringList, verdicts);
        QTemporaryDir dir;
        // Written for every row, so the rows without --production also show that the file changes
        // nothing unless it is named.
        QVERIFY(writeProduction(dir.filePath("prod.ini"), "prod/records.sqlite", "from-settings", 1.0));
        const QString want_station = station.isEmpty() ? QSysInfo::machineHostName() : station;

        QStringList ids;
        // The second run finds the first one's file in place and has to add to it, which makes
        // four records in all.
        for (int run_no = 0; run_no < 2; ++run_no) {
            const RunnerRun run = runSim(dir.path(), arguments);
            // A single FAIL among the steps makes the whole run end as failed.
            QVERIFY2(run.status == (verdicts.contains("FAIL") ? RUN_FAILED : RUN_PASSED),
                     qPrintable(run.err));
            QCOMPARE(run.steps.size(), verdicts.size());
            for (int i = 0; i < run.steps.size(); ++i) {
                QCOMPARE(run.steps[i].value("verdict").toString(), verdicts[i]);
                QCOMPARE(run.steps[i].value("station").toString(), want_station);
            }
            ids << run.ids();
        }
        if (records.isEmpty()) {
            // The list covers the top folder only, so the next check, that no folder was made
            // either, rules out a records file further down.
            QCOMPARE(QDir(dir.path()).entryList({"*.sqlite"}, QDir::Files), QStringList());
            QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
            return;
        }
        auto store = openStore(dir.filePath(records));
        QVERIFY(store);
        const QVector<TestResult> stored = store->query(RecordFilter());
        QStringList stored_ids;
        for (const TestResult& record : stored) {
            stored_ids << record.id;
            // ids is still in running order with two steps to a run, so the index tells the step:
            // index 3 is the second run's receiver, as 3 % 2 is 1. An id that was never reported
            // gives -1.
            const int step = ids.indexOf(record.id);
            QVERIFY2(step >= 0, qPrintable(record.id));
            QCOMPARE(verdictName(record.verdict), verdicts[step % verdicts.size()]);
            QCOMPARE(record.station, want_station);
            QCOMPARE(record.mac, SIM_MAC);
            QCOMPARE(record.mode, QString(step % 2 == 0 ? "bt_tx" : "bt_rx"));
            QVERIFY(!record.automatic);
        }
        stored_ids.sort();
        // Sorted only here, because the loop above relies on the running order. Equal sorted lists
        // mean that no record is missing, doubled or foreign.
        ids.sort();
        QCOMPARE(stored_ids, ids);

        // The next automatic test of this unit in the window is its fourth retest.
        store.reset();
        RecordKeeper keeper;
        QVERIFY(keeper.open(StoreOptions{dir.filePath(records), {}}, nullptr));
        // A stored record serves as the pattern for a new one; its id is cleared so that it does
        // not pass for the record already in the file.
        TestResult unit = stored.first();
        unit.id.clear();
        unit.automatic = true;
        unit.mac = SIM_MAC.toLower();
        // Retest numbers start at 0, so with four records before it this one gets 4, although
        // those four were not automatic. A missing number turns into -1 and fails the comparison.
        QCOMPARE(keeper.keep(unit).retest.value_or(-1), 4);
    }

    // A records file that cannot be opened: the run ends with an error before any adapter is
    // opened, and the file is left as it was.
    void anUnopenableRecordsFileTestsNoUnit_data() {
        QTest::addColumn<QString>("records");
        QTest::addColumn<QByteArray>("content");  // written at `records`; null: a folder there
        QTest::newRow("a folder") << "records.sqlite" << QByteArray();
        QTest::newRow("not a records database") << "records.sqlite" << QByteArray("line,verdict\n1,PASS\n");
        // plan.json is a regular file, so no folder can be made below that name.
        QTest::newRow("a folder that cannot be made") << "plan.json/records.sqlite" << QByteArray();
    }

    void anUnopenableRecordsFileTestsNoUnit() {
        QFETCH(QString, records);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString plan = dir.filePath("plan.json");
        QVERIFY(writeFile(plan, PLAN));
        const QString path = dir.filePath(records);
        if (content.isNull()) {
            // Makes a folder at the very path where the records file should go. The row below
            // plan.json needs no preparation, since the plan file is already in the way.
            QVERIFY(records.startsWith("plan.json/") || QDir().mkpath(path));
        } else {
            QVERIFY(writeFile(path, content));
        }
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-a";
        // The reference transmitter the simulated runner's bench gives its adapter.
        auto adapter =
            sim::Bench::instance().plug(info, [](sim::Adapter& plugged) { plugged.setLossRate(0.03, 1000); });
        // From here on only the runner's own attempts to open the adapter are counted.
        sim::Bench::instance().clearOpenAttempts();
        // Called in this process, not as a child, so that the bench and the adapter can be asked
        // afterwards whether they were touched.
        QCOMPARE(runRftestCli({"zel417x-rftest", "--records", path, plan}), RUN_ERROR);
        QVERIFY(sim::Bench::instance().openAttempts().empty());
        QVERIFY(adapter->requests().empty());
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
        // --no-records tests the unit.
        QCOMPARE(runRftestCli({"zel417x-rftest", "--no-records", plan}), RUN_PASSED);
        // Shows that the empty list above meant an untouched adapter, not requests that go
        // uncounted.
        QVERIFY(!adapter->requests().empty());
    }

    // A step's outcome is reported only once its record is in the file: a verdict on stdout is a
    // record kept.
    void aStepIsReportedOnceItsRecordIsInTheFile() {
        QTemporaryDir dir;
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-kept";
        auto adapter = sim::Bench::instance().plug(info);
        // Declared before the runner, which holds a pointer to it through its options, and so
        // destroyed after it.
        RecordKeeper keeper;
        const QString file = dir.filePath(QStringLiteral("records.sqlite"));
        QVERIFY(keeper.open(StoreOptions{file, {}}, nullptr));
        auto plan = parseTestPlan(PLAN, PlanDefaults());
        QVERIFY(std::holds_alternative<TestPlan>(plan));
        RunnerOptions options;
        options.adapter = AdapterChoice{0x046D, 0xC077, QStringLiteral("&MI_02"), QByteArray()};
        options.records = &keeper;
        PlanRunner runner(std::get<TestPlan>(plan), options);
        QList<int> in_file_when_reported;
        // With both objects in one thread the slot is called directly, so the file is read while
        // the signal is still being emitted. A queued call would come later and prove nothing
        // about the order.
        connect(&runner, &PlanRunner::stepFinished, this, [&](const StepOutcome& outcome) {
            // Read through a connection of its own, as another program would.
            const QString name = QStringLiteral("reader");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(file);
                QSqlQuery query(db);
                const bool read =
                    db.open() && query.prepare(QStringLiteral("SELECT COUNT(*) FROM records WHERE id = ?"));
                query.addBindValue(outcome.result.id);
                // Tells a failed read, -1, from a record that is not there yet, 0.
                in_file_when_reported << (read && query.exec() && query.next() ? query.value(0).toInt() : -1);
            }
            // db and query have ended with the block above; a connection removed while in use
            // draws a warning and leaves its queries broken. The name must be free again for the
            // next step.
            QSqlDatabase::removeDatabase(name);
        });
        // No reference transmitter here: the receiver's verdict may be a FAIL, never an ERROR.
        QVERIFY(runner.run() != RUN_ERROR);
        // One entry for each of PLAN's two steps, and each found exactly one record with its id.
        QCOMPARE(in_file_when_reported, (QList<int>{1, 1}));
    }

    // Runs of one unit finished on many threads at once each get their own retest number.
    void retestNumbersAreUniqueAcrossThreads() {
        QTemporaryDir dir;
        RecordKeeper keeper;
        QVERIFY(keeper.open(StoreOptions{dir.filePath("records.sqlite"), {}}, nullptr));
        constexpr int THREADS = 8;
        constexpr int PER_THREAD = 5;
        // Each thread appends to a list of its own, and the outer vector is not resized while they
        // run, so the lists need no lock.
        std::vector<std::vector<int>> numbers(THREADS);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            // t is taken by value because the loop changes it while the threads run; the keeper
            // and the lists outlive the joins below.
            threads.emplace_back([&keeper, &numbers, t] {
                for (int i = 0; i < PER_THREAD; ++i) {
                    TestResult record;
                    record.automatic = true;
                    record.mac = SIM_MAC;
                    record.start_utc = QDateTime::currentDateTimeUtc();
                    int seen = -1;
                    const KeptRecord kept =
                        keeper.keep(record, [&seen](const TestResult&, int retest) { seen = retest; });
                    // The number reaches the caller twice, through the callback and in the return
                    // value. If they differ -2 is stored, and if neither came -1; both lie outside
                    // the wanted numbers.
                    numbers[t].push_back(kept.retest.value_or(-1) == seen ? seen : -2);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::vector<int> all;
        for (const std::vector<int>& list : numbers) {
            all.insert(all.end(), list.begin(), list.end());
        }
        std::sort(all.begin(), all.end());
        // Eight threads with five runs each must give 0 to 39. The sorted list equals this one
        // only if there is neither a gap nor a repeat.
        std::vector<int> want(THREADS * PER_THREAD);
        for (int i = 0; i < int(want.size()); ++i) {
            want[i] = i;
        }
        QCOMPARE(all, want);
        // A hand run has no retest number and is not announced.
        TestResult hand;
        hand.mac = SIM_MAC;
        bool announced = false;
        QVERIFY(!keeper.keep(hand, [&](const TestResult&, int) { announced = true; }).retest.has_value());
        QVERIFY(!announced);
        QVERIFY(keeper.waitIdle(IDLE_TIMEOUT_MS));
        // The 40 automatic records and the hand run make 41: a run without a retest number still
        // counts as a record of the unit.
        QCOMPARE(keeper.store().countForMac(SIM_MAC), THREADS * PER_THREAD + 1);
    }

    // A runner's records reach the line server once, before it exits; with the server down they
    // stay in the file, the runner says so, and the next run sends them.
    void recordsReachTheLineServer() {
        // Skips only where the programs are allowed to be missing; elsewhere the test goes on, so
        // that their lack is not hidden.
        if (PostgresServer::binDir().isEmpty() && PostgresServer::mayBeAbsent()) {
            QSKIP("PostgreSQL server programs are not installed");
        }
        PostgresServer pg;
        QString error;
        QVERIFY2(pg.start(&error), qPrintable(error));
        QTemporaryDir dir;
        QVERIFY(writeProduction(dir.filePath("prod.ini"), "records.sqlite", "line-1", 30.8,
                                ServerOptions{true, pg.host(), pg.port(), pg.database(), pg.user()}));
        const QStringList arguments{"--production", "prod.ini"};
        // Opens a new connection on each call, since the server is stopped and started in between.
        // A failure comes back as the only entry of the list, so the comparison that follows shows
        // its text.
        const auto serverIds = [&pg] {
            records_schema::Connection db;
            QString db_error;
            QStringList ids;
            if (!db.openServer(pg.host(), pg.port(), pg.database(), pg.user(), 5, &db_error)) {
                return QStringList{db_error};
            }
            QSqlQuery q(db.database());
            if (!q.exec("SELECT id FROM production_records")) {
                return QStringList{"no table"};
            }
            while (q.next()) {
                ids << q.value(0).toString();
            }
            ids.sort();
            return ids;
        };

        RunnerRun first = runSim(dir.path(), arguments);
        QVERIFY2(first.status == RUN_PASSED, qPrintable(first.err));
        // The runner's complaint about unsent records contains these words, as the offline run
        // below shows, so their absence means that none was reported.
        QVERIFY2(!first.err.contains("line server"), qPrintable(first.err));
        QStringList sent = first.ids();
        sent.sort();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(serverIds(), sent);

        QVERIFY2(pg.stop(&error), qPrintable(error));
        const RunnerRun offline = runSim(dir.path(), arguments);
        // An unreachable server does not change the result of the run.
        QVERIFY2(offline.status == RUN_PASSED, qPrintable(offline.err));
        // Only the offline run's own two records are counted, since the first run's were already
        // delivered.
        QVERIFY2(offline.err.contains("2 record(s) are not on the line server"), qPrintable(offline.err));
        {
            // The block closes the store before the next runner opens the same file.
            auto store = openStore(dir.filePath("records.sqlite"));
            QVERIFY(store);
            QCOMPARE(store->query(RecordFilter()).size(), 4);
        }

        // prod.ini is not written again, so the server has to come back at the same host and port.
        QVERIFY2(pg.start(&error), qPrintable(error));
        const RunnerRun next = runSim(dir.path(), arguments);
        QVERIFY2(next.status == RUN_PASSED, qPrintable(next.err));
        QVERIFY2(!next.err.contains("line server"), qPrintable(next.err));
        sent << offline.ids() << next.ids();
        sent.sort();
        // Two records from each of three runs. Had the server stored a resent record a second
        // time, its list would be longer.
        QCOMPARE(sent.size(), 6);
        QCOMPARE(serverIds(), sent);
    }

    // The window in the runner's working folder lists the runner's records in its results tab.
    void theResultsTabListsTheRunnersRecords() {
        // The window's default records path is relative, so the runner has to work in this
        // process's current folder. Records listed from an earlier run would make the comparison
        // fail.
        const RunnerRun run = runSim(QDir::currentPath(), {});
        QVERIFY2(run.status == RUN_PASSED, qPrintable(run.err));
        // Built only after the run, so the page opens a file that already holds the records.
        PageFixture fx;
        RecordsCtrl& records_ctrl = *fx.page->records_ctrl;
        QCOMPARE(QFileInfo(records_ctrl.store().path()).absoluteFilePath(),
                 QDir::current().absoluteFilePath(ProductionSettings().store.sqlite_path));
        fx.page->rfLogTabWidget->setCurrentIndex(2);
        QVERIFY(records_ctrl.resultsView());
        // Keeps the event loop going until the rows are there, as they may arrive some time after
        // the tab is shown.
        QTRY_COMPARE(records_ctrl.resultsView()->model().rowCount(), run.steps.size());
        QStringList listed;
        for (const TestResult& record : records_ctrl.resultsView()->model().records()) {
            listed << record.id;
        }
        QStringList ids = run.ids();
        listed.sort();
        ids.sort();
        QCOMPARE(listed, ids);
    }
};

RFTOOL_TEST_MAIN(RunnerRecordsTest)
#include "test_runner_records.moc"
