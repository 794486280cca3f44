#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QVector>

#include "records/test_result.h"

// Readable name of a test mode (a TestModeId) in the current language; an unknown id as stored.
QString testModeName(const QString& mode_id);

// Colour of a verdict's text: the tool's success green and failure red; an error in its own
// dark orange so that it reads as "not a measured failure".
QColor verdictTextColor(Verdict verdict);

// The records of the results table, one row each, over a plain vector: no per-cell objects, so
// that 100,000 rows stay quick. Sorting reorders the vector itself (stable, so equal keys keep
// the order the source gave, newest first).
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        COL_START_TIME,
        COL_MODE,
        COL_MAC,
        COL_PAIRED_MAC,
        COL_RECEIVED,
        COL_EXPECTED,
        COL_PER,
        COL_RECEIVED_PERCENT,
        COL_RSSI,
        COL_VERDICT,
        COL_REASON,
        COL_DURATION,
        COL_STATION,
        COL_FIRMWARE,
        COLUMN_COUNT
    };

    explicit ResultsModel(QObject* parent = nullptr);

    // Replaces every row; the rows keep the given order until the next sort.
    void setRecords(QVector<TestResult> records);
    // The rows in the order shown.
    const QVector<TestResult>& records() const { return rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Absent measurements sort before every value in ascending order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The headers and mode names in the current language.
    void reflashView();

private:
    QVector<TestResult> rows;
};
