#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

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

// Writes the whole file to an open device. False when the device took less than was written.
bool writeRecordsCsv(QIODevice& device, const QVector<TestResult>& records);
// Writes the file at `path` through a staged copy that replaces the file only when complete,
// so a failed export never leaves a cut-off file or destroys an older one. On failure `reason`
// (when given) says why.
bool saveRecordsCsv(const QString& path, const QVector<TestResult>& records, QString* reason = nullptr);
