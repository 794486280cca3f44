/*
 * Writes test records, or other rows a caller supplies, as CSV. saveRecordsCsv() passes a writer
 * to saveCsv(), which opens the file and commits it if the writer succeeds; the writer goes
 * through writeCsv(), which asks for one row at a time, turns it into a line and sends the lines
 * on in blocks. Errors travel back as false, and saveCsv() adds the text of the file's error.
 */
#include "records/record_csv.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Lets spreadsheet programs recognise UTF-8 instead of assuming a local code page. It is written
// once, before the header.
constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";
constexpr char CSV_LINE_END[] = "\r\n";
// Rows are handed to the device in blocks of about this size rather than one write per row.
constexpr int CSV_WRITE_BLOCK_BYTES = 1 << 20;
constexpr int CSV_DOUBLE_DIGITS = 15;

// Puts the parameters into one cell, as in "a=1; b=2". Names and values are not escaped.
QString parametersText(const QVector<std::pair<QString, QString>>& parameters) {
    QStringList parts;
    parts.reserve(parameters.size());
    for (const auto& [name, value] : parameters) {
        parts << name + QLatin1Char('=') + value;
    }
    return parts.join(QStringLiteral("; "));
}

// Lets csvField() tell a negative reading from text that starts with a sign: "-52.25" and "1e-05"
// match, "-5 dBm" does not.
bool isPlainNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

// A short write counts as a failure, as does the -1 of a device error.
bool writeAll(QIODevice& device, const QByteArray& bytes) {
    return device.write(bytes) == bytes.size();
}

QByteArray csvLine(const QStringList& fields) {
    QString line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += QLatin1Char(',');
        }
        line += csvField(fields[i]);
    }
    line += QLatin1String(CSV_LINE_END);
    return line.toUtf8();
}

}  // namespace

// An absent value gives an empty cell, which keeps "not measured" apart from a measured 0.
QString csvValue(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QString();
}

QString csvValue(const std::optional<int>& value) {
    return value ? QString::number(*value) : QString();
}

QString csvValue(const std::optional<double>& value) {
    // 15 significant digits: every measured value exactly, without binary noise such as
    // 12.300000000000001.
    return value ? QString::number(*value, 'g', CSV_DOUBLE_DIGITS) : QString();
}

QStringList recordCsvHeader() {
    return {QStringLiteral("id"), QStringLiteral("start_utc"), QStringLiteral("duration_ms"),
            QStringLiteral("station"), QStringLiteral("tool_version"), QStringLiteral("firmware_version"),
            QStringLiteral("mac"), QStringLiteral("paired_mac"), QStringLiteral("mode"),
            QStringLiteral("automatic"), QStringLiteral("parameters"), QStringLiteral("received"),
            QStringLiteral("expected"), QStringLiteral("per_percent"), QStringLiteral("received_percent"),
            QStringLiteral("rssi_dbm"), QStringLiteral("verdict"), QStringLiteral("reason"),
            // Added later, at the end, so a sheet made for the first columns still reads them.
            QStringLiteral("slot"), QStringLiteral("run_kind"), QStringLiteral("calibration_id"),
            QStringLiteral("rssi_corrected_dbm")};
}

// The order must match recordCsvHeader() cell for cell; a new column goes at the end of both.
QStringList recordCsvFields(const TestResult& record) {
    const QString start =
        record.start_utc.isValid() ? record.start_utc.toUTC().toString(Qt::ISODateWithMs) : QString();
    return {record.id,
            start,
            QString::number(record.duration_ms),
            record.station,
            record.tool_version,
            record.firmware_version,
            record.mac,
            record.paired_mac,
            record.mode,
            record.automatic ? QStringLiteral("true") : QStringLiteral("false"),
            parametersText(record.parameters),
            csvValue(record.received),
            csvValue(record.expected),
            csvValue(record.per_percent),
            csvValue(record.received_percent),
            csvValue(record.rssi_dbm),
            verdictName(record.verdict),
            record.reason,
            record.slot,
            runKindName(record.run_kind),
            record.calibration_id,
            csvValue(record.rssi_corrected_dbm)};
}

// A leading sign that spreadsheets take for a formula gets an apostrophe first, then quoting
// follows, so the apostrophe lands inside the quotes: =A1,B1 becomes "'=A1,B1". Plain numbers skip
// the first step, so -52.25 stays a number.
QString csvField(const QString& text) {
    QString field = text;
    if (!field.isEmpty() && !isPlainNumber(field)) {
        const QChar first = field.front();
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
            first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r')) {
            field.prepend(QLatin1Char('\''));
        }
    }
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
        field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'))) {
        // Inner quotes are doubled before the outer pair is added; the other way round would
        // double the outer pair too.
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

// Calls row_fields once per row in ascending order and stops at the first failed write. With no
// rows the output is the header alone.
bool writeCsv(QIODevice& device, const QStringList& header, int row_count,
              const std::function<QStringList(int row)>& row_fields) {
    QByteArray block = QByteArray(UTF8_BOM) + csvLine(header);
    for (int i = 0; i < row_count; ++i) {
        block += csvLine(row_fields(i));
        if (block.size() >= CSV_WRITE_BLOCK_BYTES) {
            if (!writeAll(device, block)) {
                return false;
            }
            block.clear();
        }
    }
    // Sends what is left below the block size, including the header of a short table.
    return writeAll(device, block);
}

// QSaveFile writes to a temporary file and replaces the target on commit(), so a failure before
// that leaves an existing file untouched. The reason may be null.
bool saveCsv(const QString& path, const std::function<bool(QIODevice& device)>& write, QString* reason) {
    QSaveFile file(path);
    const auto fail = [&file, reason] {
        if (reason != nullptr) {
            *reason = file.errorString();
        }
        file.cancelWriting();
        return false;
    };
    // Opened without the Text flag, which on Windows would turn each "\r\n" into "\r\r\n".
    if (!file.open(QIODevice::WriteOnly)) {
        return fail();
    }
    if (!write(file)) {
        return fail();
    }
    // A full disk or a failed rename shows here; the old file then stays as it was.
    if (!file.commit()) {
        return fail();
    }
    return true;
}

bool writeRecordsCsv(QIODevice& device, const QVector<TestResult>& records) {
    return writeCsv(device, recordCsvHeader(), records.size(),
                    [&records](int row) { return recordCsvFields(records[row]); });
}

bool saveRecordsCsv(const QString& path, const QVector<TestResult>& records, QString* reason) {
    return saveCsv(
        path, [&records](QIODevice& device) { return writeRecordsCsv(device, records); }, reason);
}
