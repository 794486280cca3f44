/*
 * Opens the local SQLite file and the PostgreSQL server, brings each one's schema up to date step
 * by step, and converts records, channels and calibrations to and from their rows. A Connection is
 * opened first and then passed to prepareLocal() or prepareServer(), which run just the steps the
 * stored version still lacks. After that, a column list, a bind function and a read function work
 * together by position: they share one column order, so a change to one must be made in the
 * others. The local and server paths share the same binding code and differ in the function that
 * cleans each text.
 */
#include "records/store_schema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QVariant>
#include <atomic>
#include <cmath>

namespace records_schema {

namespace {

// Each step takes the file from version (index) to (index + 1); steps are only ever appended.
// The rssi_dbm columns were declared INTEGER when readings were whole dB; SQLite keeps a
// quarter-dB reading such as -100.25 as REAL in them (INTEGER affinity converts only what it can
// without loss), so the local file needs no step for it.
const QVector<QStringList>& localSteps() {
    // The number of entries is the schema version, four here, so appending a step is what raises
    // localVersion(). A column added to a table that may already hold rows must be nullable or
    // carry a default, as slot does with '', because SQLite refuses a NOT NULL column without one.
    static const QVector<QStringList> steps = {
        {
            // seq is the write order: the server receives records in it and ties of start time
            // are listed in it.
            QStringLiteral("CREATE TABLE records ("
                           " seq INTEGER PRIMARY KEY,"
                           " id TEXT NOT NULL UNIQUE,"
                           " start_ms INTEGER,"
                           " duration_ms INTEGER NOT NULL,"
                           " station TEXT NOT NULL,"
                           " tool_version TEXT NOT NULL,"
                           " firmware_version TEXT NOT NULL,"
                           " mac TEXT NOT NULL,"
                           " paired_mac TEXT NOT NULL,"
                           " mode TEXT NOT NULL,"
                           " automatic INTEGER NOT NULL,"
                           " parameters TEXT NOT NULL,"
                           " received INTEGER,"
                           " expected INTEGER,"
                           " per_percent REAL,"
                           " received_percent REAL,"
                           " rssi_dbm INTEGER,"
                           " verdict TEXT NOT NULL,"
                           " reason TEXT NOT NULL,"
                           " sent INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE INDEX records_start ON records(start_ms)"),
            QStringLiteral("CREATE INDEX records_mac ON records(mac COLLATE NOCASE)"),
            // The view's usual filters read only their rows, already newest first.
            QStringLiteral("CREATE INDEX records_verdict ON records(verdict, start_ms)"),
            QStringLiteral("CREATE INDEX records_mode ON records(mode, start_ms)"),
            // Only the few records not yet on the server are in it.
            QStringLiteral("CREATE INDEX records_unsent ON records(seq) WHERE sent = 0"),
        },
        {
            // A channel sweep's channels, position being the place in test order. Without a rowid
            // the rows are kept in key order, so a record's channels are read together.
            QStringLiteral("CREATE TABLE record_channels ("
                           " record_id TEXT NOT NULL REFERENCES records(id),"
                           " position INTEGER NOT NULL,"
                           " channel INTEGER NOT NULL,"
                           " freq_mhz INTEGER NOT NULL,"
                           " received INTEGER,"
                           " expected INTEGER,"
                           " per_percent REAL,"
                           " received_percent REAL,"
                           " rssi_dbm INTEGER,"
                           " verdict TEXT NOT NULL,"
                           " reason TEXT NOT NULL,"
                           " PRIMARY KEY (record_id, position)) WITHOUT ROWID"),
        },
        {
            // The station's slot (test place) a unit was tested in; '' for a single-unit run.
            QStringLiteral("ALTER TABLE records ADD COLUMN slot TEXT NOT NULL DEFAULT ''"),
        },
        {
            // Golden units' runs are kept beside production's but counted apart; a production
            // record names the calibration its RSSI was judged through.
            QStringLiteral("ALTER TABLE records ADD COLUMN run_kind TEXT NOT NULL DEFAULT 'production'"),
            QStringLiteral("ALTER TABLE records ADD COLUMN calibration_id TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE records ADD COLUMN rssi_corrected_dbm REAL"),
            QStringLiteral("ALTER TABLE record_channels ADD COLUMN rssi_corrected_dbm REAL"),
            QStringLiteral("CREATE INDEX records_slot ON records(slot, start_ms)"),
            QStringLiteral("CREATE TABLE calibrations ("
                           " id TEXT PRIMARY KEY,"
                           " record_id TEXT NOT NULL REFERENCES records(id),"
                           " kind TEXT NOT NULL,"
                           " station TEXT NOT NULL,"
                           " slot TEXT NOT NULL,"
                           " time_ms INTEGER,"
                           " golden_mac TEXT NOT NULL,"
                           " golden_name TEXT NOT NULL,"
                           " tool_version TEXT NOT NULL,"
                           " base_id TEXT NOT NULL,"
                           " passed INTEGER NOT NULL,"
                           " reason TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX calibrations_slot ON calibrations(station, slot, time_ms)"),
            QStringLiteral("CREATE INDEX calibrations_record ON calibrations(record_id)"),
            QStringLiteral("CREATE TABLE calibration_channels ("
                           " calibration_id TEXT NOT NULL REFERENCES calibrations(id),"
                           " position INTEGER NOT NULL,"
                           " channel INTEGER NOT NULL,"
                           " freq_mhz INTEGER NOT NULL,"
                           " reference_rssi_dbm REAL NOT NULL,"
                           " measured_rssi_dbm REAL,"
                           " per_percent REAL,"
                           " offset_db REAL,"
                           " drift_db REAL,"
                           " PRIMARY KEY (calibration_id, position)) WITHOUT ROWID"),
        },
    };
    return steps;
}

// Key of the version row in records_schema. The steps spell the table name out themselves, so
// changing this text would not rename the table; it would start a second version row at 0 and run
// the steps again.
const QString SERVER_TABLE = QStringLiteral("production_records");

// Same scheme as localSteps(), but numbered on its own: the server has five steps where the local
// file has four, since changing the type of rssi_dbm needed a step only here. The two versions
// must therefore never be compared with each other.
const QVector<QStringList>& serverSteps() {
    static const QVector<QStringList> steps = {
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS production_records ("
                           " server_seq BIGSERIAL PRIMARY KEY,"
                           " id TEXT NOT NULL UNIQUE,"
                           " start_utc TIMESTAMPTZ,"
                           " duration_ms BIGINT NOT NULL,"
                           " station TEXT NOT NULL,"
                           " tool_version TEXT NOT NULL,"
                           " firmware_version TEXT NOT NULL,"
                           " mac TEXT NOT NULL,"
                           " paired_mac TEXT NOT NULL,"
                           " mode TEXT NOT NULL,"
                           " automatic BOOLEAN NOT NULL,"
                           " parameters JSONB NOT NULL,"
                           " received BIGINT,"
                           " expected BIGINT,"
                           " per_percent DOUBLE PRECISION,"
                           " received_percent DOUBLE PRECISION,"
                           " rssi_dbm INTEGER,"
                           " verdict TEXT NOT NULL,"
                           " reason TEXT NOT NULL,"
                           " received_utc TIMESTAMPTZ NOT NULL DEFAULT now())"),
            QStringLiteral(
                "CREATE INDEX IF NOT EXISTS production_records_start ON production_records(start_utc)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_mac ON production_records(mac)"),
        },
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS production_record_channels ("
                           " record_id TEXT NOT NULL REFERENCES production_records(id),"
                           " position INTEGER NOT NULL,"
                           " channel INTEGER NOT NULL,"
                           " freq_mhz INTEGER NOT NULL,"
                           " received BIGINT,"
                           " expected BIGINT,"
                           " per_percent DOUBLE PRECISION,"
                           " received_percent DOUBLE PRECISION,"
                           " rssi_dbm INTEGER,"
                           " verdict TEXT NOT NULL,"
                           " reason TEXT NOT NULL,"
                           " PRIMARY KEY (record_id, position))"),
        },
        {
            // RSSI as read, in quarter dB: an INTEGER column would round -100.25 to -100.
            QStringLiteral("ALTER TABLE production_records ALTER COLUMN rssi_dbm TYPE DOUBLE PRECISION"),
            QStringLiteral(
                "ALTER TABLE production_record_channels ALTER COLUMN rssi_dbm TYPE DOUBLE PRECISION"),
        },
        {
            QStringLiteral(
                "ALTER TABLE production_records ADD COLUMN IF NOT EXISTS slot TEXT NOT NULL DEFAULT ''"),
        },
        {
            QStringLiteral("ALTER TABLE production_records ADD COLUMN IF NOT EXISTS run_kind TEXT NOT NULL "
                           "DEFAULT 'production'"),
            QStringLiteral("ALTER TABLE production_records ADD COLUMN IF NOT EXISTS calibration_id TEXT NOT "
                           "NULL DEFAULT ''"),
            QStringLiteral(
                "ALTER TABLE production_records ADD COLUMN IF NOT EXISTS rssi_corrected_dbm DOUBLE "
                "PRECISION"),
            QStringLiteral(
                "ALTER TABLE production_record_channels ADD COLUMN IF NOT EXISTS rssi_corrected_dbm "
                "DOUBLE PRECISION"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS production_calibrations ("
                           " id TEXT PRIMARY KEY,"
                           " record_id TEXT NOT NULL REFERENCES production_records(id),"
                           " kind TEXT NOT NULL,"
                           " station TEXT NOT NULL,"
                           " slot TEXT NOT NULL,"
                           " time_utc TIMESTAMPTZ,"
                           " golden_mac TEXT NOT NULL,"
                           " golden_name TEXT NOT NULL,"
                           " tool_version TEXT NOT NULL,"
                           " base_id TEXT NOT NULL,"
                           " passed BOOLEAN NOT NULL,"
                           " reason TEXT NOT NULL,"
                           " received_utc TIMESTAMPTZ NOT NULL DEFAULT now())"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS production_calibrations_slot ON "
                           "production_calibrations(station, slot, time_utc)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS production_calibration_channels ("
                           " calibration_id TEXT NOT NULL REFERENCES production_calibrations(id),"
                           " position INTEGER NOT NULL,"
                           " channel INTEGER NOT NULL,"
                           " freq_mhz INTEGER NOT NULL,"
                           " reference_rssi_dbm DOUBLE PRECISION NOT NULL,"
                           " measured_rssi_dbm DOUBLE PRECISION,"
                           " per_percent DOUBLE PRECISION,"
                           " offset_db DOUBLE PRECISION,"
                           " drift_db DOUBLE PRECISION,"
                           " PRIMARY KEY (calibration_id, position))"),
        },
    };
    return steps;
}

// SQL NULL becomes an empty optional, so a figure that was not measured stays distinct from a
// measured 0; toLongLong() alone would turn both into 0.
std::optional<qint64> longLongOrNone(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

// The counterpart of optionalDouble(): a NaN written through that function comes back from here as
// an empty optional.
std::optional<double> doubleOrNone(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}

// Qt binds a null QString as SQL NULL, which the NOT NULL text columns refuse. The Latin-1 literal
// gives a string that is empty but not null, so a text that was never set is stored as ''.
QString nonNull(const QString& text) {
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// The null variant carries the LongLong type, so the driver is given a typed NULL instead of an
// untyped variant.
QVariant optionalInt(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QVariant::LongLong);
}

// An empty optional and a NaN both end up as NULL, so the difference between the two is not kept
// in the database.
QVariant optionalDouble(const std::optional<double>& value) {
    // Neither database keeps NaN as a number.
    return value && !std::isnan(*value) ? QVariant(*value) : QVariant(QVariant::Double);
}

// Milliseconds since 1970 in UTC, or NULL for an invalid time. One and a half seconds past the
// epoch gives 1500, which the server's insert statements divide back into 1.5 seconds.
QVariant startMs(const QDateTime& start) {
    return start.isValid() ? QVariant(start.toMSecsSinceEpoch()) : QVariant(QVariant::LongLong);
}

// The text cleaner for the server: PostgreSQL text cannot hold U+0000, and one such character
// would make the whole insert fail. Each is replaced by U+FFFD, one for one, so the length stays
// the same. A null text becomes empty first, as for the local file.
QString withoutNul(const QString& text) {
    QString copy = nonNull(text);
    copy.replace(QChar(0), QChar(0xFFFD));
    return copy;
}

// Stops at the first statement that fails and leaves the earlier ones applied. It opens no
// transaction itself, so the caller must have begun one and must roll it back on false.
bool runSteps(Connection& db, const QStringList& step, QString* error) {
    for (const QString& sql : step)
        if (!db.exec(sql, error))
            return false;
    return true;
}

// The fallback also covers a query that ran without error but gave no row: its error text is
// empty, and the message shown would otherwise end in nothing.
QString driverError(const QSqlError& e) {
    const QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

}  // namespace

// Every open takes a fresh connection name from an atomic counter, so two Connection objects, even
// on different threads, do not replace each other in Qt's registry of names. `error` may be null.
// On failure the name is removed again and the object is as after close().
bool Connection::openLocal(const QString& path, bool read_only, QString* error) {
    static std::atomic<int> counter{0};
    // Reopening must drop the earlier connection first: the name is overwritten next, and the old
    // one could then no longer be removed from Qt's registry.
    close();
    name = QStringLiteral("records-local-%1").arg(counter.fetch_add(1));
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // With a timeout, a statement that meets another connection's lock waits for it up to this
    // long instead of failing at once.
    QString opts = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(LOCAL_BUSY_TIMEOUT_MS);
    if (read_only)
        opts += QStringLiteral(";QSQLITE_OPEN_READONLY");
    // Options take effect only when the connection is opened, so they have to be set before
    // open().
    db.setConnectOptions(opts);
    if (!db.open()) {
        if (error)
            *error = driverError(db.lastError());
        // Comes after the error text has been taken, because close() replaces the handle that
        // holds it.
        close();
        return false;
    }
    // Readers scan the file through the page cache instead of a read() per page.
    const QString pragma =
        read_only ? QStringLiteral("PRAGMA mmap_size=%1").arg(LOCAL_READ_MMAP_BYTES)
                  : QStringLiteral("PRAGMA synchronous=%1").arg(QLatin1String(LOCAL_SYNCHRONOUS));
    // Writers are held to channel rows belonging to a stored record.
    if (!exec(pragma, error) || (!read_only && !exec(QStringLiteral("PRAGMA foreign_keys=ON"), error))) {
        close();
        return false;
    }
    return true;
}

// No password is set, so libpq looks for it by its own rules. Keepalives start after 5 idle
// seconds and give up after 3 probes 2 seconds apart, about 5 + 3 x 2 = 11 seconds in all; sent
// data may stay unacknowledged for 10000 ms. `error` may be null, and a failed open leaves the
// object closed.
bool Connection::openServer(const QString& host, int port, const QString& database, const QString& user,
                            int connect_timeout_s, QString* error) {
    static std::atomic<int> counter{0};
    close();
    name = QStringLiteral("records-server-%1").arg(counter.fetch_add(1));
    db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(user);
    // Bounded connect, and a dead peer noticed within seconds instead of hanging a send.
    db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=5;"
                                        "keepalives_interval=2;keepalives_count=3;tcp_user_timeout=10000;"
                                        "application_name=rftool-records")
                             .arg(connect_timeout_s));
    if (!db.open()) {
        if (error)
            *error = driverError(db.lastError());
        close();
        return false;
    }
    // CREATE ... IF NOT EXISTS notices are expected, not worth a line on stderr.
    exec(QStringLiteral("SET client_min_messages TO warning"), nullptr);
    // The result of the SET is ignored: if it fails, the notices keep coming but the connection
    // can still be used.
    return true;
}

// An empty name means nothing is open, so closing twice, or closing before the first open, does
// nothing. Queries made on this connection must be gone by now, since Qt expects none to be left
// when its name is removed.
void Connection::close() {
    if (name.isEmpty())
        return;
    db.close();
    // Our own handle must be dropped before removeDatabase(); Qt warns that the connection is
    // still in use while a copy of it exists.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    name.clear();
}

bool Connection::exec(const QString& sql, QString* error) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = driverError(query.lastError());
    return false;
}

// Lets a caller check a path before SQLite touches it. A file that does not exist passes, as there
// is nothing to protect. `error` must not be null, because each refusal writes its reason there.
bool looksLikeSqlite(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // An SQLite file starts with 15 characters and a zero byte, 16 bytes in all. The comparison
    // gives the length explicitly so that the zero counts too. A file with only 1 to 15 bytes
    // yields a shorter head and is refused.
    const QByteArray head = file.read(16);
    // SQLite takes an empty file as a new database; there is nothing in it to lose.
    if (head.isEmpty() || head == QByteArray("SQLite format 3\0", 16))
        return true;
    *error =
        QStringLiteral("%1 is not a records database (not an SQLite file); it was left as it is").arg(path);
    return false;
}

// Derived from the list of steps, so there is no separate version number to keep in step with it.
int localVersion() {
    return localSteps().size();
}

// Both refusals, for a foreign file and for a newer one, come before the first statement that
// writes, which is what makes "left as it is" in their messages true. The connection must be open
// for writing and `error` must not be null.
bool prepareLocal(Connection& db, QString* error) {
    QSqlQuery q(db.database());
    auto pragmaInt = [&](const QString& name, int* value) {
        if (!q.exec(QStringLiteral("PRAGMA ") + name) || !q.next()) {
            *error = driverError(q.lastError());
            return false;
        }
        *value = q.value(0).toInt();
        return true;
    };
    int version = 0, app_id = 0, tables = 0;
    if (!pragmaInt(QStringLiteral("user_version"), &version) ||
        !pragmaInt(QStringLiteral("application_id"), &app_id))
        return false;
    // Indexes are counted as well as tables. What matters is only whether the count is 0, as it is
    // in a newly created file.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !q.next()) {
        *error = driverError(q.lastError());
        return false;
    }
    tables = q.value(0).toInt();
    // Ends the read statement, since an unfinished one could get in the way of the switch to WAL
    // and of the transactions below.
    q.finish();
    const QString path = db.database().databaseName();
    // A file is accepted if it bears our application id, or if it is blank in all three respects.
    // One with id 0 and version 0 but 12 tables belongs to somebody else and is refused, as is an
    // empty one that carries another id.
    if (app_id != LOCAL_APPLICATION_ID && (app_id != 0 || version != 0 || tables != 0)) {
        *error = QStringLiteral(
                     "%1 is an SQLite file of another program, not a records database; it was "
                     "left as it is")
                     .arg(path);
        return false;
    }
    // An older program does not know what later steps changed, so it must not write here. An equal
    // version passes, and the loop below then has nothing to do.
    if (version > localVersion()) {
        *error = QStringLiteral(
                     "%1 has records schema version %2, newer than the %3 this program knows; "
                     "update the program (the file was left as it is)")
                     .arg(path)
                     .arg(version)
                     .arg(localVersion());
        return false;
    }
    // SQLite cannot switch to WAL inside a transaction, so this has to come before the first
    // BEGIN. The mode is stored in the file, which is why it must also wait until the file is
    // known to be ours.
    QString step_error;
    if (!db.exec(QStringLiteral("PRAGMA journal_mode=WAL"), &step_error)) {
        *error = QStringLiteral("%1: cannot switch to WAL: %2").arg(path, step_error);
        return false;
    }
    // Each step has its own transaction, so a failure keeps the steps already done. From version
    // 2, v = 2 adds the slot column and stores 3, then v = 3 adds the calibration tables and
    // stores 4; if the latter fails, the file stays at 3 and the next start tries again from
    // there.
    for (int v = version; v < localVersion(); ++v) {
        // IMMEDIATE takes the write lock at the start, so any wait for another writer happens here
        // and not halfway through the step.
        bool ok = db.exec(QStringLiteral("BEGIN IMMEDIATE"), &step_error);
        ok = ok && runSteps(db, localSteps()[v], &step_error);
        // Written inside the transaction, so the version and the tables change together or not at
        // all. A version stored separately could name a schema that is not there.
        ok = ok && db.exec(QStringLiteral("PRAGMA user_version=%1").arg(v + 1), &step_error);
        // Marks the file as ours together with the very first step; without it the next start
        // would find tables under id 0 and refuse the file.
        ok = ok && db.exec(QStringLiteral("PRAGMA application_id=%1").arg(LOCAL_APPLICATION_ID), &step_error);
        ok = ok && db.exec(QStringLiteral("COMMIT"), &step_error);
        if (!ok) {
            // Passes no error pointer, so step_error keeps the cause of the failure. If BEGIN
            // itself failed there is nothing to roll back, and that second error is ignored on
            // purpose.
            db.exec(QStringLiteral("ROLLBACK"), nullptr);
            *error = QStringLiteral("%1: cannot bring the records schema to version %2: %3")
                         .arg(path)
                         .arg(v + 1)
                         .arg(step_error);
            return false;
        }
    }
    return true;
}

// The 22 columns in the order that bindRecord() writes and readRecord() reads. seq and sent are
// left out: SQLite assigns the first, and the second starts at its default of 0.
QString columnList() {
    return QStringLiteral(
        "id, start_ms, duration_ms, station, tool_version, firmware_version, mac, paired_mac, mode, "
        "automatic, "
        "parameters, received, expected, per_percent, received_percent, rssi_dbm, verdict, reason, slot, "
        "run_kind, calibration_id, rssi_corrected_dbm");
}

namespace {

// The measured figures and the verdict, the last columns of a record and of a channel row alike.
template <typename Figures>
void bindFigures(QSqlQuery& query, const Figures& f, QString (*text)(const QString&)) {
    // Seven values in table order, which readFigures() takes back in the same order. It serves any
    // type with these seven fields; here those are TestResult and ChannelResult.
    query.addBindValue(optionalInt(f.received));
    query.addBindValue(optionalInt(f.expected));
    query.addBindValue(optionalDouble(f.per_percent));
    query.addBindValue(optionalDouble(f.received_percent));
    query.addBindValue(optionalDouble(f.rssi_dbm));
    query.addBindValue(verdictName(f.verdict));
    query.addBindValue(text(f.reason));
}

// `first` is the index of the received column: 11 columns into a record, 4 into a channel row,
// plus whatever the caller selected before them.
template <typename Figures>
void readFigures(Figures& f, const QSqlQuery& q, int first) {
    f.received = longLongOrNone(q.value(first));
    f.expected = longLongOrNone(q.value(first + 1));
    f.per_percent = doubleOrNone(q.value(first + 2));
    f.received_percent = doubleOrNone(q.value(first + 3));
    f.rssi_dbm = doubleOrNone(q.value(first + 4));
    // A verdict name this program does not know is read as Error, so the row still loads and is
    // not mistaken for a pass.
    f.verdict = verdictFromName(q.value(first + 5).toString()).value_or(Verdict::Error);
    f.reason = q.value(first + 6).toString();
}

// The record's values in column order; `text` turns each text into what the database takes.
void bindRecord(QSqlQuery& query, const TestResult& r, QString (*text)(const QString&),
                const QString& parameters) {
    // Values are bound by position, so these calls must follow columnList() one for one. Two text
    // columns swapped here would be stored without any error from the database.
    query.addBindValue(text(r.id));
    query.addBindValue(startMs(r.start_utc));
    query.addBindValue(r.duration_ms);
    query.addBindValue(text(r.station));
    query.addBindValue(text(r.tool_version));
    query.addBindValue(text(r.firmware_version));
    // Without surrounding blanks, so that a unit's records meet under one MAC.
    query.addBindValue(text(r.mac.trimmed()));
    query.addBindValue(text(r.paired_mac));
    query.addBindValue(text(r.mode));
    // Bound as 0 or 1 for both databases: the local column is an INTEGER, and the server's insert
    // turns the number into a BOOLEAN with <> 0.
    query.addBindValue(r.automatic ? 1 : 0);
    query.addBindValue(parameters);
    bindFigures(query, r, text);
    // Columns that came with later schema steps follow the figures, so the indexes of the older
    // columns did not move. A new column belongs at the end for the same reason.
    query.addBindValue(text(r.slot));
    query.addBindValue(runKindName(r.run_kind));
    query.addBindValue(text(r.calibration_id));
    query.addBindValue(optionalDouble(r.rssi_corrected_dbm));
}

// Binds 4 + 7 + 1 = 12 values, matching channelColumnList(). record_id and position form the
// primary key, so a position may be used only once within a record.
void bindChannel(QSqlQuery& query, const QString& record_id, int position, const ChannelResult& c,
                 QString (*text)(const QString&)) {
    query.addBindValue(text(record_id));
    query.addBindValue(position);
    query.addBindValue(c.channel);
    query.addBindValue(c.freq_mhz);
    bindFigures(query, c, text);
    query.addBindValue(optionalDouble(c.rssi_corrected_dbm));
}

}  // namespace

// Local texts are stored as they are, apart from null becoming empty; a U+0000 is not replaced
// here as it is for the server.
void bindLocal(QSqlQuery& query, const TestResult& r) {
    bindRecord(query, r, nonNull, parametersToJson(r.parameters));
}

// bindRecord() binds the parameters without passing them through `text`, so their JSON is cleaned
// here. The escape is exchanged for another of six characters, which gives the same U+FFFD that
// withoutNul() puts into the other texts.
void bindServer(QSqlQuery& query, const TestResult& r) {
    // JSON escapes U+0000 as \u0000, which jsonb refuses as well.
    bindRecord(query, r, withoutNul,
               parametersToJson(r.parameters).replace(QLatin1String("\\u0000"), QLatin1String("\\ufffd")));
}

// `first` is the index of the id column, so a query may select other columns ahead of the list.
// With seq in front, `first` is 1 and the figures start at 1 + 11 = 12. Only the record's own row
// is read; its channels are separate rows for readChannel().
TestResult readRecord(const QSqlQuery& q, int first) {
    auto value = [&](int column) { return q.value(first + column); };
    TestResult r;
    r.id = value(0).toString();
    const QVariant start = value(1);
    // toLongLong() on NULL would give 0 and date the record to 1970, so a missing start is skipped
    // and the field is left as constructed.
    if (!start.isNull())
        r.start_utc = QDateTime::fromMSecsSinceEpoch(start.toLongLong(), Qt::UTC);
    r.duration_ms = value(2).toLongLong();
    r.station = value(3).toString();
    r.tool_version = value(4).toString();
    r.firmware_version = value(5).toString();
    r.mac = value(6).toString();
    r.paired_mac = value(7).toString();
    r.mode = value(8).toString();
    r.automatic = value(9).toInt() != 0;
    r.parameters = parametersFromJson(value(10).toString());
    // Takes columns 11 to 17, which is why the slot follows at 18.
    readFigures(r, q, first + 11);
    r.slot = value(18).toString();
    // An unknown kind counts as Production, which is also the column's default for rows stored
    // before the column existed.
    r.run_kind = runKindFromName(value(19).toString()).value_or(RunKind::Production);
    r.calibration_id = value(20).toString();
    r.rssi_corrected_dbm = doubleOrNone(value(21));
    return r;
}

// Twelve columns, shared by bindChannel(), readChannel() and the server's insert statement.
QString channelColumnList() {
    return QStringLiteral(
        "record_id, position, channel, freq_mhz, received, expected, per_percent, received_percent, "
        "rssi_dbm, verdict, reason, rssi_corrected_dbm");
}

void bindLocalChannel(QSqlQuery& query, const QString& record_id, int position,
                      const ChannelResult& channel) {
    bindChannel(query, record_id, position, channel, nonNull);
}

void bindServerChannel(QSqlQuery& query, const QString& record_id, int position,
                       const ChannelResult& channel) {
    bindChannel(query, record_id, position, channel, withoutNul);
}

// Columns 0 and 1, the record id and the position, are not read into the result. The caller has to
// order the rows by position and know which record they belong to.
ChannelResult readChannel(const QSqlQuery& q, int first) {
    auto value = [&](int column) { return q.value(first + column); };
    ChannelResult c;
    c.channel = value(2).toInt();
    c.freq_mhz = value(3).toInt();
    readFigures(c, q, first + 4);
    c.rssi_corrected_dbm = doubleOrNone(value(11));
    return c;
}

// Twelve columns in the order of bindCalibrationWith() and readCalibration(). The server's insert
// statement renames time_ms in this text, so that name must occur exactly once.
QString calibrationColumnList() {
    return QStringLiteral(
        "id, record_id, kind, station, slot, time_ms, golden_mac, golden_name, tool_version, base_id, "
        "passed, "
        "reason");
}

namespace {

// One order of values for both databases; `text` is nonNull for the local file and withoutNul for
// the server.
void bindCalibrationWith(QSqlQuery& query, const Calibration& c, QString (*text)(const QString&)) {
    query.addBindValue(text(c.id));
    query.addBindValue(text(c.record_id));
    query.addBindValue(runKindName(c.kind));
    query.addBindValue(text(c.station));
    query.addBindValue(text(c.slot));
    query.addBindValue(startMs(c.time_utc));
    // Trimmed like the MAC of a record, so that a golden unit's calibrations and its records carry
    // the same text.
    query.addBindValue(text(c.golden_mac.trimmed()));
    query.addBindValue(text(c.golden_name));
    query.addBindValue(text(c.tool_version));
    query.addBindValue(text(c.base_id));
    query.addBindValue(c.passed ? 1 : 0);
    query.addBindValue(text(c.reason));
}

// Binds nine values, matching calibrationChannelColumnList(). The calibration id and the position
// together form the key.
void bindCalibrationChannelWith(QSqlQuery& query, const QString& calibration_id, int position,
                                const CalibrationChannel& c, QString (*text)(const QString&)) {
    query.addBindValue(text(calibration_id));
    query.addBindValue(position);
    query.addBindValue(c.channel);
    query.addBindValue(c.freq_mhz);
    // Bound as a plain number because the column is NOT NULL: a channel row cannot be stored
    // without its reference. The readings after it may be missing and go in as NULL.
    query.addBindValue(c.reference_rssi_dbm);
    query.addBindValue(optionalDouble(c.measured_rssi_dbm));
    query.addBindValue(optionalDouble(c.per_percent));
    query.addBindValue(optionalDouble(c.offset_db));
    query.addBindValue(optionalDouble(c.drift_db));
}

}  // namespace

void bindLocalCalibration(QSqlQuery& query, const Calibration& calibration) {
    bindCalibrationWith(query, calibration, nonNull);
}

void bindServerCalibration(QSqlQuery& query, const Calibration& calibration) {
    bindCalibrationWith(query, calibration, withoutNul);
}

// `first` is the index of the calibration's id. An unknown kind falls back to Calibration here,
// not to Production as in readRecord(). The channels are rows of their own, read by
// readCalibrationChannel().
Calibration readCalibration(const QSqlQuery& q, int first) {
    auto value = [&](int column) { return q.value(first + column); };
    Calibration c;
    c.id = value(0).toString();
    c.record_id = value(1).toString();
    c.kind = runKindFromName(value(2).toString()).value_or(RunKind::Calibration);
    c.station = value(3).toString();
    c.slot = value(4).toString();
    // A NULL time leaves time_utc as constructed instead of turning it into 1970.
    if (!value(5).isNull())
        c.time_utc = QDateTime::fromMSecsSinceEpoch(value(5).toLongLong(), Qt::UTC);
    c.golden_mac = value(6).toString();
    c.golden_name = value(7).toString();
    c.tool_version = value(8).toString();
    c.base_id = value(9).toString();
    c.passed = value(10).toInt() != 0;
    c.reason = value(11).toString();
    return c;
}

QString calibrationChannelColumnList() {
    return QStringLiteral(
        "calibration_id, position, channel, freq_mhz, reference_rssi_dbm, measured_rssi_dbm, per_percent, "
        "offset_db, drift_db");
}

void bindLocalCalibrationChannel(QSqlQuery& query, const QString& calibration_id, int position,
                                 const CalibrationChannel& channel) {
    bindCalibrationChannelWith(query, calibration_id, position, channel, nonNull);
}

void bindServerCalibrationChannel(QSqlQuery& query, const QString& calibration_id, int position,
                                  const CalibrationChannel& channel) {
    bindCalibrationChannelWith(query, calibration_id, position, channel, withoutNul);
}

// As in readChannel(), the two key columns are skipped, so the order of the channels is up to the
// query.
CalibrationChannel readCalibrationChannel(const QSqlQuery& q, int first) {
    auto value = [&](int column) { return q.value(first + column); };
    CalibrationChannel c;
    c.channel = value(2).toInt();
    c.freq_mhz = value(3).toInt();
    c.reference_rssi_dbm = value(4).toDouble();
    c.measured_rssi_dbm = doubleOrNone(value(5));
    c.per_percent = doubleOrNone(value(6));
    c.offset_db = doubleOrNone(value(7));
    c.drift_db = doubleOrNone(value(8));
    return c;
}

// An array of objects, not one object keyed by name, because that keeps the order of the
// parameters and allows a name to occur twice. A single pair a, 1 becomes
// [{"name":"a","value":"1"}]; no parameters give [].
QString parametersToJson(const QVector<std::pair<QString, QString>>& parameters) {
    QJsonArray array;
    for (const auto& [name, value] : parameters)
        array.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The reverse of parametersToJson(). Text that is not valid JSON, or not an array, gives an empty
// list and no error.
QVector<std::pair<QString, QString>> parametersFromJson(const QString& json) {
    QVector<std::pair<QString, QString>> parameters;
    const QJsonArray array = QJsonDocument::fromJson(json.toUtf8()).array();
    parameters.reserve(array.size());
    for (const QJsonValue& item : array) {
        // An item that is not an object, or that lacks a member, still adds a pair, with empty
        // text in place of what is missing.
        const QJsonObject object = item.toObject();
        parameters.append({object.value(QLatin1String("name")).toString(),
                           object.value(QLatin1String("value")).toString()});
    }
    return parameters;
}

// Unlike the local file, all outstanding steps share one transaction, which PostgreSQL allows for
// table changes too: the server gets every one of them or stays at its old version. `error` must
// not be null. On false no transaction is meant to be left open, so both failure paths roll back.
bool prepareServer(Connection& db, QString* error) {
    QString step_error;
    // Stations of one line may create the table at the same moment: the version row, locked
    // FOR UPDATE, lets one of them migrate while the others wait.
    bool ok = db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records_schema ("
                                     " name TEXT PRIMARY KEY, version INTEGER NOT NULL)"),
                      &step_error);
    // A row lock lasts until the transaction ends, so the transaction has to begin before the
    // SELECT that takes it.
    ok = ok && db.exec(QStringLiteral("BEGIN"), &step_error);
    // FOR UPDATE can lock only a row that exists, so the first station puts one in with version 0.
    // For the others the insert does nothing and the stored version stays.
    ok = ok && db.exec(QStringLiteral("INSERT INTO records_schema (name, version) VALUES ('%1', 0) "
                                      "ON CONFLICT (name) DO NOTHING")
                           .arg(SERVER_TABLE),
                       &step_error);
    int version = 0;
    if (ok) {
        // The query lives in this block only, so it is gone before the steps run; the lock it took
        // belongs to the transaction and remains.
        QSqlQuery q(db.database());
        ok = q.exec(QStringLiteral("SELECT version FROM records_schema WHERE name = '%1' FOR UPDATE")
                        .arg(SERVER_TABLE)) &&
             q.next();
        if (ok)
            version = q.value(0).toInt();
        else
            step_error = driverError(q.lastError());
    }
    // A newer station has already moved the schema on. The rollback also releases the row lock,
    // which would otherwise keep other stations waiting.
    if (ok && version > serverSteps().size()) {
        db.exec(QStringLiteral("ROLLBACK"), nullptr);
        *error = QStringLiteral(
                     "the server's records table has schema version %1, newer than the %2 this "
                     "program knows; records stay in the local file")
                     .arg(version)
                     .arg(serverSteps().size());
        return false;
    }
    // From version 3 this runs the entries at index 3 and 4, after which the version is stored
    // once, as 5. A failed step clears `ok` and ends the loop.
    for (int v = version; ok && v < serverSteps().size(); ++v)
        ok = runSteps(db, serverSteps()[v], &step_error);
    if (ok && version < serverSteps().size())
        ok = db.exec(QStringLiteral("UPDATE records_schema SET version = %1 WHERE name = '%2'")
                         .arg(serverSteps().size())
                         .arg(SERVER_TABLE),
                     &step_error);
    // Needed even when no step ran, because it releases the lock on the version row.
    ok = ok && db.exec(QStringLiteral("COMMIT"), &step_error);
    if (!ok) {
        // After a failed statement PostgreSQL refuses all others until the transaction is rolled
        // back, so without this the connection could not be used again.
        db.exec(QStringLiteral("ROLLBACK"), nullptr);
        *error = QStringLiteral("cannot prepare the server's records table: %1").arg(step_error);
    }
    return ok;
}

// The 22 placeholders follow columnList(), with start_ms renamed to the server's start_utc.
// Dividing by 1000.0 keeps the fraction: 1500 ms becomes 1.5 s, where whole-number division would
// give 1. A NULL start stays NULL. A record sent again, say after a lost reply, meets its own id
// and is passed over, so the row already there is not changed.
QString serverInsertSql() {
    return QStringLiteral(
               "INSERT INTO production_records (%1) VALUES (?, to_timestamp(CAST(? AS BIGINT) / 1000.0), "
               "?, ?, ?, ?, ?, ?, ?, (CAST(? AS INTEGER) <> 0), CAST(? AS JSONB), ?, ?, ?, ?, ?, ?, ?, ?, ?, "
               "?, ?) "
               "ON CONFLICT (id) DO NOTHING")
        .arg(columnList().replace(QLatin1String("start_ms"), QLatin1String("start_utc")));
}

// The record's row must be inserted first, since record_id refers to it. A repeated channel is
// skipped by its key of record and position, so a send that broke off can be repeated whole.
QString serverChannelInsertSql() {
    return QStringLiteral(
               "INSERT INTO production_record_channels (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT (record_id, position) DO NOTHING")
        .arg(channelColumnList());
}

// Twelve placeholders, with the time and the boolean converted as in serverInsertSql(). The row
// refers to production_records, so the record of the calibration run has to be on the server
// before it.
QString serverCalibrationInsertSql() {
    return QStringLiteral(
               "INSERT INTO production_calibrations (%1) VALUES (?, ?, ?, ?, ?, "
               "to_timestamp(CAST(? AS BIGINT) / 1000.0), ?, ?, ?, ?, (CAST(? AS INTEGER) <> 0), ?) "
               "ON CONFLICT (id) DO NOTHING")
        .arg(calibrationColumnList().replace(QLatin1String("time_ms"), QLatin1String("time_utc")));
}

// Comes last in the order of sending: the calibration it refers to must already be there. The
// column names are the same in both databases, so nothing is renamed.
QString serverCalibrationChannelInsertSql() {
    return QStringLiteral(
               "INSERT INTO production_calibration_channels (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT (calibration_id, position) DO NOTHING")
        .arg(calibrationChannelColumnList());
}

}  // namespace records_schema
