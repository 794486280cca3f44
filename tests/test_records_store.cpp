/*
 * Runs RecordsStore against a real SQLite file and, where one can be had, a real PostgreSQL
 * server. The builders at the top make records with known values, the compare helpers check them
 * field by field, and the test class opens stores in a temporary directory that is new for each
 * test. A typical test queues records with add(), blocks in waitIdle() until the writer has caught
 * up, and then reads back through the store's queries or through a separate Connection that sees
 * the raw tables. Faults are real ones: a second connection holds the write lock, the server is
 * stopped, or a constraint refuses a row. Server tests share one server process and must pass
 * REQUIRE_SERVER() before touching it, since that starts it and drops the tables of the test
 * before.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <thread>

#include "postgres_server.h"
#include "records/record_summary.h"
#include "records/records_store.h"
#include "records/store_schema.h"
#include "test_main.h"

using records_schema::Connection;

// QTest carries data columns as QVariant, so addColumn and QFETCH in the filter test need this
// type registered.
Q_DECLARE_METATYPE(RecordFilter)

namespace {

// An upper bound for a slow machine, not a pause. The one test that expects waitIdle() to give up
// passes its own short time instead.
constexpr int IDLE_TIMEOUT_MS = 30000;

// Fixed, so that times and their order are the same in every run. Record n starts n minutes later,
// which is why filter bounds are written as BASE_UTC.addSecs(60 * n).
const QDateTime BASE_UTC = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// Derives everything that varies from n: makeRecord(41) is "rec-000041", starts at 08:41, lasts
// 1541 ms and has Channel "1" (41 % 40). Equal n therefore means an equal id, which the duplicate
// tests use. The number sits in the id from index 4 on, and tests read it back from there. The
// measurements stay unset.
TestResult makeRecord(int n, const QString& mac = QStringLiteral("A4:C1:38:00:00:01"),
                      Verdict verdict = Verdict::Pass, const QString& mode = TestModeId::BT_TX) {
    TestResult r;
    r.id = QStringLiteral("rec-%1").arg(n, 6, 10, QLatin1Char('0'));
    r.start_utc = BASE_UTC.addSecs(60 * n);
    r.duration_ms = 1500 + n;
    r.station = QStringLiteral("line-1");
    r.tool_version = QStringLiteral("0.0.7");
    r.firmware_version = QStringLiteral("1.2");
    r.mac = mac;
    r.mode = mode;
    r.parameters = {{QStringLiteral("Channel"), QString::number(n % 40)}};
    r.verdict = verdict;
    return r;
}

// "?, ?, ..." for each column of `columns`.
QString placeholders(const QString& columns) {
    QStringList marks;
    // Runs up to and including the comma count, as a list has one more entry than commas: "a, b,
    // c" gives two commas and three marks. This holds only while no column expression contains a
    // comma itself.
    for (int i = 0; i <= columns.count(QLatin1Char(',')); ++i) {
        marks << QStringLiteral("?");
    }
    return marks.join(QStringLiteral(", "));
}

// Every field in the store's two shapes: all set (unicode, quotes, order-sensitive parameters)
// and all optional values absent.
TestResult fullRecord() {
    TestResult r = makeRecord(1);
    r.id = QStringLiteral("8d6f2b1e-5b7c-4a57-9c2e-0f1e2d3c4b5a");
    // The odd 123 ms show whether a store or a server column cuts times to whole seconds. At 14:05
    // this record is also later than those of makeRecord() with small n, so it comes first in a
    // newest-first list.
    r.start_utc = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 123), Qt::UTC);
    r.duration_ms = 12345;
    r.station = QStringLiteral("工位 3 – Ünïcode 'quoted' \"x\"");
    // Ends in a backslash and the letter n, not in a line break, so any unescaping on the way
    // would change the text.
    r.firmware_version = QStringLiteral("固件 v2\\n");
    r.paired_mac = QStringLiteral("a4:c1:38:ff:ee:dd");
    r.slot = QStringLiteral("Fixture 2 – Ü");
    r.mode = TestModeId::BT_RX;
    r.automatic = true;
    // "PHY" occurs twice and the names are not in sorted order, so keeping the parameters in a map
    // keyed by name would lose one entry and reorder the rest.
    r.parameters = {{QStringLiteral("信道"), QStringLiteral("19")},
                    {QStringLiteral("PHY"), QStringLiteral("LE 2M")},
                    {QStringLiteral("Channel"), QStringLiteral("0")},
                    {QStringLiteral("PHY"), QStringLiteral("again, same name")}};
    r.received = 1487;
    r.expected = 1500;
    // Needs the full precision of a double; passing through a float column or shortened text would
    // show in the comparison.
    r.per_percent = 0.8666666666666667;
    r.received_percent = 99.13333333333334;
    // A quarter-dB reading must come back as read, locally and from the server.
    r.rssi_dbm = -57.25;
    r.verdict = Verdict::Fail;
    r.reason = QStringLiteral("PER 0.87 % > 0.5 % – 失败");
    return r;
}

// Sets only id, start, mode and verdict and leaves the rest as TestResult's defaults. It starts at
// BASE_UTC itself, so next to the other builders' records it is the oldest and comes last in a
// query.
TestResult bareRecord() {
    TestResult r;
    r.id = QStringLiteral("bare");
    r.start_utc = BASE_UTC;
    r.mode = TestModeId::RF24G_CARRIER;
    r.verdict = Verdict::Error;
    return r;
}

// A sweep over three channels, not in channel order: every value; none but a NaN (which is stored
// as no value); a reason holding U+0000.
TestResult sweepRecord() {
    // Starts at 08:07. The channels use 2402 + 2 * channel MHz, for example 2402 + 2 * 19 = 2440,
    // and the tests that break or check single rows refer to these frequencies.
    TestResult r = makeRecord(7);
    r.id = QStringLiteral("sweep-1");
    r.mode = TestModeId::BT_RX;
    r.verdict = Verdict::Fail;
    ChannelResult all;
    all.channel = 39;
    all.freq_mhz = 2480;
    all.received = 1500;
    all.expected = 1500;
    // A measured zero, which must come back as 0.0 and not as an absent value.
    all.per_percent = 0.0;
    all.received_percent = 100.0;
    all.rssi_dbm = -48;
    all.verdict = Verdict::Pass;
    ChannelResult none;
    none.channel = 0;
    none.freq_mhz = 2402;
    // The optional is set here, but to NaN, so it is the storage that has to turn it into no
    // value. The counts and the RSSI of this channel are left unset altogether.
    none.per_percent = std::nan("");
    none.verdict = Verdict::Error;
    none.reason = QStringLiteral("no reply");
    ChannelResult nul;
    nul.channel = 19;
    nul.freq_mhz = 2440;
    nul.received = 1480;
    nul.expected = 1500;
    // Matches the counts: 20 of 1500 are lost, 20 / 1500 = 1.33 %, and 1480 / 1500 = 98.67 %
    // arrived.
    nul.per_percent = 1.3333333333333333;
    nul.received_percent = 98.66666666666667;
    nul.rssi_dbm = -100.75;
    nul.verdict = Verdict::Fail;
    // Text follows the zero character on purpose: code that treats it as the end of a string would
    // lose the tail.
    nul.reason = QStringLiteral("PER 1.33 % > 0.5 %") + QChar(0) + QStringLiteral(" 失败");
    // Channels 39, 0, 19 in this order. Sorting by channel number would give 0, 19, 39, so reading
    // them back unchanged shows that the position is kept.
    r.channels = {all, none, nul};
    return r;
}

// What the store gives back of sweepRecord(): the NaN became no value.
TestResult storedSweep() {
    TestResult r = sweepRecord();
    // Index 1 is the channel with the NaN. A NaN is not equal even to itself, so the expected
    // value has to be an unset one.
    r.channels[1].per_percent.reset();
    return r;
}

// What the server keeps of sweepRecord(): besides the NaN, U+0000 (which it refuses in text) became
// U+FFFD.
TestResult sweepOnServer() {
    TestResult r = storedSweep();
    // Index 2 is the channel whose reason holds the zero character. The local file is expected to
    // keep that character, which is why storedSweep() does not replace it.
    r.channels[2].reason.replace(QChar(0), QChar(0xFFFD));
    return r;
}

// A golden unit's check with its calibration rows, and a production record judged through it.
TestResult goldenCheck() {
    // Built on sweepRecord(), so it also carries the NaN and the zero character. "cal-base" is
    // just a reference: no test stores a calibration with that id, and the store must accept the
    // rows regardless.
    TestResult r = sweepRecord();
    r.id = QStringLiteral("golden-check-1");
    r.run_kind = RunKind::Check;
    r.calibration_id = QStringLiteral("cal-base");
    r.rssi_corrected_dbm = -42.5;
    // Rebuilt rather than written through an index, which GCC 12's optimiser takes for an overflow.
    QVector<ChannelResult> channels;
    for (ChannelResult channel : r.channels) {
        // Only the first channel gets a corrected value, so one set and two absent ones make the
        // trip.
        if (channels.isEmpty())
            channel.rssi_corrected_dbm = -42.5;
        channels.append(channel);
    }
    r.channels = channels;
    Calibration c;
    c.id = QStringLiteral("check-1");
    c.kind = RunKind::Check;
    // Ties the calibration to its record. The slot two lines below is the calibration's own; the
    // record's slot stays empty, so a lookup by "Slot 2" has to go by the calibration.
    c.record_id = r.id;
    c.station = r.station;
    c.slot = QStringLiteral("Slot 2");
    c.time_utc = r.start_utc;
    c.golden_mac = QStringLiteral("AA BB CC DD EE 01");
    c.golden_name = QStringLiteral("金 A");
    c.tool_version = r.tool_version;
    c.base_id = QStringLiteral("cal-base");
    c.passed = false;
    c.reason = QStringLiteral("Drift 3.1 dB at 2440 MHz");
    // The offset is reference minus measured: -40.25 - (-46.5) = 6.25 and -41.0 - (-50.0) = 9.0.
    // The last channel has no measurement and so neither offset nor drift. The drifts add up to
    // 0.25 + 3.1 = 3.35, which the server test checks as a sum.
    c.channels = {{39, 2480, -40.25, -46.5, 0.5, 6.25, 0.25},
                  {19, 2440, -41.0, -50.0, std::nullopt, 9.0, 3.1},
                  {0, 2402, -39.75, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    r.calibration = c;
    return r;
}

// Like the other compare helpers, this relies on QCOMPARE, which returns from the function it
// stands in. A mismatch marks the running test as failed and ends the helper, while the calling
// test goes on with its next statement.
void compareCalibrations(const Calibration& got, const Calibration& want) {
    QCOMPARE(got.id, want.id);
    QCOMPARE(got.kind, want.kind);
    QCOMPARE(got.record_id, want.record_id);
    QCOMPARE(got.station, want.station);
    QCOMPARE(got.slot, want.slot);
    QCOMPARE(got.time_utc, want.time_utc);
    QCOMPARE(got.golden_mac, want.golden_mac);
    QCOMPARE(got.golden_name, want.golden_name);
    QCOMPARE(got.tool_version, want.tool_version);
    QCOMPARE(got.base_id, want.base_id);
    QCOMPARE(got.passed, want.passed);
    QCOMPARE(got.reason, want.reason);
    // Must come before the loop: it returns on a difference in length, so the loop can index both
    // lists by the same i.
    QCOMPARE(got.channels.size(), want.channels.size());
    for (int i = 0; i < got.channels.size(); ++i) {
        QCOMPARE(got.channels[i].channel, want.channels[i].channel);
        QCOMPARE(got.channels[i].freq_mhz, want.channels[i].freq_mhz);
        QCOMPARE(got.channels[i].reference_rssi_dbm, want.channels[i].reference_rssi_dbm);
        QCOMPARE(got.channels[i].measured_rssi_dbm, want.channels[i].measured_rssi_dbm);
        QCOMPARE(got.channels[i].per_percent, want.channels[i].per_percent);
        QCOMPARE(got.channels[i].offset_db, want.channels[i].offset_db);
        QCOMPARE(got.channels[i].drift_db, want.channels[i].drift_db);
    }
}

// Compares by position, not by channel number, so the same channels in another order count as a
// mismatch.
void compareChannels(const QVector<ChannelResult>& got, const QVector<ChannelResult>& want) {
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].channel, want[i].channel);
        QCOMPARE(got[i].freq_mhz, want[i].freq_mhz);
        QCOMPARE(got[i].received, want[i].received);
        QCOMPARE(got[i].expected, want[i].expected);
        QCOMPARE(got[i].per_percent, want[i].per_percent);
        QCOMPARE(got[i].received_percent, want[i].received_percent);
        QCOMPARE(got[i].rssi_dbm, want[i].rssi_dbm);
        QCOMPARE(got[i].rssi_corrected_dbm, want[i].rssi_corrected_dbm);
        QCOMPARE(got[i].verdict, want[i].verdict);
        QCOMPARE(got[i].reason, want[i].reason);
    }
}

// Leaves out the calibration member. A test that cares about it reads the calibration separately
// and uses compareCalibrations().
void compareRecords(const TestResult& got, const TestResult& want) {
    QCOMPARE(got.id, want.id);
    QCOMPARE(got.start_utc, want.start_utc);
    // QDateTime compares points in time, so a local time for the same instant would pass the line
    // above. This one insists that the store hands out UTC.
    QCOMPARE(got.start_utc.timeSpec(), Qt::UTC);
    QCOMPARE(got.duration_ms, want.duration_ms);
    QCOMPARE(got.station, want.station);
    QCOMPARE(got.tool_version, want.tool_version);
    QCOMPARE(got.firmware_version, want.firmware_version);
    QCOMPARE(got.mac, want.mac);
    QCOMPARE(got.paired_mac, want.paired_mac);
    QCOMPARE(got.slot, want.slot);
    QCOMPARE(got.run_kind, want.run_kind);
    QCOMPARE(got.calibration_id, want.calibration_id);
    QCOMPARE(got.rssi_corrected_dbm, want.rssi_corrected_dbm);
    QCOMPARE(got.mode, want.mode);
    QCOMPARE(got.automatic, want.automatic);
    QCOMPARE(got.parameters, want.parameters);
    QCOMPARE(got.received, want.received);
    QCOMPARE(got.expected, want.expected);
    QCOMPARE(got.per_percent, want.per_percent);
    QCOMPARE(got.received_percent, want.received_percent);
    QCOMPARE(got.rssi_dbm, want.rssi_dbm);
    QCOMPARE(got.verdict, want.verdict);
    QCOMPARE(got.reason, want.reason);
    compareChannels(got.channels, want.channels);
}

// Reduces a result to its ids in the given order, so one comparison checks selection, order and
// duplicates together.
QStringList idsOf(const QVector<TestResult>& records) {
    QStringList ids;
    for (const TestResult& r : records)
        ids << r.id;
    return ids;
}

// Gives an empty array both for an empty file and for one that cannot be opened, so a caller has
// to check that what it got is not empty before using it as a reference.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The highest number among the local connections open now. Each try of the store's writer after a
// failed one opens a fresh connection, so a number above those seen before shows another try.
int newestLocalConnection() {
    // Reads the number after the prefix: "records-local-12" gives 12. With no such connection open
    // the result is -1. A connection that has been closed and removed no longer counts, so the
    // value can fall between two calls, and a caller watching for progress has to keep the maximum
    // itself.
    const QString prefix = QStringLiteral("records-local-");
    int newest = -1;
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(prefix))
            newest = std::max(newest, name.mid(prefix.size()).toInt());
    return newest;
}

// As after a crash between the server's commit and the local mark: every record unsent again.
bool markAllUnsent(const QString& path, QString* error) {
    // A test passes false to openLocal() where it will write and true where it just reads. The &&
    // keeps a failed open from being followed by an exec that would replace its error text.
    Connection db;
    return db.openLocal(path, false, error) && db.exec("UPDATE records SET sent = 0", error);
}

// Ids in a column order of a database the test opened itself.
QStringList idsInOrder(Connection& db, const QString& sql) {
    // Takes the first column of the query, so it serves the local file and the server alike. A
    // query that fails is logged and gives an empty list.
    QStringList ids;
    QSqlQuery q(db.database());
    if (!q.exec(sql))
        qWarning() << "query failed:" << q.lastError().text();
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

}  // namespace

// Server tests skip only where no server can be had: its programs are not installed and this is
// no CI run. Anywhere else a server that does not come up fails the test, so that server tests
// cannot drop out of a green run unseen.
#define REQUIRE_SERVER()                                             \
    if (!serverReady()) {                                            \
        if (PostgresServer::mayBeAbsent())                           \
            QSKIP("PostgreSQL server programs are not installed");   \
        QFAIL(qPrintable(QStringLiteral("no server: ") + pg_error)); \
    }

// Qt Test makes one object of this class and runs the private slots on it in order, so members
// outlive a single test. The directory is replaced before each test, while the server and its
// error text are kept. Stores are locals of the tests, which closes them before the next test
// replaces the directory.
class TestRecordsStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Null until the first server test asks for it. Code that dereferences it must come after
    // REQUIRE_SERVER().
    std::unique_ptr<PostgresServer> pg;
    // Receives the error text of starting, stopping and connecting to the server, and is what
    // REQUIRE_SERVER() prints on failure.
    QString pg_error;

    // Stays the same within a test, so a second store or a bare Connection opened later sees the
    // file the first store left.
    QString dbPath() const { return dir->filePath(QStringLiteral("records.sqlite")); }

    // Gives null when the store does not open and logs the reason, so a caller needs its QVERIFY
    // on the pointer before using it.
    std::unique_ptr<RecordsStore> openStore(const StoreOptions& options) {
        auto store = std::make_unique<RecordsStore>();
        QString error;
        if (!store->open(options, &error)) {
            qWarning() << "open failed:" << error;
            return nullptr;
        }
        return store;
    }
    // With the server options left at their defaults the store works on the file alone, and
    // waitIdle() then waits just for local writes.
    std::unique_ptr<RecordsStore> openLocal() { return openStore(StoreOptions{dbPath(), {}}); }

    // One server for every server test, started on first use; each test empties it.
    bool serverReady() {
        // Checked before anything is started, so that REQUIRE_SERVER() can tell missing programs,
        // which may be a reason to skip, from a server that fails to start.
        if (PostgresServer::binDir().isEmpty()) {
            pg_error = QStringLiteral("PostgreSQL server programs are not installed");
            return false;
        }
        // Kept even if start() fails below, so the next server test tries again with the same
        // object.
        if (!pg)
            pg = std::make_unique<PostgresServer>();
        // Also brings back a server that a failed test left stopped.
        if (!pg->isRunning() && !pg->start(&pg_error))
            return false;
        Connection db;
        // Dropping the tables instead of emptying them also resets the sequence that numbers the
        // records, and makes each store create its schema afresh. IF EXISTS covers the first use,
        // when there is nothing to drop.
        return openServerConnection(db) &&
               db.exec(QStringLiteral(
                           "DROP TABLE IF EXISTS production_calibration_channels, production_calibrations, "
                           "production_record_channels, production_records, records_schema"),
                       &pg_error);
    }
    bool openServerConnection(Connection& db) {
        // Puts its failure text into pg_error, which is what callers print.
        return db.openServer(pg->host(), pg->port(), pg->database(), pg->user(), 5, &pg_error);
    }
    // Sends `records` to the server, then again as after a crash between the server's commit and
    // the local mark; `store` is the second store, idle, or null when a step failed.
    void sendTwice(const QVector<TestResult>& records, std::unique_ptr<RecordsStore>& store) {
        {
            // Lives in a scope of its own: the first store has to be closed before the sent marks
            // are cleared, or it could go on working on the same rows.
            auto first = openStore(serverOptions());
            QVERIFY(first);
            for (const TestResult& record : records)
                first->add(record);
            // With a server configured, idle includes sending, so at this point the server holds
            // the records and clearing the marks really causes a second sending.
            QVERIFY(first->waitIdle(IDLE_TIMEOUT_MS));
        }
        QString error;
        QVERIFY2(markAllUnsent(dbPath(), &error), qPrintable(error));
        auto second = openStore(serverOptions());
        QVERIFY(second);
        QVERIFY(second->waitIdle(IDLE_TIMEOUT_MS));
        // Handed over as the last step. The checks above return from this helper alone, so the
        // null pointer is how the calling test learns that one of them failed.
        store = std::move(second);
    }
    StoreOptions serverOptions() const {
        // Reads the address from the running server, so it may be called only after
        // REQUIRE_SERVER() has succeeded.
        return StoreOptions{dbPath(),
                            ServerOptions{true, pg->host(), pg->port(), pg->database(), pg->user()}};
    }
    QStringList serverIds() {
        // Returns the ids in the order in which the server numbered the rows. A failed connection
        // gives a list with the error as its one entry, so the comparison in the test fails and
        // shows the reason.
        Connection db;
        if (!openServerConnection(db))
            return {QStringLiteral("<no connection: %1>").arg(pg_error)};
        return idsInOrder(db, QStringLiteral("SELECT id FROM production_records ORDER BY server_seq"));
    }
    // The server's channel rows: exactly those of `want`, in its order.
    void compareServerChannels(const TestResult& want) {
        Connection db;
        QVERIFY2(openServerConnection(db), qPrintable(pg_error));
        QSqlQuery q(db.database());
        QVERIFY(q.exec("SELECT COUNT(*) FROM production_record_channels") && q.next());
        // Counts the whole table, not just the rows of this record, so a second set of channels or
        // rows left under another id are found too. For a record without channels it demands an
        // empty table.
        QCOMPARE(q.value(0).toInt(), want.channels.size());
        QVERIFY(q.prepare(QStringLiteral("SELECT %1 FROM production_record_channels WHERE record_id = ? "
                                         "ORDER BY position")
                              .arg(records_schema::channelColumnList())));
        q.addBindValue(want.id);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVector<ChannelResult> got;
        while (q.next()) {
            // Column 1 is the row's position. Compared with the number of rows read so far, it
            // must run 0, 1, 2 without a gap or a repeat.
            QCOMPARE(q.value(1).toInt(), got.size());
            got << records_schema::readChannel(q);
        }
        compareChannels(got, want.channels);
    }
    QStringList localIdsInWriteOrder() {
        // Opens a connection of its own and orders by seq, the order of insertion, whereas the
        // store's query() sorts by start time. An open error is returned as the only entry, to
        // show up in the comparison.
        Connection db;
        QString error;
        if (!db.openLocal(dbPath(), true, &error))
            return {error};
        return idsInOrder(db, QStringLiteral("SELECT id FROM records ORDER BY seq"));
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see each other's file. Replacing the pointer deletes the previous directory with its
    // contents.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void everyFieldSurvivesTheRoundTrip() {
        auto store = openLocal();
        QVERIFY(store);
        // A spy records only what is emitted after it is made, so it has to exist before the first
        // add().
        QSignalSpy added(store.get(), &RecordsStore::recordAdded);
        store->add(fullRecord());
        store->add(bareRecord());
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
        // An idle store has written its records, but their signals may still wait in this thread's
        // event queue. QTRY_COMPARE runs the event loop until both have arrived.
        QTRY_COMPARE(added.count(), 2);
        compareRecords(added.at(0).at(0).value<TestResult>(), fullRecord());

        const QVector<TestResult> records = store->query({});
        QCOMPARE(records.size(), 2);
        compareRecords(records[0], fullRecord());  // newest first
        compareRecords(records[1], bareRecord());
        // States outright that absent numbers come back unset and not as zero.
        QVERIFY(!records[1].received && !records[1].per_percent && !records[1].rssi_dbm);
        QVERIFY(records[1].parameters.isEmpty());
    }

    void sameIdIsStoredOnceAndMissingIdIsMade() {
        auto store = openLocal();
        QVERIFY(store);
        TestResult without_id = makeRecord(2);
        // Record 2 goes in without an id. It starts a minute after record 1, so it is the first
        // entry of the result below.
        without_id.id.clear();
        store->add(makeRecord(1));
        store->add(makeRecord(1));
        store->add(without_id);
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
        const QVector<TestResult> records = store->query({});
        // Three adds, two rows: the repeated id is dropped without an error and does not hold up
        // the record queued behind it.
        QCOMPARE(records.size(), 2);
        // 32 hexadecimal digits and 4 hyphens; braces would make it 38.
        QCOMPARE(records[0].id.size(), 36);  // a UUID without braces
        QCOMPARE(records[1].id, makeRecord(1).id);
    }

    void sweepChannelsAreStoredOnceInOrder_data() {
        // The store has two ways of writing, one while it runs and one for what is left at the
        // end, and the rule about repeated ids has to hold in both.
        QTest::addColumn<bool>("at_close");
        QTest::newRow("a transaction per record") << false;
        QTest::newRow("the batch written when the store closes") << true;
    }

    // A record with the id of a stored one is the same record: its channels are not written again.
    void sweepChannelsAreStoredOnceInOrder() {
        QFETCH(bool, at_close);
        TestResult again = sweepRecord();
        // The repeat differs from the stored record by a fourth channel. If its channels were
        // written after all, the row count at the end would exceed three.
        again.channels << again.channels[0];
        const QVector<TestResult> records = {sweepRecord(), again, bareRecord()};
        {
            auto store = openLocal();
            QVERIFY(store);
            QSignalSpy failed(store.get(), &RecordsStore::writeFailed);
            // Another connection's write lock keeps every record queued until the store closes.
            Connection locker;
            QString error;
            QVERIFY2(locker.openLocal(dbPath(), false, &error), qPrintable(error));
            // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would take it only with
            // the first write and so would not stop the store.
            if (at_close)
                QVERIFY2(locker.exec("BEGIN IMMEDIATE", &error), qPrintable(error));
            for (const TestResult& record : records)
                store->add(record);
            if (at_close) {
                // Waits for the report that a write has failed. From then on the writer has met
                // the lock, and the three records must still be pending.
                QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
                QCOMPARE(store->pendingCount(), records.size());
                // Frees the file just before the scope ends, so that closing the store can write
                // what is still queued.
                QVERIFY2(locker.exec("ROLLBACK", &error), qPrintable(error));
            } else {
                QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
            }
        }
        // A new store on the same file, so the checks see what was written to disk and nothing the
        // first store held in memory.
        auto store = openLocal();
        QVERIFY(store);
        const QVector<TestResult> stored = store->query({});
        QCOMPARE(idsOf(stored), (QStringList{sweepRecord().id, bareRecord().id}));
        compareRecords(stored[0], storedSweep());
        compareRecords(stored[1], bareRecord());
        QCOMPARE(store->summarize({}).tested, 2);  // a sweep is one record

        Connection db;
        QString error;
        QVERIFY2(db.openLocal(dbPath(), true, &error), qPrintable(error));
        QSqlQuery q(db.database());
        // Counts the raw rows, since rows without a matching record would not appear in any result
        // of query().
        QVERIFY(q.exec("SELECT COUNT(*) FROM record_channels") && q.next());
        QCOMPARE(q.value(0).toInt(), sweepRecord().channels.size());
    }

    // Channels are read for many records at a time: across those reads each record still gets
    // its own channels and no other's, and ordinary records get none.
    void manyRecordsEachGetTheirOwnChannels() {
        constexpr int RECORDS = 1234;
        auto channelsOf = [](int n) {
            // Record 1 gets one channel, record 2 two, record 3 none, and so on, so neighbours
            // differ in number and a shift by one record cannot go unnoticed.
            QVector<ChannelResult> channels(n % 3);  // none, one or two
            for (int position = 0; position < channels.size(); ++position) {
                // Not a real channel number but the owner's mark: a channel that turns up in
                // another record gives itself away by it.
                channels[position].channel = n;
                channels[position].freq_mhz = 2402 + position;
            }
            return channels;
        };
        {
            Connection db;
            QString error;
            QVERIFY2(db.openLocal(dbPath(), false, &error), qPrintable(error));
            // Creates the tables, without which the two statements below could not be prepared.
            // The rows are inserted directly, not through add(), and in one transaction, which
            // spares a commit for each of the 1234 records.
            QVERIFY2(records_schema::prepareLocal(db, &error), qPrintable(error));
            QVERIFY2(db.exec("BEGIN", &error), qPrintable(error));
            // Both queries are declared after the connection and so are destroyed before it, as Qt
            // wants no query left when its connection is removed.
            QSqlQuery insert(db.database());
            QSqlQuery channel_insert(db.database());
            QVERIFY(insert.prepare(
                QStringLiteral("INSERT INTO records (%1) VALUES (%2)")
                    .arg(records_schema::columnList(), placeholders(records_schema::columnList()))));
            QVERIFY(channel_insert.prepare(QStringLiteral("INSERT INTO record_channels (%1) VALUES (%2)")
                                               .arg(records_schema::channelColumnList(),
                                                    placeholders(records_schema::channelColumnList()))));
            for (int n = 1; n <= RECORDS; ++n) {
                TestResult record = makeRecord(n);
                record.channels = channelsOf(n);
                // Binds by position, so the statement has to name its columns exactly as
                // columnList() orders them.
                records_schema::bindLocal(insert, record);
                QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
                for (int position = 0; position < record.channels.size(); ++position) {
                    records_schema::bindLocalChannel(channel_insert, record.id, position,
                                                     record.channels[position]);
                    QVERIFY2(channel_insert.exec(), qPrintable(channel_insert.lastError().text()));
                }
            }
            QVERIFY2(db.exec("COMMIT", &error), qPrintable(error));
        }
        auto store = openLocal();
        QVERIFY(store);
        const QVector<TestResult> stored = store->query({});
        QCOMPARE(stored.size(), RECORDS);
        for (const TestResult& record : stored) {
            // Recovers n from the id: "rec-000123" without its first four characters is "000123",
            // which is 123. From n the expected channels are computed again.
            const int n = record.id.mid(4).toInt();
            const QVector<ChannelResult> want = channelsOf(n);
            QCOMPARE(record.channels.size(), want.size());
            for (int position = 0; position < want.size(); ++position) {
                QCOMPARE(record.channels[position].channel, n);
                QCOMPARE(record.channels[position].freq_mhz, want[position].freq_mhz);
            }
        }
    }

    void versionOneFileMigratesAndKeepsItsRecords() {
        {
            // The file as the first version of the store left it.
            Connection db;
            QString error;
            QVERIFY2(db.openLocal(dbPath(), false, &error), qPrintable(error));
            // Creates the old table by hand and stamps the file as version 1 with the store's
            // application id. The text must stay as it is when the schema moves on, because it
            // stands for files that already exist.
            for (const QString& sql :
                 {QStringLiteral(
                      "CREATE TABLE records (seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, "
                      "start_ms INTEGER, duration_ms INTEGER NOT NULL, station TEXT NOT NULL, "
                      "tool_version TEXT NOT NULL, firmware_version TEXT NOT NULL, mac TEXT NOT "
                      "NULL, paired_mac TEXT NOT NULL, mode TEXT NOT NULL, automatic INTEGER NOT "
                      "NULL, parameters TEXT NOT NULL, received INTEGER, expected INTEGER, "
                      "per_percent REAL, received_percent REAL, rssi_dbm INTEGER, verdict TEXT NOT "
                      "NULL, reason TEXT NOT NULL, sent INTEGER NOT NULL DEFAULT 0)"),
                  QStringLiteral("PRAGMA application_id=%1").arg(records_schema::LOCAL_APPLICATION_ID),
                  QStringLiteral("PRAGMA user_version=1")})
                QVERIFY2(db.exec(sql, &error), qPrintable(error));
            // Bound in today's shape beside it, then copied in the columns version one had.
            QString v1_columns = records_schema::columnList();
            // Cuts the later columns out of today's list. The fragment must match columnList()
            // letter for letter; if those columns were moved or one was put between them, nothing
            // would be removed and the next statement would fail on a column the old table lacks.
            v1_columns.remove(QStringLiteral(", slot, run_kind, calibration_id, rssi_corrected_dbm"));
            // WHERE 0 selects no rows, so this copies the columns alone. The table is temporary
            // and never becomes part of the file under test.
            QVERIFY2(db.exec(QStringLiteral("CREATE TEMP TABLE staging AS SELECT %1 FROM records WHERE 0")
                                 .arg(v1_columns),
                             &error),
                     qPrintable(error));
            // Adds the newer columns so that bindLocal(), which binds a value for each of today's
            // columns, can fill this table. Their place at the end does no harm, because the
            // insert names its columns.
            for (const char* column :
                 {"slot TEXT", "run_kind TEXT", "calibration_id TEXT", "rssi_corrected_dbm REAL"})
                QVERIFY2(
                    db.exec(QStringLiteral("ALTER TABLE staging ADD COLUMN %1").arg(QLatin1String(column)),
                            &error),
                    qPrintable(error));
            QSqlQuery insert(db.database());
            QVERIFY(insert.prepare(
                QStringLiteral("INSERT INTO staging (%1) VALUES (%2)")
                    .arg(records_schema::columnList(), placeholders(records_schema::columnList()))));
            records_schema::bindLocal(insert, fullRecord());
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
            // The slot set by fullRecord() is lost here, as an old file could not hold it. The
            // RSSI of -57.25 survives although its column is declared INTEGER: SQLite converts a
            // real to an integer only when nothing is lost.
            QVERIFY2(
                db.exec(QStringLiteral("INSERT INTO records (%1) SELECT %1 FROM staging").arg(v1_columns),
                        &error),
                qPrintable(error));
        }
        auto store = openLocal();
        QVERIFY(store);
        // A sweep needs the channel table, which the old file lacks, so writing one shows that the
        // migrated file takes new records and not just that old ones can be read.
        store->add(sweepRecord());
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
        const QVector<TestResult> stored = store->query({});
        QCOMPARE(idsOf(stored), (QStringList{fullRecord().id, sweepRecord().id}));
        // Records from before slots were kept are those of single-unit runs.
        TestResult without_slot = fullRecord();
        without_slot.slot.clear();
        compareRecords(stored[0], without_slot);
        compareRecords(stored[1], storedSweep());

        Connection db;
        QString error;
        QVERIFY2(db.openLocal(dbPath(), true, &error), qPrintable(error));
        QSqlQuery q(db.database());
        QVERIFY(q.exec("PRAGMA user_version") && q.next());
        // The file must carry the current version afterwards, or the next opening would take it
        // for an old one again.
        QCOMPARE(q.value(0).toInt(), records_schema::localVersion());
    }

    // The expected ids refer to the six records that filter() adds, so the two functions have to
    // be changed together. Record n starts at 08:00 plus n minutes.
    void filter_data() {
        QTest::addColumn<RecordFilter>("filter");
        QTest::addColumn<QStringList>("ids");
        // Applies a small setter to a default filter, so each row names just the conditions it is
        // about.
        auto filter = [](auto set) {
            RecordFilter f;
            set(f);
            return f;
        };
        const QStringList all = {"rec-000006", "rec-000005", "rec-000004",
                                 "rec-000003", "rec-000002", "rec-000001"};
        QTest::newRow("everything, newest first") << RecordFilter{} << all;
        // Record 5 starts exactly at the bound of 08:05 and must be in the result.
        QTest::newRow("from is inclusive")
            << filter([](RecordFilter& f) { f.from_utc = BASE_UTC.addSecs(60 * 5); })
            << QStringList{"rec-000006", "rec-000005"};
        // Record 3 starts exactly at the bound of 08:03 and must be left out. With both rules,
        // adjoining ranges share no record and miss none.
        QTest::newRow("to is exclusive")
            << filter([](RecordFilter& f) { f.to_utc = BASE_UTC.addSecs(60 * 3); })
            << QStringList{"rec-000002", "rec-000001"};
        QTest::newRow("range") << filter([](RecordFilter& f) {
            f.from_utc = BASE_UTC.addSecs(60 * 2);
            f.to_utc = BASE_UTC.addSecs(60 * 4);
        }) << QStringList{"rec-000003", "rec-000002"};
        QTest::newRow("verdict") << filter([](RecordFilter& f) { f.verdict = Verdict::Fail; })
                                 << QStringList{"rec-000004", "rec-000002"};
        QTest::newRow("mode") << filter([](RecordFilter& f) { f.mode = TestModeId::RF24G_RX; })
                              << QStringList{"rec-000006", "rec-000003"};
        // The text is in lower case, while record 5 has "bb" and record 4 "BB"; both must match.
        QTest::newRow("MAC part, other case") << filter([](RecordFilter& f) { f.mac_text = "bb:0"; })
                                              << QStringList{"rec-000005", "rec-000004"};
        // As an SQL wildcard "%" would match all six records. Taken literally it matches only
        // "weird%mac".
        QTest::newRow("MAC % is literal")
            << filter([](RecordFilter& f) { f.mac_text = "%"; }) << QStringList{"rec-000006"};
        // As a wildcard "_" would stand for any character and "A_" would match "AA:00". No MAC
        // contains a real underscore, so nothing may be found.
        QTest::newRow("MAC _ is literal")
            << filter([](RecordFilter& f) { f.mac_text = "A_"; }) << QStringList{};
        // Verdict and mode leave records 2 and 4, and the MAC text then drops record 2.
        QTest::newRow("everything combined") << filter([](RecordFilter& f) {
            f.from_utc = BASE_UTC;
            f.verdict = Verdict::Fail;
            f.mode = TestModeId::BT_TX;
            f.mac_text = "BB";
        }) << QStringList{"rec-000004"};
        QTest::newRow("nothing matches")
            << filter([](RecordFilter& f) { f.mac_text = "zz"; }) << QStringList{};
        QTest::newRow("slot") << filter([](RecordFilter& f) { f.slot = QStringLiteral("Slot 2"); })
                              << QStringList{"rec-000005", "rec-000002"};
        // A slot that is set but empty asks for records without a slot. That differs from leaving
        // it unset, which lets records of any slot through, as the first row shows.
        QTest::newRow("single-unit runs") << filter([](RecordFilter& f) { f.slot = QString(); })
                                          << QStringList{"rec-000006", "rec-000004", "rec-000003"};
        // The limit has to act after sorting. Taking the first two rows in write order would give
        // records 3 and 1.
        QTest::newRow("limit keeps the newest")
            << filter([](RecordFilter& f) { f.limit = 2; }) << QStringList{"rec-000006", "rec-000005"};
    }

    void filter() {
        QFETCH(RecordFilter, filter);
        QFETCH(QStringList, ids);
        auto store = openLocal();
        QVERIFY(store);
        // Added out of time order, so newest-first cannot come from the write order.
        store->add(makeRecord(3, "AA:00:00:00:00:03", Verdict::Pass, TestModeId::RF24G_RX));
        TestResult first = makeRecord(1, "AA:00:00:00:00:01");
        first.slot = QStringLiteral("Slot 1");
        store->add(first);
        TestResult second = makeRecord(2, "AA:00:00:00:00:02", Verdict::Fail);
        second.slot = QStringLiteral("Slot 2");
        store->add(second);
        // In lower case here and in upper case for record 4, so that a search has to ignore case
        // in the stored text as well as in the filter.
        TestResult fifth = makeRecord(5, "bb:00:00:00:00:05", Verdict::Error);
        fifth.slot = QStringLiteral("Slot 2");
        store->add(fifth);
        store->add(makeRecord(4, "BB:00:00:00:00:04", Verdict::Fail));
        store->add(makeRecord(6, "weird%mac", Verdict::Pass, TestModeId::RF24G_RX));
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
        QCOMPARE(idsOf(store->query(filter)), ids);
    }

    // The database counts the summary as the records themselves give it: a unit is its MAC in
    // any case and without blanks, its first record is its earliest (not the first stored),
    // records without a MAC count but make no unit, and the filter's limit does not apply.
    void summaryCountedInTheDatabaseEqualsTheRecords() {
        auto store = openLocal();
        QVERIFY(store);
        // The later record of this unit is stored first and has a trailing blank and other case,
        // so both the grouping by MAC and the choice of the earliest record are put to the test.
        store->add(makeRecord(2, "AA:01 ", Verdict::Pass));
        store->add(makeRecord(1, "aa:01", Verdict::Fail));
        TestResult in_slot = makeRecord(6, "BB:02", Verdict::Fail);
        in_slot.slot = QStringLiteral("Slot 2");
        store->add(in_slot);
        in_slot = makeRecord(3, "bb:02", Verdict::Pass);
        in_slot.slot = QStringLiteral("Slot 2");
        store->add(in_slot);
        store->add(makeRecord(4, "", Verdict::Pass, TestModeId::RF24G_RX));
        store->add(makeRecord(5, "cc:03", Verdict::Error, TestModeId::RF24G_RX));
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));

        const RecordSummary all = store->summarize(RecordFilter{});
        // Worked through: records 2, 3 and 4 pass; 1 and 6 fail and 5 is an error, which counts as
        // failed. That is 3 of 6, or 50 %. The units are AA:01, BB:02 and CC:03; their earliest
        // records are 1 (fail), 3 (pass) and 5 (error), so one of three units passed first time.
        QCOMPARE(all.tested, 6);
        QCOMPARE(all.passed, 3);
        QCOMPARE(all.failed, 3);
        QCOMPARE(all.units, 3);
        QCOMPARE(all.yield_percent, 50.0);
        QCOMPARE(all.first_pass_yield_percent, 100.0 / 3);
        // Newest first, index 4 is record 2, whose MAC was added as "AA:01 " and comes back
        // without the blank.
        QCOMPARE(store->query(RecordFilter{}).at(4).mac, QStringLiteral("AA:01"));

        RecordFilter limited;
        limited.limit = 1;
        RecordFilter passed;
        passed.verdict = Verdict::Pass;
        RecordFilter later;
        // Leaves out record 1, the failed first test of AA:01. Within this filter the unit's
        // earliest record is number 2, which passed, so the first-pass yield differs from the
        // unfiltered one.
        later.from_utc = BASE_UTC.addSecs(60 * 2);
        RecordFilter receive;
        receive.mode = TestModeId::RF24G_RX;
        for (const RecordFilter& filter : {limited, passed, later, receive}) {
            RecordFilter every = filter;
            // A limit of 0 means no limit. The reference is computed from all matching records,
            // while summarize() below is given the filter with its limit still set.
            every.limit = 0;
            const RecordSummary expected = summarizeRecords(store->query(every));
            const RecordSummary counted = store->summarize(filter);
            QCOMPARE(counted.tested, expected.tested);
            QCOMPARE(counted.passed, expected.passed);
            QCOMPARE(counted.failed, expected.failed);
            QCOMPARE(counted.units, expected.units);
            QCOMPARE(counted.first_pass_yield_percent, expected.first_pass_yield_percent);
            // Turns the yields into text such as "Slot 2:1/2=50", so a single comparison covers
            // count, order and values, and a failure prints them readably.
            const auto slot_text = [](const QVector<SlotYield>& yields) {
                QStringList text;
                for (const SlotYield& y : yields) {
                    text << QStringLiteral("%1:%2/%3=%4")
                                .arg(y.slot)
                                .arg(y.passed)
                                .arg(y.tested)
                                .arg(y.yield_percent);
                }
                return text;
            };
            QCOMPARE(slot_text(store->slotYields(filter)), slot_text(slotYieldsOf(store->query(every))));
        }
        // "Slot 2" and the group of records without a slot.
        QCOMPARE(store->slotYields(RecordFilter{}).size(), 2);
    }

    void reopenKeepsRecordsAndCountsQueuedOnes() {
        {
            auto store = openLocal();
            QVERIFY(store);
            for (int n = 1; n <= 3; ++n)
                store->add(makeRecord(n, "A4:C1:38:00:00:01"));
            store->add(makeRecord(4, "A4:C1:38:00:00:02"));
        }  // destroyed without waiting: what is queued must still reach the file
        RecordsStore store;
        store.add(makeRecord(5, "a4:c1:38:00:00:01"));  // queued before the file is open
        // No file is open yet, so the count can come only from the queue.
        QCOMPARE(store.countForMac("A4:C1:38:00:00:01"), 1);
        QString error;
        QVERIFY2(store.open(StoreOptions{dbPath(), {}}, &error), qPrintable(error));
        // Three stored records and the queued one, counted straight after opening while the writer
        // may be moving it to the file. It must be counted once at any moment, neither twice nor
        // not at all. The other spelling of the MAC shows that case is ignored.
        QCOMPARE(store.countForMac("a4:c1:38:00:00:01"), 4);
        QVERIFY(store.waitIdle(IDLE_TIMEOUT_MS));
        QCOMPARE(store.countForMac("A4:C1:38:00:00:01"), 4);
        QCOMPARE(store.countForMac("A4:C1:38:00:00:02"), 1);
        QCOMPARE(store.countForMac("A4:C1:38:00:00:03"), 0);
        QCOMPARE(idsOf(store.query({})),
                 (QStringList{"rec-000005", "rec-000004", "rec-000003", "rec-000002", "rec-000001"}));
        // A store that is already open refuses to be opened again.
        QVERIFY(!store.open(StoreOptions{dbPath(), {}}, &error));
    }

    void refusedFilesAreLeftUntouched_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        // One version above what this program knows, with the right application id, so the version
        // alone is the reason for the refusal.
        QTest::newRow("newer schema") << QString(
                                             "PRAGMA application_id=%1; PRAGMA user_version=%2; "
                                             "CREATE TABLE records (id TEXT)")
                                             .arg(records_schema::LOCAL_APPLICATION_ID)
                                             .arg(RecordsStore::schemaVersion() + 1)
                                      << "newer";
        QTest::newRow("another program's database") << "CREATE TABLE customers (name TEXT)"
                                                    << "another program";
        // The empty setup is a signal to the test to write a plain text file instead of running
        // SQL.
        QTest::newRow("not a database") << ""
                                        << "not a records database";
    }

    void refusedFilesAreLeftUntouched() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        if (setup.isEmpty()) {
            QFile file(dbPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("station log of 1 March\nline 1 OK\n");
        } else {
            Connection db;
            QString error;
            QVERIFY2(db.openLocal(dbPath(), false, &error), qPrintable(error));
            // The setup is cut at "; " and run one statement at a time, so no statement in the
            // table above may contain that sequence itself.
            for (const QString& sql : setup.split(QStringLiteral("; ")))
                QVERIFY2(db.exec(sql, &error), qPrintable(error));
        }
        // Taken after the connection that built the file has gone out of scope, so its closing
        // cannot change the bytes afterwards.
        const QByteArray before = fileBytes(dbPath());
        // An unreadable file would also give empty bytes, and the comparison at the end would then
        // prove nothing.
        QVERIFY(!before.isEmpty());

        RecordsStore store;
        QString error;
        QVERIFY(!store.open(StoreOptions{dbPath(), {}}, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(!store.isOpen());
        QCOMPARE(fileBytes(dbPath()), before);
    }

    // A real fault: another connection holds the file's write lock, as a backup tool or a second
    // program would.
    void lockedFileKeepsRecordsInOrderAndRecovers() {
        auto store = openLocal();
        QVERIFY(store);
        QSignalSpy failed(store.get(), &RecordsStore::writeFailed);
        QSignalSpy recovered(store.get(), &RecordsStore::writeRecovered);
        // Written before the lock is taken, so the store is known to be working and its schema to
        // be in place when the fault begins.
        store->add(makeRecord(1));
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));

        Connection locker;
        QString error;
        QVERIFY2(locker.openLocal(dbPath(), false, &error), qPrintable(error));
        QVERIFY2(locker.exec("BEGIN IMMEDIATE", &error), qPrintable(error));
        // Neither ascending nor descending, so the final order can come only from the order of the
        // calls.
        for (int n : {7, 3, 5})
            store->add(makeRecord(n));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QVERIFY2(failed.at(0).at(0).toString().contains(dbPath()), qPrintable(failed.at(0).at(0).toString()));
        QCOMPARE(store->pendingCount(), 3);
        // Added during the fault; it has to queue behind the three that already wait.
        store->add(makeRecord(2));
        // A retry fails again without a second report: the first retry is over once a second
        // one begins, and a report of it would have been delivered while waiting.
        const int at_failure = newestLocalConnection();
        int newest = at_failure;
        // If the number was 4 at the failure, 5 belongs to the first retry and 6 to the second,
        // hence + 2. The macro evaluates the expression repeatedly, and the running maximum keeps
        // a number seen earlier even if that connection is closed at the next look.
        QTRY_VERIFY_WITH_TIMEOUT((newest = std::max(newest, newestLocalConnection())) >= at_failure + 2,
                                 IDLE_TIMEOUT_MS);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(recovered.count(), 0);
        QCOMPARE(store->pendingCount(), 4);
        // One stored and four queued, as makeRecord() gives them all the same MAC.
        QCOMPARE(store->countForMac(makeRecord(1).mac), 5);

        QVERIFY2(locker.exec("ROLLBACK", &error), qPrintable(error));
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
        QTRY_COMPARE(recovered.count(), 1);
        QCOMPARE(failed.count(), 1);
        // Record 1 from before the fault, then 7, 3, 5 and 2 as they were added: the retries
        // neither reorder nor repeat anything.
        QCOMPARE(localIdsInWriteOrder(),
                 (QStringList{"rec-000001", "rec-000007", "rec-000003", "rec-000005", "rec-000002"}));
    }

    void concurrentAddsStoreEveryRecordOnce() {
        constexpr int THREADS = 4;
        constexpr int PER_THREAD = 150;
        auto store = openLocal();
        QVERIFY(store);
        QSignalSpy added(store.get(), &RecordsStore::recordAdded);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&store, t] {
                // The number names its thread: 2007 is record 7 of thread 2, and 2007 / 1000 gives
                // the 2 back below. This works as long as PER_THREAD stays under 1000.
                for (int i = 0; i < PER_THREAD; ++i)
                    store->add(makeRecord(t * 1000 + i));
            });
        for (std::thread& thread : threads)
            thread.join();
        // Only after the joins is it certain that all 600 add() calls have been made; before that,
        // an idle store could simply have run out of work for a moment.
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
        const QStringList written = localIdsInWriteOrder();
        QCOMPARE(written.size(), THREADS * PER_THREAD);
        // A set drops repeats, so an equal size proves that no id was written twice.
        QCOMPARE(QSet<QString>(written.begin(), written.end()).size(), THREADS * PER_THREAD);
        // Each thread's records keep its own order.
        for (int t = 0; t < THREADS; ++t) {
            QStringList mine;
            for (const QString& id : written)
                if (id.mid(4).toInt() / 1000 == t)
                    mine << id;
            QStringList expected;
            for (int i = 0; i < PER_THREAD; ++i)
                expected << makeRecord(t * 1000 + i).id;
            QCOMPARE(mine, expected);
        }
        QTRY_COMPARE(added.count(), THREADS * PER_THREAD);
    }

    void serverGetsEveryRecordOnceInOrder() {
        REQUIRE_SERVER();
        auto store = openStore(serverOptions());
        QVERIFY(store);
        QSignalSpy reachable(store.get(), &RecordsStore::serverReachable);
        QStringList expected;
        store->add(fullRecord());
        expected << fullRecord().id;
        // Counts down from 40, so the order of adding is the reverse of both the time order and
        // the id order, and neither can pass for it on the server.
        for (int n = 40; n > 0; --n) {
            store->add(makeRecord(n));
            expected << makeRecord(n).id;
        }
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
        QCOMPARE(store->unsentCount(), 0);
        QCOMPARE(serverIds(), expected);
        QTRY_VERIFY(!reachable.isEmpty());
        QCOMPARE(reachable.at(0).at(0).toBool(), true);

        Connection db;
        QVERIFY2(openServerConnection(db), qPrintable(pg_error));
        QSqlQuery q(db.database());
        // Reads the row with plain SQL, to check what other users of the server's table would see.
        // The time is converted to whole milliseconds since the epoch, the unit of
        // toMSecsSinceEpoch(), so no time zone comes into the comparison.
        QVERIFY(q.exec(
            QStringLiteral("SELECT station, firmware_version, automatic, parameters::text, per_percent, "
                           "rssi_dbm, reason, (extract(epoch from start_utc) * 1000)::bigint, "
                           "paired_mac, received "
                           "FROM production_records WHERE id = '%1'")
                .arg(fullRecord().id)));
        QVERIFY(q.next());
        const TestResult want = fullRecord();
        QCOMPARE(q.value(0).toString(), want.station);
        QCOMPARE(q.value(1).toString(), want.firmware_version);
        QCOMPARE(q.value(2).toBool(), true);
        QCOMPARE(records_schema::parametersFromJson(q.value(3).toString()), want.parameters);
        QCOMPARE(q.value(4).toDouble(), *want.per_percent);
        QCOMPARE(q.value(5).toDouble(), *want.rssi_dbm);
        QCOMPARE(q.value(6).toString(), want.reason);
        QCOMPARE(q.value(7).toLongLong(), want.start_utc.toMSecsSinceEpoch());
        QCOMPARE(q.value(8).toString(), want.paired_mac);
        QCOMPARE(q.value(9).toLongLong(), *want.received);
        // makeRecord() leaves the measurements unset, and on the server these must be NULL rather
        // than zero.
        QVERIFY(q.exec(QStringLiteral("SELECT received, rssi_dbm FROM production_records WHERE id = '%1'")
                           .arg(makeRecord(3).id)));
        QVERIFY(q.next());
        QVERIFY(q.value(0).isNull() && q.value(1).isNull());
    }

    void serverOutageLosesNothingAndKeepsOrder() {
        REQUIRE_SERVER();
        auto store = openStore(serverOptions());
        QVERIFY(store);
        QSignalSpy reachable(store.get(), &RecordsStore::serverReachable);
        QStringList expected;
        for (int n = 1; n <= 10; ++n) {
            store->add(makeRecord(n));
            expected << makeRecord(n).id;
        }
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));

        // Ten records are on the server by now. The fifteen added next can reach just the local
        // file.
        QVERIFY2(pg->stop(&pg_error), qPrintable(pg_error));
        for (int n = 11; n <= 25; ++n) {
            store->add(makeRecord(n));
            expected << makeRecord(n).id;
        }
        QTRY_COMPARE_WITH_TIMEOUT(store->pendingCount(), 0, 10000);  // the local file does not wait
        QTRY_VERIFY_WITH_TIMEOUT(!reachable.isEmpty() && !reachable.last().at(0).toBool(), 10000);
        // pendingCount() is about the local file and unsentCount() about the server: of 25 records
        // 10 were sent, so 15 remain although nothing is pending.
        QCOMPARE(store->unsentCount(), 15);
        // Idle means that the server has caught up too, so with the server down the wait must run
        // out and return false.
        QVERIFY(!store->waitIdle(300));

        QVERIFY2(pg->start(&pg_error), qPrintable(pg_error));
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
        // Compares all 25: the rows from before the outage are still there, and the later ones
        // follow in the order they were added.
        QCOMPARE(serverIds(), expected);
        QTRY_VERIFY(reachable.last().at(0).toBool());
    }

    void recordSentAgainStaysOneRow_data() {
        QTest::addColumn<QVector<TestResult>>("records");
        // The record whose channels the server must hold once, as the server keeps them.
        QTest::addColumn<TestResult>("with_channels");
        QVector<TestResult> plain;
        for (int n = 1; n <= 5; ++n)
            plain << makeRecord(n);
        // These records have no channels, so the channel check with the first of them expects an
        // empty table.
        QTest::newRow("records") << plain << plain.first();
        QTest::newRow("a sweep with its channels")
            << QVector<TestResult>{sweepRecord(), makeRecord(1)} << sweepOnServer();
    }

    void recordSentAgainStaysOneRow() {
        QFETCH(QVector<TestResult>, records);
        QFETCH(TestResult, with_channels);
        REQUIRE_SERVER();
        std::unique_ptr<RecordsStore> store;
        sendTwice(records, store);
        // Checks the steps inside sendTwice(), whose own failures do not end this function.
        QVERIFY(store);
        QCOMPARE(store->unsentCount(), 0);
        QCOMPARE(serverIds(), idsOf(records));
        compareServerChannels(with_channels);
        // They were sent again: every insert, kept or not, draws a number from the server's sequence.
        Connection db;
        QVERIFY2(openServerConnection(db), qPrintable(pg_error));
        QSqlQuery q(db.database());
        QVERIFY(q.exec("SELECT last_value FROM production_records_server_seq_seq") && q.next());
        // Five records sent twice give 10. A value of 5 would mean that the second sending never
        // took place and the single rows prove nothing. The count starts afresh because
        // serverReady() dropped the table along with its sequence.
        QCOMPARE(q.value(0).toInt(), 2 * records.size());
    }

    // A server of the first schema version gets the channel table; a record reaches it with all
    // its channels or not at all (sent again it adds no second set: recordSentAgainStaysOneRow).
    void sweepReachesTheServerWithItsChannelsOnce() {
        REQUIRE_SERVER();
        {
            Connection db;
            QVERIFY2(openServerConnection(db), qPrintable(pg_error));
            // Builds today's schema first and then takes it back to version 1 by dropping the
            // channel table and setting the version number.
            QVERIFY2(records_schema::prepareServer(db, &pg_error), qPrintable(pg_error));
            QVERIFY2(db.exec("DROP TABLE production_record_channels", &pg_error), qPrintable(pg_error));
            QVERIFY2(db.exec("UPDATE records_schema SET version = 1", &pg_error), qPrintable(pg_error));
        }
        auto store = openStore(serverOptions());
        QVERIFY(store);
        QSignalSpy reachable(store.get(), &RecordsStore::serverReachable);
        // The first report tells that the store has connected, and the upgrade is checked only
        // after it.
        QTRY_VERIFY(!reachable.isEmpty());
        QVERIFY(reachable.last().at(0).toBool());
        Connection db;
        QVERIFY2(openServerConnection(db), qPrintable(pg_error));
        QSqlQuery q(db.database());
        QVERIFY(q.exec("SELECT version FROM records_schema") && q.next());
        // Written as a number, so raising the server's schema version means changing this line as
        // well.
        QCOMPARE(q.value(0).toInt(), 5);

        // The server refuses the last channel row: the record must not arrive without it.
        QVERIFY2(db.exec("ALTER TABLE production_record_channels ADD CONSTRAINT refuse_2440 "
                         "CHECK (freq_mhz <> 2440)",
                         &pg_error),
                 qPrintable(pg_error));
        store->add(sweepRecord());
        store->add(makeRecord(1));
        QTRY_VERIFY_WITH_TIMEOUT(!reachable.last().at(0).toBool(), 10000);
        // The server must be empty. makeRecord(1) would be accepted but stays behind the refused
        // sweep, because records are sent strictly in order.
        QCOMPARE(serverIds(), QStringList());
        QCOMPARE(store->unsentCount(), 2);
        // With the constraint gone the store's next try succeeds by itself; nothing has to be
        // added again.
        QVERIFY2(db.exec("ALTER TABLE production_record_channels DROP CONSTRAINT refuse_2440", &pg_error),
                 qPrintable(pg_error));
        QVERIFY(store->waitIdle(IDLE_TIMEOUT_MS));
        const QStringList expected = {sweepRecord().id, makeRecord(1).id};
        QCOMPARE(serverIds(), expected);
        compareServerChannels(sweepOnServer());
    }

    // A golden unit's record arrives with its calibration, locally and on the server, once however
    // often it is sent; its run stays out of yield.
    void calibrationTravelsWithItsRecordOnce() {
        REQUIRE_SERVER();
        // Starts at 08:02, before the golden check at 08:07, but is added after it. The local
        // query therefore lists it last, and so does the server's numbering.
        TestResult production = makeRecord(2);
        production.calibration_id = QStringLiteral("cal-base");
        production.rssi_dbm = -58.25;
        production.rssi_corrected_dbm = -52.0;
        production.slot = QStringLiteral("Slot 2");
        std::unique_ptr<RecordsStore> store;
        // The check is added twice in the first round and everything is sent again in the second,
        // so repeated ids are met both locally and on the server.
        sendTwice({goldenCheck(), goldenCheck(), production}, store);
        QVERIFY(store);

        TestResult stored_check = goldenCheck();
        // The NaN inherited from sweepRecord() comes back as no value, as in storedSweep().
        stored_check.channels[1].per_percent.reset();
        stored_check.calibration.reset();
        const QVector<TestResult> stored = store->query({});
        QCOMPARE(stored.size(), 2);
        compareRecords(stored[0], stored_check);  // newest first
        compareRecords(stored[1], production);
        const QVector<Calibration> kept =
            store->calibrations(goldenCheck().station, QStringLiteral("Slot 2"), 10);
        QCOMPARE(kept.size(), 1);
        compareCalibrations(kept[0], *goldenCheck().calibration);
        // Two records are stored, but the check run is left out of the count. The yields by slot
        // and the number of production units follow the same rule.
        QCOMPARE(store->summarize({}).tested, qint64(1));
        QCOMPARE(store->slotYields({}).size(), 1);
        QCOMPARE(store->productionUnitsSince(production.station, QStringLiteral("Slot 2"), BASE_UTC), 1);

        Connection db;
        QVERIFY2(openServerConnection(db), qPrintable(pg_error));
        QCOMPARE(idsInOrder(db, QStringLiteral("SELECT id FROM production_calibrations")),
                 QStringList{QStringLiteral("check-1")});
        QSqlQuery q(db.database());
        QVERIFY(q.exec("SELECT COUNT(*), SUM(drift_db) FROM production_calibration_channels") && q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        // 0.25 + 3.1; the third channel has no drift, and SUM passes over NULL.
        QCOMPARE(q.value(1).toDouble(), 3.35);
        QVERIFY(q.exec("SELECT calibration_id, run_kind, rssi_corrected_dbm FROM production_records ORDER BY "
                       "server_seq") &&
                q.next());
        // The query is sorted by server_seq, so the first row is the golden check and the second
        // the production record.
        QCOMPARE(q.value(1).toString(), QStringLiteral("check"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("cal-base"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("production"));
        QCOMPARE(q.value(2).toDouble(), -52.0);
    }

    void absentServerNeitherBlocksWritesNorTheEnd() {
        // Nothing listens on the port of a stopped server: connections are refused at once.
        REQUIRE_SERVER();
        QVERIFY2(pg->stop(&pg_error), qPrintable(pg_error));
        auto store = openStore(serverOptions());
        QVERIFY(store);
        QSignalSpy reachable(store.get(), &RecordsStore::serverReachable);
        QSignalSpy added(store.get(), &RecordsStore::recordAdded);
        for (int n = 1; n <= 3; ++n)
            store->add(makeRecord(n));
        // The local writes are reported as done although no server can be reached.
        QTRY_COMPARE(added.count(), 3);
        QTRY_COMPARE(reachable.count(), 1);
        QCOMPARE(reachable.at(0).at(0).toBool(), false);
        QCOMPARE(store->unsentCount(), 3);
        QElapsedTimer timer;
        timer.start();
        // Destroys the store with three records unsent. It must not wait for the server: they are
        // in the local file, marked as unsent.
        store.reset();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // Leaves the server running as it was found. If a check above fails first, serverReady()
        // starts it again for the next test.
        QVERIFY2(pg->start(&pg_error), qPrintable(pg_error));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated
// .moc file has to be included after it for the signals and slots to be linked.
RFTOOL_TEST_MAIN(TestRecordsStore)
#include "test_records_store.moc"
