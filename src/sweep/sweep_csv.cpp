/*
 * Lays out sweep results as CSV rows and leaves the encoding and file handling to the shared
 * record export: saveSweepCsv() wraps writeSweepCsv(), which supplies the header and builds each
 * row on request.
 */
#include "sweep/sweep_csv.h"

#include <QIODevice>

#include "records/record_csv.h"

QStringList sweepCsvHeader() {
    return {QStringLiteral("Channel"),    QStringLiteral("Frequency (MHz)"), QStringLiteral("Received"),
            QStringLiteral("Expected"),   QStringLiteral("PER %"),           QStringLiteral("Received %"),
            QStringLiteral("RSSI (dBm)"), QStringLiteral("Verdict"),         QStringLiteral("Reason")};
}

// Fields match the header by position only, so a column added, removed or moved here needs the
// same change in sweepCsvHeader().
QStringList sweepCsvFields(const ChannelResult& channel) {
    return {QString::number(channel.channel),
            QString::number(channel.freq_mhz),
            csvValue(channel.received),
            csvValue(channel.expected),
            csvValue(channel.per_percent),
            csvValue(channel.received_percent),
            csvValue(channel.rssi_dbm),
            verdictName(channel.verdict),
            channel.reason};
}

bool writeSweepCsv(QIODevice& device, const QVector<ChannelResult>& channels) {
    return writeCsv(device, sweepCsvHeader(), channels.size(),
                    [&channels](int row) { return sweepCsvFields(channels[row]); });
}

bool saveSweepCsv(const QString& path, const QVector<ChannelResult>& channels, QString* reason) {
    return saveCsv(
        path, [&channels](QIODevice& device) { return writeSweepCsv(device, channels); }, reason);
}
