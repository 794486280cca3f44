/*
 * Keeps test records in a local SQLite file and, when a server is set, copies them there. add()
 * only appends to a queue in memory; the writer thread commits the front record, dequeues it and
 * posts recordAdded, while the forwarder thread sends rows still marked unsent in batches and
 * marks them after the server's commit. Methods that read the file open a connection of their own
 * and see committed rows; countForMac adds the queue to them. Where commit_mutex and queue_mutex
 * are both held, commit_mutex is taken first.
 */
#include "records/records_store.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <QtDebug>
#include <algorithm>
#include <chrono>
#include <vector>

#include "records/store_schema.h"

using records_schema::Connection;
using Clock = std::chrono::steady_clock;

namespace {

// The WHERE condition of a filter and its bound values, in order.
std::pair<QString, QVariantList> whereClause(const RecordFilter& filter) {
    // Starting from a true condition lets each part below begin with AND, and an empty filter
    // matches every row. The n-th value belongs to the n-th question mark, so a part and its value
    // are added together. The limit is not part of the condition: query() applies it, the counting
    // methods ignore it.
    QString sql = QStringLiteral("1 = 1");
    QVariantList values;
    if (filter.from_utc.isValid()) {
        sql += QStringLiteral(" AND start_ms >= ?");
        values << filter.from_utc.toMSecsSinceEpoch();
    }
    // The upper bound is exclusive: a record that starts exactly at to_utc falls into the next
    // range, so ranges laid end to end count it once.
    if (filter.to_utc.isValid()) {
        sql += QStringLiteral(" AND start_ms < ?");
        values << filter.to_utc.toMSecsSinceEpoch();
    }
    if (filter.verdict) {
        sql += QStringLiteral(" AND verdict = ?");
        values << verdictName(*filter.verdict);
    }
    if (!filter.mode.isEmpty()) {
        sql += QStringLiteral(" AND mode = ?");
        values << filter.mode;
    }
    if (!filter.mac_text.isEmpty()) {
        // The user's text is a literal part of the MAC, never a pattern.
        QString pattern = filter.mac_text;
        // The backslash is escaped first, or it would double the ones added for % and _. The text
        // `A_1` becomes `A\_1` and is bound as `%A\_1%`, which matches only a literal underscore.
        pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('%'), QLatin1String("\\%"))
            .replace(QLatin1Char('_'), QLatin1String("\\_"));
        sql += QStringLiteral(" AND mac LIKE ? ESCAPE '\\'");
        values << QStringLiteral("%") + pattern + QStringLiteral("%");
    }
    if (filter.slot) {
        sql += QStringLiteral(" AND slot = ?");
        // A null QString would bind as NULL, which no slot is.
        values << (filter.slot->isNull() ? QString(QLatin1String("")) : *filter.slot);
    }
    return {sql, values};
}

// Returns 0 for an empty set, so a filter that matches nothing shows 0 percent and divides by
// nothing.
double percentOf(qint64 part, qint64 whole) {
    return whole > 0 ? 100.0 * double(part) / double(whole) : 0.0;
}

// A failed local write (disk full, read-only, locked) is tried again after this pause.
constexpr int WRITE_RETRY_MS = 2000;
// A line server that does not answer is given up on after this long, so nothing hangs on it.
constexpr int SERVER_CONNECT_TIMEOUT_S = 3;
// Reconnecting to the server backs off from the first pause to the last, doubling.
constexpr int SERVER_RETRY_FIRST_MS = 250;
constexpr int SERVER_RETRY_MAX_MS = 5000;
// Records sent to the server in one transaction when catching up.
constexpr int FORWARD_BATCH_RECORDS = 200;
// Pause before the forwarder reads the local file again after it found nothing to send or could
// not mark what it sent.
constexpr int FORWARD_RECHECK_MS = 100;

// The question marks have to equal the columns of columnList() in number, and the binding has to
// follow that list's order. The conflict clause turns a repeated id into an insert of no rows
// instead of an error.
QString insertLocalSql() {
    return QStringLiteral(
               "INSERT INTO records (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
               "?, ?) "
               "ON CONFLICT (id) DO NOTHING")
        .arg(records_schema::columnList());
}

// Needs no conflict clause: channel rows are written only after their record's own row turned out
// to be new.
QString insertLocalChannelSql() {
    return QStringLiteral("INSERT INTO record_channels (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .arg(records_schema::channelColumnList());
}

QString insertLocalCalibrationSql() {
    return QStringLiteral("INSERT INTO calibrations (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .arg(records_schema::calibrationColumnList());
}

QString insertLocalCalibrationChannelSql() {
    return QStringLiteral("INSERT INTO calibration_channels (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .arg(records_schema::calibrationChannelColumnList());
}

// Inserts records with their channel rows inside the caller's transaction; the statements are
// prepared once for a whole batch.
class LocalInsert {
public:
    // A constructor cannot return a failure, so the first statement that does not prepare leaves
    // its message in prepare_error and the later ones are not tried. insert() reports it.
    explicit LocalInsert(const QSqlDatabase& db)
        : record_insert(db), channel_insert(db), calibration_insert(db), calibration_channel_insert(db) {
        if (!record_insert.prepare(insertLocalSql()))
            prepare_error = record_insert.lastError().text();
        else if (!channel_insert.prepare(insertLocalChannelSql()))
            prepare_error = channel_insert.lastError().text();
        else if (!calibration_insert.prepare(insertLocalCalibrationSql()))
            prepare_error = calibration_insert.lastError().text();
        else if (!calibration_channel_insert.prepare(insertLocalCalibrationChannelSql()))
            prepare_error = calibration_channel_insert.lastError().text();
    }

    // `inserted` is false when the id was already stored: that record's channels are not written
    // either, so a record sent twice never gets a second set.
    bool insert(const TestResult& record, bool* inserted, QString* error) {
        // Without this check a failed preparation would show up later as a less telling execution
        // error.
        if (!prepare_error.isEmpty()) {
            *error = prepare_error;
            return false;
        }
        records_schema::bindLocal(record_insert, record);
        if (!record_insert.exec()) {
            *error = record_insert.lastError().text();
            return false;
        }
        *inserted = record_insert.numRowsAffected() == 1;
        if (!*inserted)
            return true;
        // The index is stored as the position, which is what the reading side sorts by to restore
        // the test order.
        for (int position = 0; position < record.channels.size(); ++position) {
            records_schema::bindLocalChannel(channel_insert, record.id, position, record.channels[position]);
            if (!channel_insert.exec()) {
                *error = channel_insert.lastError().text();
                return false;
            }
        }
        // Reached only for a new record. A calibration that fails makes the whole insert fail, so
        // the caller rolls back the record and its channels as well.
        return !record.calibration || insertCalibration(*record.calibration, error);
    }

    // Before ROLLBACK, which a statement still in progress could hold up.
    void finish() {
        record_insert.finish();
        channel_insert.finish();
        calibration_insert.finish();
        calibration_channel_insert.finish();
    }

private:
    // Stops at the first row that fails and leaves the rows already written to the caller's
    // ROLLBACK.
    bool insertCalibration(const Calibration& calibration, QString* error) {
        records_schema::bindLocalCalibration(calibration_insert, calibration);
        if (!calibration_insert.exec()) {
            *error = calibration_insert.lastError().text();
            return false;
        }
        for (int position = 0; position < calibration.channels.size(); ++position) {
            records_schema::bindLocalCalibrationChannel(calibration_channel_insert, calibration.id, position,
                                                        calibration.channels[position]);
            if (!calibration_channel_insert.exec()) {
                *error = calibration_channel_insert.lastError().text();
                return false;
            }
        }
        return true;
    }

    QSqlQuery record_insert;
    QSqlQuery channel_insert;
    QSqlQuery calibration_insert;
    QSqlQuery calibration_channel_insert;
    QString prepare_error;
};

// Writes one record and its channels in their own transaction. `inserted` is false when its id was
// already stored. `commit` runs the COMMIT, so the caller can tie it to the record leaving its
// queue.
template <typename CommitFn>
bool writeRecord(Connection& db, const TestResult& record, bool* inserted, QString* error, CommitFn commit) {
    // IMMEDIATE takes the write lock at the start, so a file locked by someone else fails here and
    // not halfway through the inserts.
    if (!db.exec(QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    {
        // The inner scope ends the prepared statements before the COMMIT runs.
        LocalInsert insert(db.database());
        if (!insert.insert(record, inserted, error)) {
            insert.finish();
            db.exec(QStringLiteral("ROLLBACK"), nullptr);
            return false;
        }
    }
    // A failed commit must end the transaction too, or the next BEGIN on this connection would be
    // refused.
    if (!commit(error)) {
        db.exec(QStringLiteral("ROLLBACK"), nullptr);
        return false;
    }
    return true;
}

// Records whose channels are read by one statement: well under the 999 values older SQLite
// versions bind at most.
constexpr int CHANNEL_READ_RECORDS = 500;

// Fills in the channels of `records`, in test order, with one statement per CHANNEL_READ_RECORDS
// records instead of one per record.
bool readChannels(const QSqlDatabase& db, TestResult* records, int count, QString* error) {
    if (count == 0)
        return true;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A file without sweeps, the usual case, is known by one look instead of a probe per record.
    if (!q.exec(QStringLiteral("SELECT 1 FROM record_channels LIMIT 1"))) {
        *error = q.lastError().text();
        return false;
    }
    // No channel row exists at all, so the records' lists stay as they came.
    if (!q.next())
        return true;
    q.finish();
    QHash<QString, TestResult*> by_id;
    int prepared_for = 0;
    // With 1200 records the chunks are 500, 500 and 200. The statement is prepared for 500 marks,
    // used twice, and prepared again for the last 200.
    for (int first = 0; first < count; first += CHANNEL_READ_RECORDS) {
        const int n = std::min(CHANNEL_READ_RECORDS, count - first);
        if (n != prepared_for) {
            QStringList marks;
            for (int i = 0; i < n; ++i)
                marks << QStringLiteral("?");
            // The key's order: each record's channels by position.
            if (!q.prepare(QStringLiteral("SELECT %1 FROM record_channels WHERE record_id IN (%2) "
                                          "ORDER BY record_id, position")
                               .arg(records_schema::channelColumnList(), marks.join(QLatin1Char(','))))) {
                *error = q.lastError().text();
                return false;
            }
            prepared_for = n;
        }
        by_id.clear();
        // The hash points into the caller's array, which therefore must not grow or move while
        // this runs. Clearing first keeps a record from getting its channels appended to older
        // ones.
        for (int i = first; i < first + n; ++i) {
            records[i].channels.clear();
            by_id.insert(records[i].id, &records[i]);
            q.addBindValue(records[i].id);
        }
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        // The first column read is taken as the record id, so channelColumnList() has to begin
        // with it. Rows arrive by position within each record, so appending keeps their order.
        while (q.next()) {
            if (TestResult* record = by_id.value(q.value(0).toString()))
                record->channels.append(records_schema::readChannel(q));
        }
    }
    return true;
}

// The channels of `calibrations`, in position order.
bool readCalibrationChannels(const QSqlDatabase& db, QVector<Calibration>& calibrations, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(
            QStringLiteral("SELECT %1 FROM calibration_channels WHERE calibration_id = ? ORDER BY position")
                .arg(records_schema::calibrationChannelColumnList()))) {
        *error = q.lastError().text();
        return false;
    }
    // One prepared statement is run again for each calibration, with its id bound anew.
    for (Calibration& calibration : calibrations) {
        q.addBindValue(calibration.id);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        calibration.channels.clear();
        while (q.next())
            calibration.channels.append(records_schema::readCalibrationChannel(q));
    }
    return true;
}

// The calibrations made by golden units' records among `records`, attached to them: a record goes
// to the server with its calibration or not at all.
bool readRecordCalibrations(const QSqlDatabase& db, TestResult* records, int count, QString* error) {
    // The statement is prepared once and run for each golden record; production records cost no
    // query.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM calibrations WHERE record_id = ?")
                       .arg(records_schema::calibrationColumnList()))) {
        *error = q.lastError().text();
        return false;
    }
    for (int i = 0; i < count; ++i) {
        TestResult& record = records[i];
        // Cleared first, so a record for which no row is found ends up without a calibration.
        record.calibration.reset();
        if (record.run_kind == RunKind::Production)
            continue;
        q.addBindValue(record.id);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        QVector<Calibration> found;
        // At most one calibration is attached to a record, the first row found.
        if (q.next())
            found.append(records_schema::readCalibration(q));
        q.finish();
        // The second branch is reached only when a calibration was found but its channels could
        // not be read. Failing then keeps the record from being sent with an incomplete
        // calibration.
        if (!found.isEmpty() && readCalibrationChannels(db, found, error))
            record.calibration = found.first();
        else if (!found.isEmpty())
            return false;
    }
    return true;
}

}  // namespace

RecordsStore::RecordsStore(QObject* parent) : QObject(parent) {
    // Qt has to know the type by name to carry it in a signal queued to a receiver on another
    // thread.
    qRegisterMetaType<TestResult>("TestResult");
}

// Both stop flags are set before either thread is joined, so they wind down side by side. Each
// flag is followed or guarded by its condition variable's mutex: a thread that has just checked
// its flag but does not sleep yet would otherwise miss the wake-up.
RecordsStore::~RecordsStore() {
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        stopping = true;
    }
    queue_cv.notify_all();
    forwarder_stop = true;
    { std::lock_guard<std::mutex> lock(forward_mutex); }
    forward_cv.notify_all();
    // The threads run only after a successful open(), so a store that was never opened has nothing
    // to join.
    if (writer.joinable())
        writer.join();
    if (forwarder.joinable())
        forwarder.join();
    // Whatever is still queued here was not saved by the writer's last transaction, or was added
    // to a store never opened. It is lost with the object, so the log gives its number.
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (!queue.empty())
        qWarning().noquote() << QStringLiteral("records store: %1 record(s) could not be written to %2")
                                    .arg(queue.size())
                                    .arg(options.sqlite_path);
}

int RecordsStore::schemaVersion() {
    return records_schema::localVersion();
}

// Checks the path, prepares the file and then starts the threads. Each failure returns before any
// member is changed, so open() can be called again after it, for instance with another path. A
// second open() on an open store is refused.
bool RecordsStore::open(const StoreOptions& store_options, QString* error) {
    QString dummy;
    QString& message = error ? *error : dummy;
    if (isOpen()) {
        message = QStringLiteral("the records store is already open on %1").arg(options.sqlite_path);
        return false;
    }
    const QString path = store_options.sqlite_path;
    if (path.isEmpty()) {
        message = QStringLiteral("no records file was given");
        return false;
    }
    // A path that does not exist yet is fine, since the file is created; an existing folder or
    // other non-file is refused.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        message = QStringLiteral("%1 is not a file").arg(path);
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        message = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return false;
    }
    if (!records_schema::looksLikeSqlite(path, &message))
        return false;
    int unsent_now = 0;
    {
        // This connection serves the preparation only and goes out of scope before the threads
        // start; each thread opens its own, because Qt allows a connection to be used only in the
        // thread that created it.
        Connection db;
        if (!db.openLocal(path, false, &message)) {
            message = QStringLiteral("cannot open %1: %2").arg(path, message);
            return false;
        }
        if (!records_schema::prepareLocal(db, &message))
            return false;
        // Rows left unsent by an earlier run are counted before the writer exists, so none of them
        // is counted a second time when the writer raises the number.
        if (store_options.server.enabled) {
            QSqlQuery q(db.database());
            if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM records WHERE sent = 0")) || !q.next()) {
                message = QStringLiteral("cannot read %1: %2").arg(path, q.lastError().text());
                return false;
            }
            unsent_now = q.value(0).toInt();
        }
    }
    // Both threads read the options without a lock, so they are set before the threads start and
    // must not change afterwards.
    options = store_options;
    unsent = unsent_now;
    opened = true;
    writer = std::thread([this] { writerLoop(); });
    if (options.server.enabled)
        forwarder = std::thread([this] { forwarderLoop(); });
    return true;
}

// Callable from several threads and returns without touching the disk. Records added before open()
// stay queued until the writer starts. A record without an id gets one here, and the caller can
// then learn it only from recordAdded.
void RecordsStore::add(const TestResult& result) {
    TestResult record = result;
    if (record.id.isEmpty())
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        queue.push_back(std::move(record));
    }
    queue_cv.notify_one();
}

// Runs the emitter in the event loop of the thread the store lives in, so the worker threads never
// emit directly. A thread without a running event loop gets no signals.
void RecordsStore::post(std::function<void()> emitter) {
    QMetaObject::invokeMethod(this, std::move(emitter), Qt::QueuedConnection);
}

// The empty lock matters: a waiter holds idle_mutex from checking its condition until it sleeps,
// so passing through the mutex makes sure the notification does not fall in between. Callers hold
// no queue_mutex here, because a waiter takes it while holding idle_mutex.
void RecordsStore::notifyIdleWaiters() {
    { std::lock_guard<std::mutex> lock(idle_mutex); }
    idle_cv.notify_all();
}

// Writes the queue one record per transaction, in the order added, so each record is on file and
// announced as soon as possible. A failing record stays in front and is retried, and those behind
// it wait.
void RecordsStore::writerLoop() {
    Connection db;
    // Opened now, not with the first record: that record's verdict waits for its commit, and
    // opening the file (its pragmas, its WAL and shared memory, read at the first statement) is
    // the slowest part of a first write. A file that cannot be opened yet is tried again with
    // the first record.
    if (db.openLocal(options.sqlite_path, false, nullptr))
        db.exec(QStringLiteral("SELECT 1 FROM records LIMIT 1"), nullptr);
    bool failing = false;
    Clock::time_point retry_at;
    const bool forward = options.server.enabled;
    // The commit and the removal from the queue are one step under commit_mutex, so countForMac
    // finds the record in the queue or in the file, not in both or neither. When COMMIT fails, the
    // record stays queued.
    auto commitAndDequeue = [&](QString* error) {
        std::lock_guard<std::mutex> commit_lock(commit_mutex);
        if (!db.exec(QStringLiteral("COMMIT"), error))
            return false;
        std::lock_guard<std::mutex> lock(queue_mutex);
        queue.pop_front();
        return true;
    };
    for (;;) {
        TestResult next;
        {
            std::unique_lock<std::mutex> lock(queue_mutex);
            // An add() during the pause after a failure wakes the loop, but the condition sends it
            // back to sleep until retry_at. Stopping ends the wait at once.
            while (!stopping && (queue.empty() || (failing && Clock::now() < retry_at))) {
                if (queue.empty())
                    queue_cv.wait(lock);
                else
                    queue_cv.wait_until(lock, retry_at);
            }
            if (stopping)
                break;
            // A copy, because the record stays in the queue until its commit. That remains the
            // front record meanwhile, as add() appends at the back and only this thread removes.
            next = queue.front();
        }
        QString error;
        bool inserted = false;
        const bool written = (db.isOpen() || db.openLocal(options.sqlite_path, false, &error)) &&
                             writeRecord(db, next, &inserted, &error, commitAndDequeue);
        if (!written) {
            // A fresh connection on the next try, in case the file was replaced or remounted.
            db.close();
            // The pause keeps a full disk or a locked file from being tried in a tight loop.
            retry_at = Clock::now() + std::chrono::milliseconds(WRITE_RETRY_MS);
            // Warned and signalled once per outage: five failed tries in a row give one
            // writeFailed, and the first success after them one writeRecovered.
            if (!failing) {
                failing = true;
                const QString detail = QStringLiteral("cannot write to %1: %2 (records are kept and retried)")
                                           .arg(options.sqlite_path, error);
                qWarning().noquote() << "records store:" << detail;
                post([this, detail] { emit writeFailed(detail); });
            }
            continue;
        }
        if (failing) {
            failing = false;
            post([this] { emit writeRecovered(); });
        }
        // An id that was already stored leaves the queue as well, but is neither announced nor
        // counted for the server.
        if (inserted) {
            if (forward) {
                // Raised before the forwarder is woken, so its check sees the new record. As the
                // commit came earlier, the forwarder may already have sent and subtracted it; the
                // number is then briefly below zero.
                ++unsent;
                { std::lock_guard<std::mutex> lock(forward_mutex); }
                forward_cv.notify_one();
            }
            post([this, next] { emit recordAdded(next); });
        }
        // After a duplicate too, since the queue became shorter either way.
        notifyIdleWaiters();
    }

    // Leaving: what is still queued goes in one transaction, so a long queue is not a long wait;
    // the busy time-out bounds a locked file.
    std::deque<TestResult> rest;
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        // Copied rather than moved: the queue is emptied only after the commit, so the destructor
        // can report what was not saved.
        rest = queue;
    }
    if (rest.empty())
        return;
    QString error;
    bool ok = (db.isOpen() || db.openLocal(options.sqlite_path, false, &error)) &&
              db.exec(QStringLiteral("BEGIN IMMEDIATE"), &error);
    if (ok) {
        LocalInsert insert(db.database());
        // One failure ends the loop and undoes the whole batch, so the remaining records are
        // stored together or not at all. No signals are posted for them.
        for (const TestResult& record : rest) {
            bool inserted = false;
            ok = insert.insert(record, &inserted, &error);
            if (!ok) {
                insert.finish();
                break;
            }
        }
    }
    if (ok) {
        // The same order of locks and the same single step as commitAndDequeue.
        std::lock_guard<std::mutex> commit_lock(commit_mutex);
        ok = db.exec(QStringLiteral("COMMIT"), &error);
        if (ok) {
            std::lock_guard<std::mutex> lock(queue_mutex);
            queue.clear();
        }
    }
    if (!ok) {
        db.exec(QStringLiteral("ROLLBACK"), nullptr);
        qWarning().noquote() << QStringLiteral("records store: cannot write the last records to %1: %2")
                                    .arg(options.sqlite_path, error);
    }
}

// Sends unsent rows in batches: read from the file, insert on the server, commit there, then mark
// them locally. The file is the only source, so records survive a server outage or a restart. A
// crash between the two commits just sends a batch twice.
void RecordsStore::forwarderLoop() {
    const ServerOptions& server_options = options.server;
    Connection local;
    Connection server;
    bool server_ready = false;
    int reachable = -1;  // unknown until the first try
    int backoff_ms = SERVER_RETRY_FIRST_MS;
    Clock::time_point next_try = Clock::now();

    // Signals changes only. As the state starts out unknown, the first result is reported
    // whichever it is.
    auto setReachable = [&](bool now_reachable, const QString& detail) {
        if (reachable == int(now_reachable))
            return;
        reachable = int(now_reachable);
        // Host, port, database and role only: libpq keeps the password out of its messages.
        if (!now_reachable)
            qWarning().noquote() << QStringLiteral("records store: server %1:%2 database %3 as %4: %5")
                                        .arg(server_options.host)
                                        .arg(server_options.port)
                                        .arg(server_options.database, server_options.user, detail);
        post([this, now_reachable] { emit serverReachable(now_reachable); });
    };
    // Every server failure ends here: the connection is dropped and built anew after a pause. The
    // pauses run 250, 500, 1000, 2000, 4000 and then 5000 ms.
    auto serverFailed = [&](const QString& detail) {
        server.close();
        server_ready = false;
        setReachable(false, detail);
        next_try = Clock::now() + std::chrono::milliseconds(backoff_ms);
        backoff_ms = std::min(backoff_ms * 2, SERVER_RETRY_MAX_MS);
    };

    for (;;) {
        {
            std::unique_lock<std::mutex> lock(forward_mutex);
            // Until the server answered once (and after it dropped), keep trying even with nothing to
            // send, so its state is known early and stays current.
            auto work = [&] { return unsent > 0 || !server_ready; };
            // With work to do the thread sleeps until next_try at the latest; with none it sleeps
            // until the writer or the destructor wakes it. A new record does not shorten a pause
            // in progress.
            while (!forwarder_stop && !(work() && Clock::now() >= next_try)) {
                if (work())
                    forward_cv.wait_until(lock, next_try);
                else
                    forward_cv.wait(lock);
            }
        }
        // Leaves without sending the rest. Those rows keep sent = 0 and are counted by the next
        // open().
        if (forwarder_stop)
            break;

        QString error;
        // A local problem says nothing about the server, so its reported state and its backoff
        // stay untouched.
        if (!local.isOpen() && !local.openLocal(options.sqlite_path, false, &error)) {
            next_try = Clock::now() + std::chrono::milliseconds(WRITE_RETRY_MS);
            continue;
        }
        if (!server.isOpen() &&
            !server.openServer(server_options.host, server_options.port, server_options.database,
                               server_options.user, SERVER_CONNECT_TIMEOUT_S, &error)) {
            serverFailed(error);
            continue;
        }
        // The tables are prepared once per connection, as serverFailed clears the flag. The server
        // counts as reachable only after that.
        if (!server_ready) {
            if (!records_schema::prepareServer(server, &error)) {
                serverFailed(error);
                continue;
            }
            server_ready = true;
            setReachable(true, QString());
        }
        // The connection was made just to learn the server's state; there is nothing to send yet.
        if (unsent <= 0)
            continue;

        QVector<TestResult> batch;
        qint64 last_seq = 0;
        {
            QSqlQuery select(local.database());
            select.setForwardOnly(true);
            // Ascending seq makes last_seq the highest of the batch, which the marking below
            // relies on. The seq column stands first, hence the offset of 1 when the record is
            // read.
            select.prepare(QStringLiteral("SELECT seq, %1 FROM records WHERE sent = 0 ORDER BY seq LIMIT ?")
                               .arg(records_schema::columnList()));
            select.addBindValue(FORWARD_BATCH_RECORDS);
            if (select.exec()) {
                while (select.next()) {
                    last_seq = select.value(0).toLongLong();
                    batch.append(records_schema::readRecord(select, 1));
                }
            } else {
                // A failed read closes the connection, so the next round opens a fresh one.
                local.close();
            }
        }
        // A record goes to the server with all its channels or not at all.
        if (!batch.isEmpty() &&
            (!readChannels(local.database(), batch.data(), batch.size(), &error) ||
             !readRecordCalibrations(local.database(), batch.data(), batch.size(), &error))) {
            batch.clear();
            local.close();
        }
        if (batch.isEmpty()) {
            // The count ran ahead of the file (it is raised after the commit it counts); take the
            // file's word for it.
            QSqlQuery count(local.database());
            // Skipped after a read error, which closed the connection: the old number then stays
            // and keeps the loop trying.
            if (local.isOpen() && count.exec(QStringLiteral("SELECT COUNT(*) FROM records WHERE sent = 0")) &&
                count.next())
                unsent = count.value(0).toInt();
            next_try = Clock::now() + std::chrono::milliseconds(FORWARD_RECHECK_MS);
            notifyIdleWaiters();
            continue;
        }

        bool sent = false;
        {
            // A record and its channels in one transaction; sent again, both are no-ops. The
            // statements outlive the ROLLBACK, as an aborted transaction cannot free them.
            QSqlQuery insert(server.database());
            QSqlQuery channel_insert(server.database());
            QSqlQuery calibration_insert(server.database());
            QSqlQuery calibration_channel_insert(server.database());
            // Points to the statement that failed, since each one holds its own error text. While
            // it is null the work goes on.
            const QSqlQuery* failed = nullptr;
            sent = server.database().transaction();
            if (!sent)
                error = server.database().lastError().text();
            else if (!insert.prepare(records_schema::serverInsertSql()))
                failed = &insert;
            else if (!channel_insert.prepare(records_schema::serverChannelInsertSql()))
                failed = &channel_insert;
            else if (!calibration_insert.prepare(records_schema::serverCalibrationInsertSql()))
                failed = &calibration_insert;
            else if (!calibration_channel_insert.prepare(records_schema::serverCalibrationChannelInsertSql()))
                failed = &calibration_channel_insert;
            // One transaction covers the batch, so one bad row holds back all of its records, up
            // to 200, until a later try succeeds.
            for (int i = 0; sent && !failed && i < batch.size(); ++i) {
                const TestResult& record = batch[i];
                records_schema::bindServer(insert, record);
                if (!insert.exec())
                    failed = &insert;
                for (int position = 0; !failed && position < record.channels.size(); ++position) {
                    records_schema::bindServerChannel(channel_insert, record.id, position,
                                                      record.channels[position]);
                    if (!channel_insert.exec())
                        failed = &channel_insert;
                }
                if (!failed && record.calibration) {
                    const Calibration& calibration = *record.calibration;
                    records_schema::bindServerCalibration(calibration_insert, calibration);
                    if (!calibration_insert.exec())
                        failed = &calibration_insert;
                    for (int position = 0; !failed && position < calibration.channels.size(); ++position) {
                        records_schema::bindServerCalibrationChannel(calibration_channel_insert,
                                                                     calibration.id, position,
                                                                     calibration.channels[position]);
                        if (!calibration_channel_insert.exec())
                            failed = &calibration_channel_insert;
                    }
                }
            }
            if (failed) {
                sent = false;
                error = failed->lastError().text();
            }
            // Marked as sent only once the server committed; a record sent again after a lost
            // reply or a crash is a no-op there.
            if (sent && !server.database().commit()) {
                sent = false;
                error = server.database().lastError().text();
            }
            // Also after a failed commit; a connection that is already closed has nothing to roll
            // back.
            if (!sent && server.database().isOpen())
                server.database().rollback();
        }
        if (!sent) {
            serverFailed(error);
            continue;
        }
        setReachable(true, QString());
        // Reset only after a batch got through. A server that accepts connections but refuses the
        // data therefore still meets growing pauses.
        backoff_ms = SERVER_RETRY_FIRST_MS;

        int marked = 0;
        bool mark_ok = local.exec(QStringLiteral("BEGIN IMMEDIATE"), &error);
        if (mark_ok) {
            QSqlQuery mark(local.database());
            // With unsent rows 3, 7 and 9 in the batch, last_seq is 9 and the three are marked by
            // one statement. This relies on rows added meanwhile getting a higher seq.
            mark.prepare(QStringLiteral("UPDATE records SET sent = 1 WHERE sent = 0 AND seq <= ?"));
            mark.addBindValue(last_seq);
            mark_ok = mark.exec();
            marked = mark_ok ? mark.numRowsAffected() : 0;
        }
        mark_ok = mark_ok && local.exec(QStringLiteral("COMMIT"), &error);
        // The server has the batch by now, so the rows are simply sent again after a short pause,
        // which changes nothing there.
        if (!mark_ok) {
            local.exec(QStringLiteral("ROLLBACK"), nullptr);
            local.close();
            next_try = Clock::now() + std::chrono::milliseconds(FORWARD_RECHECK_MS);
            continue;
        }
        // Subtracts the rows really marked and leaves alone what the writer added meanwhile.
        unsent -= marked;
        notifyIdleWaiters();
    }
}

// Returns the stored records with their channels, newest first. Records still in the queue are
// missing. The list is also empty when the store is closed or a read fails, with the reason of a
// failed read in the log.
QVector<TestResult> RecordsStore::query(const RecordFilter& filter) const {
    QVector<TestResult> records;
    if (!isOpen())
        return records;
    // A connection per call lets any thread query, as none is shared between threads.
    Connection db;
    QString error;
    if (!db.openLocal(options.sqlite_path, true, &error)) {
        qWarning().noquote() << "records store: cannot read" << options.sqlite_path << error;
        return records;
    }
    const auto [where, values] = whereClause(filter);
    QString sql = QStringLiteral("SELECT %1 FROM records WHERE %2").arg(records_schema::columnList(), where);
    // Records with the same start time are ordered by seq, the later stored first, so the order is
    // the same on each call.
    sql += QStringLiteral(" ORDER BY start_ms DESC, seq DESC");
    if (filter.limit > 0) {
        sql += QStringLiteral(" LIMIT %1").arg(filter.limit);
    }
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec()) {
        qWarning().noquote() << "records store: query failed on" << options.sqlite_path
                             << q.lastError().text();
        return records;
    }
    // Grown as a std::vector, which moves its records, where QVector would copy each on growth.
    std::vector<TestResult> rows;
    while (q.next())
        rows.push_back(records_schema::readRecord(q));
    q.finish();
    // The rows no longer grow, so the pointers taken inside stay valid. On failure the result is
    // still empty: no record is returned without its channels.
    if (!readChannels(db.database(), rows.data(), int(rows.size()), &error)) {
        qWarning().noquote() << "records store: cannot read the channels of" << options.sqlite_path << error;
        return records;
    }
    records.reserve(int(rows.size()));
    for (TestResult& row : rows)
        records.append(std::move(row));
    return records;
}

// Gives in one row what summarizeRecords works out from a list: tested and passed, then units and
// units that passed first time. The filter's limit is not applied.
RecordSummary RecordsStore::summarize(const RecordFilter& filter) const {
    RecordSummary summary;
    if (!isOpen())
        return summary;
    Connection db;
    QString error;
    if (!db.openLocal(options.sqlite_path, true, &error)) {
        qWarning().noquote() << "records store: cannot read" << options.sqlite_path << error;
        return summary;
    }
    const auto [where, values] = whereClause(filter);
    // Counted in the database, so a summary of 100,000 records reads no record. A unit is a MAC
    // in any case (MACs are stored without surrounding blanks); its first record is its earliest.
    const QString sql =
        QStringLiteral(
            "SELECT t.n, t.p, u.n, u.p FROM "
            "(SELECT COUNT(*) AS n, SUM(verdict = 'PASS') AS p FROM records WHERE %1 AND run_kind = "
            "'production') "
            "AS t, (SELECT COUNT(*) AS n, SUM(verdict = 'PASS') AS p FROM (SELECT verdict, MIN(start_ms) "
            "FROM records WHERE %1 AND run_kind = 'production' AND mac <> '' GROUP BY mac COLLATE NOCASE)) "
            "AS u")
            .arg(where);
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    q.prepare(sql);
    // The condition stands twice, its values in the same order each time.
    for (int i = 0; i < 2; ++i) {
        for (const QVariant& value : values)
            q.addBindValue(value);
    }
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "records store: summary failed on" << options.sqlite_path
                             << q.lastError().text();
        return summary;
    }
    // In SQLite a plain column beside MIN() comes from the row that holds the minimum, so the
    // inner verdict is that of the unit's earliest record. Over no rows SUM gives NULL, which
    // reads as 0 here.
    summary.tested = q.value(0).toLongLong();
    summary.passed = q.value(1).toLongLong();
    // Every verdict other than PASS counts as failed, ERROR included.
    summary.failed = summary.tested - summary.passed;
    summary.units = q.value(2).toLongLong();
    summary.yield_percent = percentOf(summary.passed, summary.tested);
    summary.first_pass_yield_percent = percentOf(q.value(3).toLongLong(), summary.units);
    return summary;
}

// Counts a unit's records in the queue and in the file: two queued and three stored give 5. The
// writer's commits wait while this runs.
int RecordsStore::countForMac(const QString& mac) const {
    // Held across both counts so a record moving from the queue into the file is seen once.
    std::lock_guard<std::mutex> commit_lock(commit_mutex);
    int count = 0;
    {
        // queue_mutex is released before the file is read, so add() is not held up by the disk.
        std::lock_guard<std::mutex> lock(queue_mutex);
        count = int(std::count_if(queue.begin(), queue.end(), [&](const TestResult& r) {
            return r.mac.compare(mac, Qt::CaseInsensitive) == 0;
        }));
    }
    // When the file is not open or cannot be read, the count covers the queue alone.
    if (!isOpen())
        return count;
    Connection db;
    QString error;
    if (!db.openLocal(options.sqlite_path, true, &error)) {
        qWarning().noquote() << "records store: cannot read" << options.sqlite_path << error;
        return count;
    }
    QSqlQuery q(db.database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM records WHERE mac = ? COLLATE NOCASE"));
    // A null string would bind as NULL, and no row equals NULL; the empty text finds the records
    // without a MAC.
    q.addBindValue(mac.isNull() ? QString(QLatin1String("")) : mac);
    if (q.exec() && q.next())
        count += q.value(0).toInt();
    return count;
}

// Includes the record being written, which leaves the queue only after its commit.
int RecordsStore::pendingCount() const {
    std::lock_guard<std::mutex> lock(queue_mutex);
    return int(queue.size());
}

// The number can dip below zero when the forwarder is faster than the writer's count, so it is cut
// off at 0. Without a server nothing counts as unsent.
int RecordsStore::unsentCount() const {
    return options.server.enabled ? std::max(0, unsent.load()) : 0;
}

// The condition is checked at once and after each notification, so an idle store returns true
// without waiting. At the time-out its last value is returned.
bool RecordsStore::waitIdle(int timeout_ms) {
    std::unique_lock<std::mutex> lock(idle_mutex);
    return idle_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [this] { return pendingCount() == 0 && unsentCount() == 0; });
}

// Leaves the server out, so an outage there does not delay it.
bool RecordsStore::waitWritten(int timeout_ms) {
    std::unique_lock<std::mutex> lock(idle_mutex);
    return idle_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [this] { return pendingCount() == 0; });
}

QVector<SlotYield> RecordsStore::slotYields(const RecordFilter& filter) const {
    QVector<SlotYield> yields;
    if (!isOpen())
        return yields;
    Connection db;
    QString error;
    if (!db.openLocal(options.sqlite_path, true, &error)) {
        qWarning().noquote() << "records store: cannot read" << options.sqlite_path << error;
        return yields;
    }
    const auto [where, values] = whereClause(filter);
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    // The database groups and sorts by slot, so single-unit runs, whose slot is the empty text,
    // come first. A slot without matching records has no row.
    q.prepare(
        QStringLiteral(
            "SELECT slot, COUNT(*), SUM(verdict = 'PASS') FROM records WHERE %1 AND run_kind = 'production' "
            "GROUP BY slot "
            "ORDER BY slot")
            .arg(where));
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec()) {
        qWarning().noquote() << "records store: slot summary failed on" << options.sqlite_path
                             << q.lastError().text();
        return yields;
    }
    while (q.next()) {
        SlotYield yield{q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(), 0};
        yield.yield_percent = percentOf(yield.passed, yield.tested);
        yields.append(yield);
    }
    return yields;
}

// The calibrations of one station and slot, newest first; for the same time the later stored one
// leads.
QVector<Calibration> RecordsStore::calibrations(const QString& station, const QString& slot,
                                                int limit) const {
    QVector<Calibration> found;
    if (!isOpen())
        return found;
    Connection db;
    QString error;
    if (!db.openLocal(options.sqlite_path, true, &error)) {
        qWarning().noquote() << "records store: cannot read" << options.sqlite_path << error;
        return found;
    }
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM calibrations WHERE station = ? AND slot = ? "
                             "ORDER BY time_ms DESC, rowid DESC LIMIT ?")
                  .arg(records_schema::calibrationColumnList()));
    q.addBindValue(station.isNull() ? QString(QLatin1String("")) : station);
    q.addBindValue(slot.isNull() ? QString(QLatin1String("")) : slot);
    // At least one row is asked for: 0 gives one here, unlike a filter's limit, and a negative
    // number would mean no limit to SQLite.
    q.addBindValue(std::max(1, limit));
    if (!q.exec()) {
        qWarning().noquote() << "records store: calibrations failed on" << options.sqlite_path
                             << q.lastError().text();
        return found;
    }
    while (q.next())
        found.append(records_schema::readCalibration(q));
    q.finish();
    // Calibrations without their channels would be incomplete, so a failed read returns none.
    if (!readCalibrationChannels(db.database(), found, &error)) {
        qWarning().noquote() << "records store: cannot read calibration channels of" << options.sqlite_path
                             << error;
        found.clear();
    }
    return found;
}

// Counts distinct MACs, so a unit tested three times counts once, and records without a MAC do not
// count. A closed store or a failed read gives 0.
int RecordsStore::productionUnitsSince(const QString& station, const QString& slot,
                                       const QDateTime& from) const {
    if (!isOpen())
        return 0;
    Connection db;
    QString error;
    if (!db.openLocal(options.sqlite_path, true, &error)) {
        qWarning().noquote() << "records store: cannot read" << options.sqlite_path << error;
        return 0;
    }
    QSqlQuery q(db.database());
    q.prepare(
        QStringLiteral("SELECT COUNT(DISTINCT mac) FROM records WHERE slot = ? AND station = ? AND "
                       "run_kind = 'production' AND mac <> '' AND start_ms >= ?"));
    q.addBindValue(slot.isNull() ? QString(QLatin1String("")) : slot);
    q.addBindValue(station.isNull() ? QString(QLatin1String("")) : station);
    // An invalid time falls back to 0, the epoch, so all records since 1970 count.
    q.addBindValue(from.isValid() ? from.toMSecsSinceEpoch() : 0);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}
