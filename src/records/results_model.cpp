/*
 * Presents a list of test records as a read-only table and sorts it in place. Records come in as a
 * whole through setRecords, and views then pull texts, colours, fonts and alignment per cell
 * through data, which formats on each call and caches nothing. Sorting rearranges the stored
 * records themselves, so a row number means something only until the next sort or reset. The
 * helpers above the class code turn optional measurements into blank cells and into sort keys, so
 * that display and order treat a missing value alike.
 */
#include "records/results_model.h"

#include <QFont>
#include <algorithm>
#include <numeric>
#include <vector>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "records/production_limits.h"
#include "res/qt_color.h"

namespace {

constexpr int PERCENT_DECIMALS = 2;
const QString LOCAL_TIME_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss");

struct ModeLabel {
    const char* mode_id;
    const char* str_id;
};

constexpr ModeLabel MODE_LABELS[] = {
    {TestModeId::BT_TX, RESULTS_MODE_BT_TX_STR},
    {TestModeId::BT_RX, RESULTS_MODE_BT_RX_STR},
    {TestModeId::BT_CARRIER, RESULTS_MODE_BT_CARRIER_STR},
    {TestModeId::RF24G_CARRIER, RESULTS_MODE_24G_CARRIER_STR},
    {TestModeId::RF24G_HOP, RESULTS_MODE_24G_HOP_STR},
    {TestModeId::RF24G_TX, RESULTS_MODE_24G_TX_STR},
    {TestModeId::RF24G_RX, RESULTS_MODE_24G_RX_STR},
};

// Indexed by column number in headerData, so the order must be that of the COL_ constants. A
// missing entry would still compile and leave a null pointer at the end.
constexpr const char* HEADER_IDS[ResultsModel::COLUMN_COUNT] = {
    RESULTS_COL_START_TIME_STR, RESULTS_COL_MODE_STR,     RESULTS_COL_MAC_STR,    RESULTS_COL_PAIRED_MAC_STR,
    RESULTS_COL_RECEIVED_STR,   RESULTS_COL_EXPECTED_STR, RESULTS_COL_PER_STR,    RESULTS_COL_RX_PERCENT_STR,
    RESULTS_COL_RSSI_STR,       RESULTS_COL_VERDICT_STR,  RESULTS_COL_REASON_STR, RESULTS_COL_DURATION_STR,
    RESULTS_COL_STATION_STR,    RESULTS_COL_FIRMWARE_STR,
};

// An empty optional becomes an invalid QVariant, so the cell stays blank instead of showing a 0
// that was never measured.
template <typename T>
QVariant optionalValue(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

// 1.5 becomes "1.50". Rounding affects only the text: sorting uses the full value, so two rows
// that read the same may still have a definite order.
QString percentText(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', PERCENT_DECIMALS) : QString();
}

bool isNumberColumn(int column) {
    switch (column) {
        case ResultsModel::COL_RECEIVED:
        case ResultsModel::COL_EXPECTED:
        case ResultsModel::COL_PER:
        case ResultsModel::COL_RECEIVED_PERCENT:
        case ResultsModel::COL_RSSI:
        case ResultsModel::COL_DURATION:
            return true;
        default:
            return false;
    }
}

// A row's sort key in one column, computed once per sort rather than once per comparison.
struct SortKey {
    bool present = false;  // an absent measurement sorts below every value
    // Stays 0 in text keys, just as text stays empty in number keys, which lets compareKeys handle
    // both kinds with the same steps.
    double number = 0;
    QString text;  // case-folded
};

template <typename T>
SortKey numberKey(const std::optional<T>& value) {
    return value ? SortKey{true, double(*value), QString()} : SortKey{};
}

// For values that are always there. A plain double cannot match the template above, since T is not
// deduced through a conversion to std::optional.
SortKey numberKey(double value) {
    return SortKey{true, value, QString()};
}

// Text always counts as present, so an empty string is compared as text and comes first in
// ascending order.
SortKey textKey(const QString& text) {
    return SortKey{true, 0, text.toCaseFolded()};
}

// -1, 0, 1.
int compareKeys(const SortKey& a, const SortKey& b) {
    if (a.present != b.present) {
        return a.present ? 1 : -1;
    }
    // Two absent values both hold 0 and empty text, so they pass through here and compare equal.
    if (a.number != b.number) {
        return a.number < b.number ? -1 : 1;
    }
    // Rely only on the sign: QString::compare may return numbers other than -1 and 1.
    return a.text.compare(b.text);
}

}  // namespace

QString testModeName(const QString& mode_id) {
    for (const ModeLabel& label : MODE_LABELS) {
        if (mode_id == QLatin1String(label.mode_id)) {
            return viewStr(label.str_id);
        }
    }
    // A mode with no label shows its raw id, so its records can still be told apart.
    return mode_id;
}

QColor verdictTextColor(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return toQColor(Palette::SUCCESS);
        case Verdict::Fail:
            return toQColor(Palette::FAILURE);
        case Verdict::Error:
            break;
    }
    return toQColor(Palette::TEST_ERROR);
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultsModel::setRecords(QVector<TestResult> records) {
    // The reset makes views drop their selection and persistent indexes, which could otherwise
    // point at rows that no longer exist. The records keep the order given; an earlier sort is not
    // applied again.
    beginResetModel();
    rows = std::move(records);
    endResetModel();
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    // In a table model cells have no children, so a valid parent must report 0 rows.
    return parent.isValid() ? 0 : rows.size();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows.size()) {
        return QVariant();
    }
    const TestResult& record = rows[index.row()];
    const int column = index.column();
    switch (role) {
        // Only the display role goes on to the column switch below; every other role returns from
        // within this one.
        case Qt::DisplayRole:
            break;
        case Qt::ForegroundRole:
            return column == COL_VERDICT ? QVariant(verdictTextColor(record.verdict)) : QVariant();
        case Qt::FontRole:
            if (column == COL_VERDICT) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return QVariant();
        case Qt::TextAlignmentRole:
            return isNumberColumn(column) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        case Qt::ToolTipRole:
            // A long reason is cut off in its cell.
            return column == COL_REASON && !record.reason.isEmpty() ? QVariant(record.reason) : QVariant();
        default:
            return QVariant();
    }
    switch (column) {
        case COL_START_TIME:
            return record.start_utc.isValid() ? record.start_utc.toLocalTime().toString(LOCAL_TIME_FORMAT)
                                              : QString();
        case COL_MODE:
            return testModeName(record.mode);
        case COL_MAC:
            return record.mac;
        case COL_PAIRED_MAC:
            return record.paired_mac;
        case COL_RECEIVED:
            return optionalValue(record.received);
        case COL_EXPECTED:
            return optionalValue(record.expected);
        case COL_PER:
            return percentText(record.per_percent);
        case COL_RECEIVED_PERCENT:
            return percentText(record.received_percent);
        case COL_RSSI:
            // As read and as the log shows it: -100.25 must not look like a pass at -100.
            return record.rssi_dbm ? QVariant(rssiText(*record.rssi_dbm)) : QVariant();
        case COL_VERDICT:
            return verdictName(record.verdict);
        case COL_REASON:
            return record.reason;
        case COL_DURATION:
            return record.duration_ms;
        case COL_STATION:
            return record.station;
        case COL_FIRMWARE:
            return record.firmware_version;
        default:
            return QVariant();
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMN_COUNT) {
        // The base class supplies the row numbers and answers the remaining roles.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return viewStr(HEADER_IDS[section]);
}

void ResultsModel::sort(int column, Qt::SortOrder order) {
    // Qt uses column -1 for "no sort order"; the rows then stay as they are.
    if (column < 0 || column >= COLUMN_COUNT || rows.isEmpty()) {
        return;
    }
    // Mode names looked up once per mode, not once per row.
    QHash<QString, QString> mode_names;
    const auto sortKey = [&](const TestResult& record) -> SortKey {
        switch (column) {
            case COL_START_TIME:
                // Compares instants rather than the local text shown, so records from an hour
                // repeated by a clock change still sort correctly.
                return record.start_utc.isValid() ? numberKey(double(record.start_utc.toMSecsSinceEpoch()))
                                                  : SortKey{};
            case COL_MODE: {
                auto name = mode_names.find(record.mode);
                if (name == mode_names.end()) {
                    name = mode_names.insert(record.mode, testModeName(record.mode));
                }
                return textKey(name.value());
            }
            case COL_MAC:
                return textKey(record.mac);
            case COL_PAIRED_MAC:
                return textKey(record.paired_mac);
            case COL_RECEIVED:
                return numberKey(record.received);
            case COL_EXPECTED:
                return numberKey(record.expected);
            case COL_PER:
                return numberKey(record.per_percent);
            case COL_RECEIVED_PERCENT:
                return numberKey(record.received_percent);
            case COL_RSSI:
                return numberKey(record.rssi_dbm);
            case COL_VERDICT:
                // Sorted by the displayed name, not by the order of the enum.
                return textKey(verdictName(record.verdict));
            case COL_REASON:
                return textKey(record.reason);
            case COL_DURATION:
                return numberKey(double(record.duration_ms));
            case COL_STATION:
                return textKey(record.station);
            // Only the firmware column gets here, as the range was checked above. A new column
            // needs its own case or it would be sorted by firmware.
            default:
                return textKey(record.firmware_version);
        }
    };
    std::vector<SortKey> keys;
    keys.reserve(size_t(rows.size()));
    for (const TestResult& record : qAsConst(rows)) {
        keys.push_back(sortKey(record));
    }
    std::vector<int> sorted(size_t(rows.size()));
    std::iota(sorted.begin(), sorted.end(), 0);
    // Stability keeps equal rows in their current order, in both directions: sorting by MAC and
    // then by station leaves each station's rows ordered by MAC.
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        const int result = compareKeys(keys[size_t(a)], keys[size_t(b)]);
        return order == Qt::AscendingOrder ? result < 0 : result > 0;
    });

    // Must come before the rows change, so that views can save their positions as persistent
    // indexes.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The inverse of sorted. With sorted = {2, 0, 1}, old row 2 moves to row 0 and new_row_of
    // becomes {1, 2, 0}.
    std::vector<int> new_row_of(sorted.size());
    QVector<TestResult> reordered;
    reordered.reserve(rows.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
        new_row_of[size_t(sorted[i])] = int(i);
        // Moving out is possible because each old row occurs once in sorted and the keys were
        // taken beforehand.
        reordered.append(std::move(rows[sorted[i]]));
    }
    rows = std::move(reordered);
    // Selections and the current cell follow their records.
    const QModelIndexList old_indexes = persistentIndexList();
    QModelIndexList new_indexes;
    new_indexes.reserve(old_indexes.size());
    for (const QModelIndex& old_index : old_indexes) {
        new_indexes << index(new_row_of[size_t(old_index.row())], old_index.column());
    }
    // Old and new indexes are paired by position, so both lists must keep the same order and
    // length.
    changePersistentIndexList(old_indexes, new_indexes);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Makes views read the looked-up header and mode texts again. Rows are not sorted anew, so a sort
// by mode keeps the order of the names it was made with.
void ResultsModel::reflashView() {
    emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
    // Without rows the last row would be -1, giving an invalid index.
    if (!rows.isEmpty()) {
        emit dataChanged(index(0, COL_MODE), index(rows.size() - 1, COL_MODE), {Qt::DisplayRole});
    }
}
