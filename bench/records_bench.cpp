// Records store costs: the median time to make one record durable in the local file (WAL with
// synchronous FULL, which the store uses, beside NORMAL for comparison), and with 100,000 records
// in the file the time to open the store, to run filtered queries, and to open the results tab
// and change its filter and sort its rows. Run by hand (offscreen unless a display is chosen):
//   bin/records_bench [folder for the database files, default: a temporary folder]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "event_loop_wait.h"
#include "records/records_store.h"
#include "records/results_model.h"
#include "records/results_view.h"
#include "records/store_schema.h"
#include "test_main.h"

namespace {

// With 300 samples median() takes the element at index 150, the upper of the two middle values;
// QUERY_SAMPLES is odd, so there it is the true middle.
constexpr int WRITE_SAMPLES = 300;
constexpr int BIG_FILE_RECORDS = 100000;
constexpr int QUERY_SAMPLES = 7;
constexpr int REFRESH_TIMEOUT_MS = 60000;

// The record follows from n alone, so the same n gives the same MAC in any run and a later lookup
// can rebuild it. n = 77777 is 0x012FD1 and gives A4:C1:38:01:2F:D1. MACs stay distinct while n is
// below 2^24.
TestResult makeRecord(int n) {
    static const char* const modes[] = {TestModeId::BT_TX, TestModeId::BT_RX, TestModeId::BT_CARRIER,
                                        TestModeId::RF24G_TX, TestModeId::RF24G_RX};
    TestResult r;
    r.id = QStringLiteral("bench-%1").arg(n);
    // Starts are 20 s apart, so a day holds 4320 records and the 100000 of the big file run from 1
    // January to 24 January 03:33 UTC. The filters in main() rely on this span. The LL suffix
    // keeps the product in 64 bits.
    r.start_utc = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(20LL * n);
    r.duration_ms = 1500;
    r.station = QStringLiteral("line-1");
    r.tool_version = QStringLiteral("0.0.7");
    r.firmware_version = QStringLiteral("1.2");
    r.mac = QStringLiteral("A4:C1:38:%1:%2:%3")
                .arg((n >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                .arg((n >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                .arg(n & 0xff, 2, 16, QLatin1Char('0'))
                .toUpper();
    // The divisor must equal the length of modes, or the index leaves the array or skips an entry.
    r.mode = QString::fromLatin1(modes[n % 5]);
    r.automatic = true;
    r.parameters = {{QStringLiteral("Channel"), QString::number(n % 40)},
                    {QStringLiteral("PHY"), QStringLiteral("LE 1M")},
                    {QStringLiteral("Packets"), QStringLiteral("1500")}};
    r.received = 1490;
    r.expected = 1500;
    r.per_percent = 0.67;
    r.rssi_dbm = -55;
    // One record in 50 fails, which makes 2000 of 100000. As 50 is a multiple of 5, every failing
    // record has the first mode, BT_TX.
    r.verdict = n % 50 == 0 ? Verdict::Fail : Verdict::Pass;
    return r;
}

// Takes a copy, so the caller's samples keep their order. The list must not be empty, since the
// middle element is read without a check.
double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The flush makes a figure appear as soon as it is known, even when the output goes to a pipe; the
// steps between two lines can take long.
void print(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// One record per transaction on a connection of our own, as the store's writer does.
double rawWriteMedianMs(const QString& path, const QString& synchronous) {
    records_schema::Connection db;
    QString error;
    if (!db.openLocal(path, false, &error) || !records_schema::prepareLocal(db, &error) ||
        !db.exec(QStringLiteral("PRAGMA synchronous=") + synchronous, &error)) {
        print(QStringLiteral("cannot open %1: %2").arg(path, error));
        return -1;
    }
    std::vector<double> samples;
    for (int n = 0; n < WRITE_SAMPLES; ++n) {
        QElapsedTimer timer;
        timer.start();
        // IMMEDIATE takes the write lock here instead of at the insert. The sample covers the
        // whole path: lock, prepare, bind, insert and commit.
        db.exec(QStringLiteral("BEGIN IMMEDIATE"), nullptr);
        {
            // The inner block destroys the query before COMMIT, so its statement is finished by
            // the time the transaction ends.
            QSqlQuery insert(db.database());
            // The 18 placeholders must match the number of names from columnList() and the order
            // in which bindLocal() binds; the same holds for the insert in fillBigFile().
            insert.prepare(
                QStringLiteral("INSERT INTO records (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                               "?, ?, ?, ?, ?)")
                    .arg(records_schema::columnList()));
            records_schema::bindLocal(insert, makeRecord(n));
            insert.exec();
        }
        // The two levels part here: in WAL mode FULL syncs the log at each commit, while NORMAL
        // leaves the sync to checkpoints.
        db.exec(QStringLiteral("COMMIT"), nullptr);
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(samples);
}

// add() until the store's thread committed it, in ms.
double commitMs(RecordsStore& store, const TestResult& record) {
    QElapsedTimer timer;
    timer.start();
    // Callers add one record and wait before the next, so a sample never covers several records
    // sharing a commit.
    store.add(record);
    store.waitIdle(10000);
    return timer.nsecsElapsed() / 1e6;
}

bool openStore(RecordsStore& store, const QString& path) {
    QString error;
    if (!store.open(StoreOptions{path, {}}, &error)) {
        print(error);
        return false;
    }
    return true;
}

// One store serves all the samples, so the cost of opening it stays out of the figure.
double storeWriteMedianMs(const QString& path) {
    RecordsStore store;
    if (!openStore(store, path)) {
        return -1;
    }
    std::vector<double> samples;
    for (int n = 0; n < WRITE_SAMPLES; ++n) {
        samples.push_back(commitMs(store, makeRecord(n)));
    }
    return median(samples);
}

// The first record of a store opened a moment before (the tool opens it at start, the first
// unit comes later): its verdict waits for this commit.
double firstWriteMedianMs(const QString& folder) {
    constexpr int FRESH_STORES = 21;
    constexpr int SETTLE_MS = 100;
    std::vector<double> samples;
    for (int n = 0; n < FRESH_STORES; ++n) {
        RecordsStore store;
        // A new file per pass makes each sample a store's first write; with one shared store only
        // the first pass would count.
        if (!openStore(store, folder + QStringLiteral("/first-%1.sqlite").arg(n))) {
            return -1;
        }
        // Lets the work that follows opening settle. The pause is not measured, because commitMs()
        // starts its own timer.
        QThread::msleep(SETTLE_MS);
        samples.push_back(commitMs(store, makeRecord(n)));
    }
    return median(samples);
}

bool fillBigFile(const QString& path) {
    records_schema::Connection db;
    QString error;
    if (!db.openLocal(path, false, &error) || !records_schema::prepareLocal(db, &error)) {
        print(error);
        return false;
    }
    // One transaction around all the inserts means one commit instead of 100000, and the statement
    // is prepared once and bound again for each record.
    db.exec(QStringLiteral("BEGIN"), nullptr);
    QSqlQuery insert(db.database());
    insert.prepare(
        QStringLiteral("INSERT INTO records (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?)")
            .arg(records_schema::columnList()));
    for (int n = 0; n < BIG_FILE_RECORDS; ++n) {
        records_schema::bindLocal(insert, makeRecord(n));
        insert.exec();
    }
    // Resets the statement so that it is no longer active when the transaction commits.
    insert.finish();
    return db.exec(QStringLiteral("COMMIT"), &error);
}

}  // namespace

// Milliseconds from `start` until the view's next refresh has shown its rows.
double untilRefreshed(ResultsView& view, const std::function<void()>& start) {
    bool done = false;
    // Connected before start() runs, so a refresh signalled from within that call is caught too.
    // The lambda refers to the local done, hence the disconnect before returning.
    const auto connection = QObject::connect(&view, &ResultsView::refreshed, [&] { done = true; });
    QElapsedTimer timer;
    timer.start();
    start();
    // waitFor() runs the event loop, which lets queued signals reach the view. After a time-out
    // the result is the time waited, a little over 60000 ms.
    waitFor([&] { return done; }, REFRESH_TIMEOUT_MS);
    QObject::disconnect(connection);
    return timer.nsecsElapsed() / 1e6;
}

// The results tab on the big file: built and shown with every record in range, then the verdict
// filter switched between all and FAIL.
void benchResultsTab(RecordsStore& store) {
    std::vector<double> open_ms;
    std::vector<double> filter_ms;
    std::vector<double> sort_ms;
    int rows = 0;
    for (int i = 0; i < QUERY_SAMPLES; ++i) {
        std::unique_ptr<ResultsView> view;
        QElapsedTimer timer;
        timer.start();
        // The view is new in each pass, and the old one is destroyed at the end of the loop body,
        // outside the timed parts.
        view = std::make_unique<ResultsView>(store);
        view->resize(1200, 600);
        view->show();
        const double built = timer.nsecsElapsed() / 1e6;
        // The opening figure is a sum: building and showing the widget, then an explicit refresh
        // until its rows are there.
        open_ms.push_back(built + untilRefreshed(*view, [&] { view->refresh(); }));
        rows = view->model().rowCount();
        // Found by object name, which must match the one set in the view: findChild() returns null
        // for an unknown name, and the result is used unchecked.
        auto* verdicts = view->findChild<QComboBox*>(QStringLiteral("verdictCombo"));
        // Both directions go into one list of 14 samples, and median() takes the eighth smallest.
        // If one direction is clearly slower, the figure is the fastest of its seven samples.
        filter_ms.push_back(untilRefreshed(*view, [&] { verdicts->setCurrentIndex(2); }));
        filter_ms.push_back(untilRefreshed(*view, [&] { verdicts->setCurrentIndex(0); }));
        auto* table = view->findChild<QTableView*>(QStringLiteral("resultsTable"));
        QElapsedTimer sort_timer;
        sort_timer.start();
        // The filter is back at its first entry by now, so the sort works on the unfiltered rows.
        // The processEvents() call brings pending repaints into the time.
        table->sortByColumn(ResultsModel::COL_MAC, Qt::AscendingOrder);
        QCoreApplication::processEvents();
        sort_ms.push_back(sort_timer.nsecsElapsed() / 1e6);
    }
    print(QStringLiteral("%1 records: open the results tab (%2 rows shown) median %3 ms")
              .arg(BIG_FILE_RECORDS)
              .arg(rows)
              .arg(median(open_ms), 0, 'f', 1));
    print(QStringLiteral("%1 records: change the verdict filter median %2 ms")
              .arg(BIG_FILE_RECORDS)
              .arg(median(filter_ms), 0, 'f', 1));
    print(QStringLiteral("%1 records: sort the rows shown by MAC median %2 ms")
              .arg(BIG_FILE_RECORDS)
              .arg(median(sort_ms), 0, 'f', 1));
}

int main(int argc, char** argv) {
    // Must come before QApplication is built, as its constructor picks the platform plugin. A
    // value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const auto work_dir = rftest::startInFreshWorkDir(app);
    // Declared before the stores, so it is destroyed after them and the folder is removed once
    // their files are closed. Files in a folder given as argument remain.
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    print(QStringLiteral("records_bench, files in %1").arg(folder));

    print(
        QStringLiteral("write one record, WAL synchronous=FULL:   median %1 ms (%2 records)")
            .arg(rawWriteMedianMs(folder + QStringLiteral("/full.sqlite"), QStringLiteral("FULL")), 0, 'f', 3)
            .arg(WRITE_SAMPLES));
    print(QStringLiteral("write one record, WAL synchronous=NORMAL: median %1 ms")
              .arg(rawWriteMedianMs(folder + QStringLiteral("/normal.sqlite"), QStringLiteral("NORMAL")), 0,
                   'f', 3));
    print(QStringLiteral("add() until committed by the store (FULL): median %1 ms")
              .arg(storeWriteMedianMs(folder + QStringLiteral("/store.sqlite")), 0, 'f', 3));
    print(QStringLiteral("record durable, the first after the store opened: median %1 ms")
              .arg(firstWriteMedianMs(folder), 0, 'f', 3));

    const QString big = folder + QStringLiteral("/big.sqlite");
    if (!fillBigFile(big))
        return 1;
    struct Case {
        const char* name;
        RecordFilter filter;
    };
    RecordFilter fails;
    fails.verdict = Verdict::Fail;
    RecordFilter mac_part;
    // Fits the MACs of n = 0x12000 to 0x12FFF, which are 4096 records, all within the big file.
    mac_part.mac_text = QStringLiteral("38:01:2");
    RecordFilter one_day;
    // 5 January starts at n = 17280. Of that day's 4320 records every fifth is BT_RX, which leaves
    // 864.
    one_day.from_utc = QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC);
    one_day.to_utc = one_day.from_utc.addDays(1);
    one_day.mode = TestModeId::BT_RX;
    RecordFilter week;
    week.from_utc = QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC);
    week.to_utc = week.from_utc.addDays(7);
    RecordFilter newest;
    newest.limit = ResultsView::TABLE_ROW_LIMIT;
    // The cases hold copies of the filters, so a filter must be complete before this line.
    const std::vector<Case> cases = {{"newest of the results table", newest},
                                     {"FAIL verdicts", fails},
                                     {"MAC part", mac_part},
                                     {"one day, one mode", one_day},
                                     {"one week", week},
                                     {"no filter (every record)", RecordFilter{}}};

    std::vector<double> open_ms;
    for (int i = 0; i < QUERY_SAMPLES; ++i) {
        QElapsedTimer timer;
        timer.start();
        RecordsStore store;
        QString error;
        if (!store.open(StoreOptions{big, {}}, &error)) {
            print(error);
            return 1;
        }
        // Read before the store goes out of scope, so closing is not counted, and the next pass
        // opens a closed store again.
        open_ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    print(QStringLiteral("%1 records: open the store median %2 ms")
              .arg(BIG_FILE_RECORDS)
              .arg(median(open_ms), 0, 'f', 2));
    RecordsStore store;
    QString error;
    store.open(StoreOptions{big, {}}, &error);
    for (const Case& c : cases) {
        std::vector<double> samples;
        int rows = 0;
        for (int i = 0; i < QUERY_SAMPLES; ++i) {
            QElapsedTimer timer;
            timer.start();
            // The time includes building the full list of results, so cases with many rows also
            // show the cost of reading them.
            rows = store.query(c.filter).size();
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        print(QStringLiteral("%1 records: query %2 -> %3 rows, median %4 ms")
                  .arg(BIG_FILE_RECORDS)
                  .arg(QString::fromLatin1(c.name))
                  .arg(rows)
                  .arg(median(samples), 0, 'f', 2));
    }
    for (const Case& c : cases) {
        std::vector<double> samples;
        for (int i = 0; i < QUERY_SAMPLES; ++i) {
            QElapsedTimer timer;
            timer.start();
            store.summarize(c.filter);
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        print(QStringLiteral("%1 records: summary of %2, median %3 ms")
                  .arg(BIG_FILE_RECORDS)
                  .arg(QString::fromLatin1(c.name))
                  .arg(median(samples), 0, 'f', 2));
    }
    std::vector<double> count_ms;
    for (int i = 0; i < QUERY_SAMPLES; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Record 77777 exists in the big file and its MAC occurs there once.
        store.countForMac(makeRecord(77777).mac);
        count_ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    print(QStringLiteral("%1 records: countForMac median %2 ms")
              .arg(BIG_FILE_RECORDS)
              .arg(median(count_ms), 0, 'f', 2));
    benchResultsTab(store);
    return 0;
}
