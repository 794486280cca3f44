#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVector>

#include "records/test_result.h"

// The records' tables, their migrations and the mapping of a TestResult to rows, for the local
// SQLite file and the line's PostgreSQL server.
namespace records_schema {

// Written into the local file's header so another program's SQLite file is never taken for ours.
constexpr int LOCAL_APPLICATION_ID = 0x52465452;  // "RFTR"
// Lets another thread's commit finish before a statement gives up as "locked".
constexpr int LOCAL_BUSY_TIMEOUT_MS = 500;
// WAL with FULL syncs the log at every commit: a committed record survives a power loss, at about
// one fsync per record on the store's own thread (bench/records_bench.cpp measures it).
constexpr const char* LOCAL_SYNCHRONOUS = "FULL";
constexpr qint64 LOCAL_READ_MMAP_BYTES = 256LL * 1024 * 1024;

// One Qt SQL connection owned by the thread that made it; closed and removed when destroyed.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The local file: `read_only` for readers; writers get synchronous=FULL and enforced foreign keys.
    bool openLocal(const QString& path, bool read_only, QString* error);
    // The line server; the password comes from libpq's password file or PGPASSWORD.
    bool openServer(const QString& host, int port, const QString& database, const QString& user,
                    int connect_timeout_s, QString* error);
    void close();
    bool isOpen() const { return !name.isEmpty() && db.isOpen(); }
    QSqlDatabase& database() { return db; }
    // Runs a statement without results; false with the driver's text in `error`.
    bool exec(const QString& sql, QString* error);

private:
    QString name;
    QSqlDatabase db;
};

// The first 16 bytes of every SQLite 3 database.
bool looksLikeSqlite(const QString& path, QString* error);

// The version the local file is migrated to.
int localVersion();
// Checks the file is ours (or new) and not newer than this program, then migrates it; nothing is
// written to a file that is refused.
bool prepareLocal(Connection& db, QString* error);

// Column list shared by INSERT and SELECT on both databases, in binding order.
QString columnList();
// Binds the record's fields in columnList() order starting at the first placeholder.
void bindLocal(QSqlQuery& query, const TestResult& result);
// The server cannot hold U+0000 in text; it becomes U+FFFD in the server's copy only.
void bindServer(QSqlQuery& query, const TestResult& result);
// Reads columnList() starting at column `first`.
TestResult readRecord(const QSqlQuery& query, int first = 0);

// The channel rows of a sweep, shared by INSERT and SELECT on both databases, in binding order:
// record_id and position (the channel's place in test order) come first.
QString channelColumnList();
// Bind one channel row in channelColumnList() order; the server's copy loses U+0000 as a record's.
void bindLocalChannel(QSqlQuery& query, const QString& record_id, int position, const ChannelResult& channel);
void bindServerChannel(QSqlQuery& query, const QString& record_id, int position,
                       const ChannelResult& channel);
// Reads a row of channelColumnList() starting at column `first`; record_id and position are left
// to the caller.
ChannelResult readChannel(const QSqlQuery& query, int first = 0);

// A golden unit's calibration or check, kept with its record; same pattern as the channels.
QString calibrationColumnList();
void bindLocalCalibration(QSqlQuery& query, const Calibration& calibration);
void bindServerCalibration(QSqlQuery& query, const Calibration& calibration);
// Without its channels.
Calibration readCalibration(const QSqlQuery& query, int first = 0);
// calibration_id and position come first.
QString calibrationChannelColumnList();
void bindLocalCalibrationChannel(QSqlQuery& query, const QString& calibration_id, int position,
                                 const CalibrationChannel& channel);
void bindServerCalibrationChannel(QSqlQuery& query, const QString& calibration_id, int position,
                                  const CalibrationChannel& channel);
CalibrationChannel readCalibrationChannel(const QSqlQuery& query, int first = 0);

// Parameters as a JSON array of {"name","value"} objects, which keeps their order.
QString parametersToJson(const QVector<std::pair<QString, QString>>& parameters);
QVector<std::pair<QString, QString>> parametersFromJson(const QString& json);

// Creates or migrates the server's table; refuses a server schema newer than this program's.
bool prepareServer(Connection& db, QString* error);
// INSERT of one record that is a no-op when the server already has its id.
QString serverInsertSql();
// INSERT of one channel row that is a no-op when the server already has that record's position.
QString serverChannelInsertSql();
// INSERTs of a calibration and of one of its channels, each a no-op when the server has it.
QString serverCalibrationInsertSql();
QString serverCalibrationChannelInsertSql();

}  // namespace records_schema
