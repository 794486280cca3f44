/*
 * Edits the golden units, their calibration schedule and the sweep used to measure them. The
 * constructor copies the given settings into `taken` and into the widgets; accept() has edited()
 * read the widgets back, and replaces `taken` only when every row and field is valid. The first
 * fault found is shown and keeps the dialog open, while cancelling leaves `taken` as it was. A
 * reference can also come from a CSV file: it is parsed, turned into the settings' own text form
 * and put into the table cell, from where edited() parses it like typed text.
 */
#include "station_view/golden_units_dialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gol/gol.h"
#include "language/view_str.h"
#include "res/palette.h"

namespace {

constexpr int MAC_DIGITS = 12;
constexpr double PER_MAX_PERCENT = 100;
constexpr int PER_DECIMALS = 1;
// Serves as the lower bound and as the step of the spin box, so a drift limit of zero cannot be
// entered.
constexpr double DRIFT_MIN_DB = 0.1;
constexpr int DRIFT_DECIMALS = 1;
// Golden units are measured with the Bluetooth receiver test.
constexpr ChannelBand CALIBRATION_BAND = ChannelBand::Bluetooth;
constexpr int DWELL_STEP_MS = 100;
constexpr int SWEEP_GRID_COLUMNS = 4;
// A reference has at most one line per MHz of the band: anything much larger is not one.
constexpr qint64 REFERENCE_FILE_MAX_BYTES = 1024 * 1024;
constexpr int REFERENCE_FIELDS = 3;
constexpr int MIN_WIDTH_PX = 960;
constexpr int MIN_HEIGHT_PX = 480;
constexpr int MAC_COLUMN_WIDTH_PX = 180;
constexpr int NAME_COLUMN_WIDTH_PX = 140;
constexpr int PER_COLUMN_WIDTH_PX = 110;

// "11:22:33:AA:BB:CC", "11-22-33-aa-bb-cc", "112233AABBCC": twelve hexadecimal digits with the
// usual separators and nothing else, so a mistyped letter is not silently dropped.
bool isMacText(const QString& text) {
    // Separators are removed wherever they stand, so "1122.33AA.BBCC" passes as well.
    // "11:22:33:AA:BB:C" leaves eleven digits and fails, and a letter such as G stays in the text
    // and fails the digit pattern.
    static const QRegularExpression separators(QStringLiteral("[\\s:.\\-]"));
    static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]{%1}$").arg(MAC_DIGITS));
    return digits.match(QString(text).remove(separators)).hasMatch();
}

// A cell that has no item reads as empty, the same as a blank one, so callers need no null check.
QString cellText(const QTableWidget& table, int row, int column) {
    const QTableWidgetItem* item = table.item(row, column);
    return item != nullptr ? item->text().trimmed() : QString();
}

QString unquoted(QString field) {
    field = field.trimmed();
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    // Spaces go on both sides of the quotes: `" 2402 "` gives 2402.
    if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"'))) {
        field = field.mid(1, field.size() - 2).trimmed();
    }
    return field;
}

// The reference in lines freq_mhz,rssi_dbm,per_percent (a header line first may be there); none,
// with why in `reason`, when the text is not that.
std::optional<QVector<GoldenReference>> parseReferenceCsv(QString text, QString* reason) {
    // A byte order mark left in front would make the first frequency unreadable. A first line of
    // numbers would then pass as a header and its channel would be lost without an error.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    QVector<GoldenReference> reference;
    bool first = true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the '\r' of Windows line ends. Blank lines are skipped but still
        // counted by `i`.
        const QString line = lines[i].trimmed();
        if (line.isEmpty()) {
            continue;
        }
        // Splitting comes before the quotes are removed, so a comma inside quotes separates fields
        // too: `"-40,5"` as a decimal comma makes a fourth field and the line is refused.
        const QStringList fields = line.split(QLatin1Char(','));
        bool ok_freq = false;
        bool ok_rssi = false;
        bool ok_per = false;
        GoldenReference entry;
        // With another number of fields the three flags stay false, and the line is handled like
        // one with unreadable numbers.
        if (fields.size() == REFERENCE_FIELDS) {
            entry.freq_mhz = unquoted(fields[0]).toInt(&ok_freq);
            entry.rssi_dbm = unquoted(fields[1]).toDouble(&ok_rssi);
            entry.per_percent = unquoted(fields[2]).toDouble(&ok_per);
        }
        const bool numbers = ok_freq && ok_rssi && ok_per;
        // The first line may name the columns.
        const bool header = first && !numbers && fields.size() == REFERENCE_FIELDS && !ok_freq;
        first = false;
        // "freq,rssi,per" on the first line with text is skipped. "2402,abc,0" there is not: its
        // frequency is a number, so the line is taken as data with a mistake and refused below.
        if (header) {
            continue;
        }
        // One bad line refuses the whole text, so a part of a reference is never imported. The
        // number counts from 1 and includes blank lines, as a text editor shows it.
        if (!numbers) {
            *reason = viewStr(GOLDEN_IMPORT_BAD_LINE_STR).arg(i + 1);
            return std::nullopt;
        }
        reference << entry;
    }
    // Reached by an empty text, blank lines alone, or a header with nothing after it.
    if (reference.isEmpty()) {
        *reason = viewStr(GOLDEN_IMPORT_EMPTY_STR);
        return std::nullopt;
    }
    // The settings file's own rules: each frequency once, every value in range.
    auto checked = referenceFromText(referenceText(reference));
    if (!checked) {
        *reason = viewStr(GOLDEN_IMPORT_BAD_VALUES_STR);
    }
    // Returns what came back from the text form and not `reference` itself, so an import yields
    // just what the table cell can hold and edited() can read again.
    return checked;
}

}  // namespace

// The chooser is a replaceable member, so an import can be run without a file window. `taken`
// starts as the given settings, which is what remains if the dialog is cancelled.
GoldenUnitsDialog::GoldenUnitsDialog(const GoldenSettings& settings, QWidget* parent)
    : QDialog(parent),
      open_file_chooser([](const FileFilters& filters, const QString& title, const QString& dir) {
          return gol.fun->getOpenFile(filters, title, dir);
      }),
      taken(settings) {
    setObjectName(QStringLiteral("goldenUnitsDialog"));
    buildView();
    // The rows need the table that buildView() made.
    for (const GoldenUnit& unit : settings.units) {
        addRow(unit);
    }
    const CalibrationSchedule& schedule = settings.schedule;
    // A spin box moves a value outside its range to the nearest end. The ranges set in buildView()
    // therefore have to be in place first: with the default maximum of 99, a larger number would
    // be cut.
    everyHoursSpin->setValue(schedule.every_hours);
    shiftStartsEdit->setText(shiftStartsText(schedule.shift_starts));
    everyUnitsSpin->setValue(schedule.every_units);
    driftMaxSpin->setValue(schedule.drift_max_db);
    // A plan from an older or hand-edited file may lie outside the fields' ranges.
    const SweepPlan sweep = settings.sweep.clamped(CALIBRATION_BAND);
    // An index beyond the list would leave the box with no choice at all, so the clamped plan is
    // used here.
    sweepFromBox->setCurrentIndex(sweep.from);
    sweepToBox->setCurrentIndex(sweep.to);
    sweepStepSpin->setValue(sweep.step);
    sweepDwellSpin->setValue(sweep.dwell_ms);
    reflashView();
}

void GoldenUnitsDialog::buildView() {
    setMinimumSize(MIN_WIDTH_PX, MIN_HEIGHT_PX);
    unitsTable = new QTableWidget(0, COLUMN_COUNT, this);
    unitsTable->setObjectName(QStringLiteral("goldenUnitsTable"));
    unitsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    unitsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    unitsTable->verticalHeader()->setVisible(true);
    QHeaderView* header = unitsTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The reference is the longest text and takes the width the other columns leave; the import
    // column is just as wide as its button.
    header->setSectionResizeMode(REFERENCE_COLUMN, QHeaderView::Stretch);
    header->setSectionResizeMode(IMPORT_COLUMN, QHeaderView::ResizeToContents);
    unitsTable->setColumnWidth(MAC_COLUMN, MAC_COLUMN_WIDTH_PX);
    unitsTable->setColumnWidth(NAME_COLUMN, NAME_COLUMN_WIDTH_PX);
    unitsTable->setColumnWidth(PER_COLUMN, PER_COLUMN_WIDTH_PX);

    addBt = new QPushButton(this);
    addBt->setObjectName(QStringLiteral("goldenAddBt"));
    removeBt = new QPushButton(this);
    removeBt->setObjectName(QStringLiteral("goldenRemoveBt"));

    scheduleGroupBox = new QGroupBox(this);
    scheduleGroupBox->setObjectName(QStringLiteral("goldenScheduleGroupBox"));
    everyHoursLabel = new QLabel(scheduleGroupBox);
    everyHoursSpin = new QSpinBox(scheduleGroupBox);
    everyHoursSpin->setObjectName(QStringLiteral("goldenEveryHoursSpin"));
    everyHoursSpin->setRange(0, CalibrationSchedule::HOURS_MAX);
    shiftStartsLabel = new QLabel(scheduleGroupBox);
    shiftStartsEdit = new QLineEdit(scheduleGroupBox);
    shiftStartsEdit->setObjectName(QStringLiteral("goldenShiftStartsEdit"));
    everyUnitsLabel = new QLabel(scheduleGroupBox);
    everyUnitsSpin = new QSpinBox(scheduleGroupBox);
    everyUnitsSpin->setObjectName(QStringLiteral("goldenEveryUnitsSpin"));
    everyUnitsSpin->setRange(0, CalibrationSchedule::UNITS_MAX);
    driftMaxLabel = new QLabel(scheduleGroupBox);
    driftMaxSpin = new QDoubleSpinBox(scheduleGroupBox);
    driftMaxSpin->setObjectName(QStringLiteral("goldenDriftMaxSpin"));
    driftMaxSpin->setDecimals(DRIFT_DECIMALS);
    driftMaxSpin->setSingleStep(DRIFT_MIN_DB);
    driftMaxSpin->setRange(DRIFT_MIN_DB, CalibrationSchedule::DRIFT_MAX_DB);
    auto* schedule_layout = new QFormLayout(scheduleGroupBox);
    schedule_layout->addRow(everyHoursLabel, everyHoursSpin);
    schedule_layout->addRow(shiftStartsLabel, shiftStartsEdit);
    schedule_layout->addRow(everyUnitsLabel, everyUnitsSpin);
    schedule_layout->addRow(driftMaxLabel, driftMaxSpin);

    sweepLabel = new QLabel(scheduleGroupBox);
    sweepFromLabel = new QLabel(scheduleGroupBox);
    sweepFromBox = new QComboBox(scheduleGroupBox);
    sweepFromBox->setObjectName(QStringLiteral("goldenSweepFromBox"));
    sweepToLabel = new QLabel(scheduleGroupBox);
    sweepToBox = new QComboBox(scheduleGroupBox);
    sweepToBox->setObjectName(QStringLiteral("goldenSweepToBox"));
    // "0 (2402 MHz)": the channel index as the reference and the records name it, with its frequency.
    for (int ch = 0; ch <= bandMaxChannel(CALIBRATION_BAND); ++ch) {
        const QString text = QStringLiteral("%1 (%2 MHz)").arg(ch).arg(bandFreqMhz(CALIBRATION_BAND, ch));
        // Both boxes get the same entries in channel order, so an entry's index is its channel
        // number. The constructor and edited() rely on this and use the index directly; an extra
        // entry in front would shift every channel.
        sweepFromBox->addItem(text);
        sweepToBox->addItem(text);
    }
    sweepStepLabel = new QLabel(scheduleGroupBox);
    sweepStepSpin = new QSpinBox(scheduleGroupBox);
    sweepStepSpin->setObjectName(QStringLiteral("goldenSweepStepSpin"));
    sweepStepSpin->setRange(1, SweepPlan::STEP_MAX);
    sweepDwellLabel = new QLabel(scheduleGroupBox);
    sweepDwellSpin = new QSpinBox(scheduleGroupBox);
    sweepDwellSpin->setObjectName(QStringLiteral("goldenSweepDwellSpin"));
    sweepDwellSpin->setRange(SweepPlan::DWELL_MIN_MS, SweepPlan::DWELL_MAX_MS);
    // The arrows move by 100 ms; a typed value in between is kept.
    sweepDwellSpin->setSingleStep(DWELL_STEP_MS);
    for (QComboBox* box : {sweepFromBox, sweepToBox}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    // Two lines of two fields: in one line beside the long labels above, they would be cut short.
    auto* sweep_grid = new QGridLayout;
    sweep_grid->addWidget(sweepFromLabel, 0, 0);
    sweep_grid->addWidget(sweepFromBox, 0, 1);
    sweep_grid->addWidget(sweepToLabel, 0, 2);
    sweep_grid->addWidget(sweepToBox, 0, 3);
    sweep_grid->addWidget(sweepStepLabel, 1, 0);
    sweep_grid->addWidget(sweepStepSpin, 1, 1);
    sweep_grid->addWidget(sweepDwellLabel, 1, 2);
    sweep_grid->addWidget(sweepDwellSpin, 1, 3);
    // The fields fill columns 0 to 3. This is the empty column 4, which takes the spare width so
    // that the fields stay together on the left.
    sweep_grid->setColumnStretch(SWEEP_GRID_COLUMNS, 1);
    schedule_layout->addRow(sweepLabel, sweep_grid);

    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("goldenErrorLabel"));
    // The message can hold a file name, which must not be read as markup.
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(Palette::textColorSheet(Palette::FAILURE) +
                              QStringLiteral("font-weight: bold;"));
    errorLabel->setVisible(false);
    okBt = new QPushButton(this);
    okBt->setObjectName(QStringLiteral("goldenOkBt"));
    okBt->setDefault(true);
    cancelBt = new QPushButton(this);
    cancelBt->setObjectName(QStringLiteral("goldenCancelBt"));

    auto* table_buttons = new QHBoxLayout;
    table_buttons->addWidget(addBt);
    table_buttons->addWidget(removeBt);
    table_buttons->addStretch(1);
    auto* dialog_buttons = new QHBoxLayout;
    dialog_buttons->addStretch(1);
    dialog_buttons->addWidget(okBt);
    dialog_buttons->addWidget(cancelBt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(unitsTable, 1);
    layout->addLayout(table_buttons);
    layout->addWidget(scheduleGroupBox);
    layout->addWidget(errorLabel);
    layout->addLayout(dialog_buttons);

    connect(addBt, &QPushButton::clicked, this, [this] {
        // The new row has an empty MAC and reference, so OK refuses it until both are filled in or
        // the row is removed.
        addRow(GoldenUnit{});
        // Typing starts the edit of its MAC.
        unitsTable->setCurrentCell(unitsTable->rowCount() - 1, MAC_COLUMN);
    });
    connect(removeBt, &QPushButton::clicked, this, &GoldenUnitsDialog::removeSelectedRow);
    connect(unitsTable, &QTableWidget::itemSelectionChanged, this, &GoldenUnitsDialog::reflashRowButtons);
    connect(okBt, &QPushButton::clicked, this, &GoldenUnitsDialog::accept);
    connect(cancelBt, &QPushButton::clicked, this, &GoldenUnitsDialog::reject);
}

// Appends a row in the form edited() expects: text items for MAC, name and reference, and a
// QDoubleSpinBox for the PER limit. Changing a cell's kind here means changing how it is read
// there.
void GoldenUnitsDialog::addRow(const GoldenUnit& unit) {
    const int row = unitsTable->rowCount();
    unitsTable->insertRow(row);
    unitsTable->setItem(row, MAC_COLUMN, new QTableWidgetItem(unit.mac));
    unitsTable->setItem(row, NAME_COLUMN, new QTableWidgetItem(unit.name));
    unitsTable->setItem(row, REFERENCE_COLUMN, new QTableWidgetItem(referenceText(unit.reference)));
    auto* per = new QDoubleSpinBox(unitsTable);
    per->setObjectName(QStringLiteral("goldenPerSpin"));
    per->setDecimals(PER_DECIMALS);
    per->setRange(0, PER_MAX_PERCENT);
    // The value is rounded to the decimals set above: 12.34 is shown as 12.3 and is read back as
    // 12.3, even if the user changes nothing.
    per->setValue(unit.per_max_percent);
    // The table owns its cell widgets and deletes them together with their row.
    unitsTable->setCellWidget(row, PER_COLUMN, per);
    auto* import_button = new QPushButton(viewStr(GOLDEN_IMPORT_STR), unitsTable);
    import_button->setObjectName(QStringLiteral("goldenImportBt"));
    connect(import_button, &QPushButton::clicked, this,
            [this, import_button] { chooseReference(import_button); });
    unitsTable->setCellWidget(row, IMPORT_COLUMN, import_button);
    reflashRowButtons();
}

void GoldenUnitsDialog::removeSelectedRow() {
    const int row = unitsTable->currentRow();
    // currentRow() is -1 when no cell is current, and then nothing is removed.
    if (row >= 0) {
        unitsTable->removeRow(row);
    }
    // Called explicitly because the add button depends on the number of rows, which can change
    // without the selection signal.
    reflashRowButtons();
}

// The limit on the number of units is kept by disabling the add button; edited() does not count
// the rows.
void GoldenUnitsDialog::reflashRowButtons() {
    addBt->setEnabled(unitsTable->rowCount() < GoldenSettings::UNITS_MAX);
    removeBt->setEnabled(unitsTable->currentRow() >= 0);
}

void GoldenUnitsDialog::chooseReference(QPushButton* import_button) {
    // Rows move up as others are removed: the button knows which one it is in now.
    for (int row = 0; row < unitsTable->rowCount(); ++row) {
        if (unitsTable->cellWidget(row, IMPORT_COLUMN) == import_button) {
            const QString path = open_file_chooser({{QStringLiteral("CSV"), QStringLiteral(".csv")}},
                                                   viewStr(GOLDEN_IMPORT_STR), import_dir);
            // A cancelled chooser gives an empty path; the cell, the remembered folder and a
            // message on show all stay as they are.
            if (!path.isEmpty()) {
                // Remembered before the import, so that the next try opens in the same folder even
                // when this file is refused.
                import_dir = QFileInfo(path).absolutePath();
                importReference(row, path);
            }
            return;
        }
    }
}

// Replaces the row's reference only when the whole file is valid. On failure the cell keeps its
// text, the message names the file, and the cell is made current.
bool GoldenUnitsDialog::importReference(int row, const QString& path) {
    const QString file_name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showError(viewStr(GOLDEN_IMPORT_FAILED_STR).arg(file_name, file.errorString()), row,
                  REFERENCE_COLUMN);
        return false;
    }
    // Checked before anything is read, so a large file picked by mistake costs no memory. Exactly
    // 1048576 bytes are still accepted.
    if (file.size() > REFERENCE_FILE_MAX_BYTES) {
        showError(viewStr(GOLDEN_IMPORT_FAILED_STR)
                      .arg(file_name, QStringLiteral("> %1 bytes").arg(REFERENCE_FILE_MAX_BYTES)),
                  row, REFERENCE_COLUMN);
        return false;
    }
    QString reason;
    // The read has the same bound, which holds even if the file grows after its size was checked.
    const auto reference = parseReferenceCsv(QString::fromUtf8(file.read(REFERENCE_FILE_MAX_BYTES)), &reason);
    if (!reference) {
        showError(viewStr(GOLDEN_IMPORT_FAILED_STR).arg(file_name, reason), row, REFERENCE_COLUMN);
        return false;
    }
    // The item exists because addRow() puts one into each row.
    unitsTable->item(row, REFERENCE_COLUMN)->setText(referenceText(*reference));
    // Takes away the message of an earlier failed try.
    showError(QString());
    return true;
}

// Returns none at the first fault, after showing it and moving to the place to correct. It changes
// no settings itself; accept() stores the result.
std::optional<GoldenSettings> GoldenUnitsDialog::edited() {
    // Starting from `taken` carries over whatever the settings hold that has no field here. The
    // units are cleared, as the table is their full list.
    GoldenSettings golden = taken;
    golden.units.clear();
    for (int row = 0; row < unitsTable->rowCount(); ++row) {
        // Messages count rows from 1, like the numbers at the table's left edge.
        const int shown_row = row + 1;
        GoldenUnit unit;
        unit.mac = cellText(*unitsTable, row, MAC_COLUMN);
        if (!isMacText(unit.mac)) {
            showError(viewStr(GOLDEN_BAD_MAC_STR).arg(shown_row), row, MAC_COLUMN);
            return std::nullopt;
        }
        // Compares with the rows above only, which finds each pair once. Each of them has already
        // been added, so index `other` is also its row: if the third row repeats the first, the
        // message names 3 and 1.
        for (int other = 0; other < golden.units.size(); ++other) {
            if (golden.units[other].matches(unit.mac)) {
                showError(viewStr(GOLDEN_DUP_MAC_STR).arg(shown_row).arg(other + 1), row, MAC_COLUMN);
                return std::nullopt;
            }
        }
        unit.name = cellText(*unitsTable, row, NAME_COLUMN);
        if (unit.name.size() > GoldenUnit::NAME_MAX_CHARS) {
            showError(viewStr(GOLDEN_NAME_TOO_LONG_STR).arg(shown_row).arg(GoldenUnit::NAME_MAX_CHARS), row,
                      NAME_COLUMN);
            return std::nullopt;
        }
        // The cast is unchecked and holds because addRow() puts a QDoubleSpinBox into this column
        // of each row.
        unit.per_max_percent = static_cast<QDoubleSpinBox*>(unitsTable->cellWidget(row, PER_COLUMN))->value();
        const auto reference = referenceFromText(cellText(*unitsTable, row, REFERENCE_COLUMN));
        // Text that cannot be read and a reference without entries are both refused: a golden unit
        // with nothing to compare against cannot calibrate a slot.
        if (!reference || reference->isEmpty()) {
            showError(viewStr(GOLDEN_BAD_REFERENCE_STR).arg(shown_row), row, REFERENCE_COLUMN);
            return std::nullopt;
        }
        unit.reference = *reference;
        golden.units << unit;
    }
    CalibrationSchedule& schedule = golden.schedule;
    const auto shift_starts = shiftStartsFromText(shiftStartsEdit->text());
    if (!shift_starts) {
        showError(viewStr(GOLDEN_BAD_SHIFTS_STR));
        // This field is outside the table, so showError() gets no cell to move to and the focus is
        // set here.
        shiftStartsEdit->setFocus();
        return std::nullopt;
    }
    schedule.shift_starts = *shift_starts;
    // The spin boxes hold values within their ranges, so these need no check of their own.
    schedule.every_hours = everyHoursSpin->value();
    schedule.every_units = everyUnitsSpin->value();
    schedule.drift_max_db = driftMaxSpin->value();
    SweepPlan& sweep = golden.sweep;
    // A calibration always sweeps: there is no single-channel calibration to fall back to.
    sweep.enabled = true;
    sweep.from = sweepFromBox->currentIndex();
    sweep.to = sweepToBox->currentIndex();
    sweep.step = sweepStepSpin->value();
    sweep.dwell_ms = sweepDwellSpin->value();
    return golden;
}

void GoldenUnitsDialog::accept() {
    const auto golden = edited();
    // Returning without calling the base class keeps the dialog open with everything that was
    // typed.
    if (!golden) {
        return;
    }
    // Stored before the base class closes the dialog and signals acceptance, so whoever reacts to
    // that signal finds the new settings.
    taken = *golden;
    showError(QString());
    QDialog::accept();
}

// An empty text hides the label again. The current cell moves only when both a row and a column
// are given; the table then takes the focus, so the faulty cell can be retyped at once.
void GoldenUnitsDialog::showError(const QString& text, int row, int column) {
    errorLabel->setText(text);
    errorLabel->setVisible(!text.isEmpty());
    if (row >= 0 && column >= 0) {
        unitsTable->setCurrentCell(row, column);
        unitsTable->setFocus();
    }
}

QString GoldenUnitsDialog::errorText() const {
    return errorLabel->text();
}

// Sets the fixed texts again after a change of language. An error on show is not touched and stays
// in the language it was made in.
void GoldenUnitsDialog::reflashView() {
    setWindowTitle(viewStr(GOLDEN_TITLE_STR));
    // The labels go by position, so they have to follow the order of the column constants; the
    // import column has no heading.
    unitsTable->setHorizontalHeaderLabels({viewStr(GOLDEN_COL_MAC_STR), viewStr(GOLDEN_COL_NAME_STR),
                                           viewStr(GOLDEN_COL_PER_STR), viewStr(GOLDEN_COL_REFERENCE_STR),
                                           QString()});
    for (int row = 0; row < unitsTable->rowCount(); ++row) {
        if (auto* button = qobject_cast<QPushButton*>(unitsTable->cellWidget(row, IMPORT_COLUMN))) {
            button->setText(viewStr(GOLDEN_IMPORT_STR));
        }
    }
    addBt->setText(viewStr(GOLDEN_ADD_STR));
    removeBt->setText(viewStr(GOLDEN_REMOVE_STR));
    scheduleGroupBox->setTitle(viewStr(GOLDEN_SCHEDULE_STR));
    everyHoursLabel->setText(viewStr(GOLDEN_EVERY_HOURS_STR));
    shiftStartsLabel->setText(viewStr(GOLDEN_SHIFT_STARTS_STR));
    everyUnitsLabel->setText(viewStr(GOLDEN_EVERY_UNITS_STR));
    driftMaxLabel->setText(viewStr(GOLDEN_DRIFT_MAX_STR));
    sweepLabel->setText(viewStr(GOLDEN_SWEEP_STR));
    sweepFromLabel->setText(viewStr(GOLDEN_SWEEP_FROM_STR));
    sweepToLabel->setText(viewStr(GOLDEN_SWEEP_TO_STR));
    sweepStepLabel->setText(viewStr(GOLDEN_SWEEP_STEP_STR));
    sweepDwellLabel->setText(viewStr(GOLDEN_SWEEP_DWELL_STR));
    okBt->setText(viewStr(OK_STR));
    cancelBt->setText(viewStr(CANCEL_STR));
}
