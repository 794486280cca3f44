#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

#include "records/test_result.h"

class QIODevice;

// Records as CSV for spreadsheets and scripts: RFC 4180 (CRLF line ends, quoted fields where
// needed), UTF-8 with a byte-order mark so that spreadsheets read Chinese text intact, one
// header row of fixed English column names, then one row per record in the given order.
// Absent measurements are empty fields.

// The header row's column names.
QStringList recordCsvHeader();
// One record's fields, unquoted and unguarded, in header order.
QStringList recordCsvFields(const TestResult& record);
// A field as it goes into the file: a text a spreadsheet would take for a formula (starting
// with =, +, -, @, tab or CR) gets a leading apostrophe unless it is a plain number such as
// -45; then it is quoted when it holds a comma, quote, CR or LF.
QString csvField(const QString& text);

// A measurement as a CSV field: empty when absent, a fraction with 15 significant digits.
QString csvValue(const std::optional<qint64>& value);
QString csvValue(const std::optional<int>& value);
QString csvValue(const std::optional<double>& value);

// Writes a CSV file to an open device: the byte-order mark, the header row, then `row_count`
// rows that `row_fields(i)` gives unquoted and unguarded. False when the device took less than
// was written.
bool writeCsv(QIODevice& device, const QStringList& header, int row_count,
              const std::function<QStringList(int row)>& row_fields);
// Writes the file at `path` with `write` through a staged copy that replaces the file only
// when complete. On failure `reason` (when given) says why.
bool saveCsv(const QString& path, const std::function<bool(QIODevice& device)>& write, QString* reason);

// Writes the whole file to an open device. False when the device took less than was written.
bool writeRecordsCsv(QIODevice& device, const QVector<TestResult>& records);
// Writes the file at `path` through a staged copy that replaces the file only when complete,
// so a failed export never leaves a cut-off file or destroys an older one. On failure `reason`
// (when given) says why.
bool saveRecordsCsv(const QString& path, const QVector<TestResult>& records, QString* reason = nullptr);
