#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "records/test_result.h"

class QIODevice;

// The channels of one sweep as CSV, in the conventions of the records export (UTF-8 with a
// byte-order mark, CRLF, guarded and quoted fields, absent measurements empty): one header row
// of fixed English column names, then one row per channel in the order they were tested. A
// sweep cut short gives the channels it reached.

QStringList sweepCsvHeader();
// One channel's fields, unquoted and unguarded, in header order.
QStringList sweepCsvFields(const ChannelResult& channel);

// False when the device took less than was written.
bool writeSweepCsv(QIODevice& device, const QVector<ChannelResult>& channels);
// Through a staged copy that replaces the file only when complete; on failure `reason` (when
// given) says why.
bool saveSweepCsv(const QString& path, const QVector<ChannelResult>& channels, QString* reason = nullptr);
