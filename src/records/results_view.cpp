/*
 * Shows stored test records through a set of filter controls and exports them. A changed control
 * calls refresh(), which only arms a timer; when that fires, runQuery() turns the controls into a
 * filter, asks the source for totals, slot yields and rows, and hands the rows to the model. The
 * totals and yields stay in last_summary and slot_yields, from which the summary texts are drawn,
 * so a change of language or a redraw needs no new query. The widgets and combo entries must exist
 * before reflashView() labels them, and the model must hold its new rows before the summary is
 * written.
 */
#include "records/results_view.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <algorithm>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "records/export_notice.h"
#include "records/record_csv.h"
#include "records/results_model.h"
#include "res/font.h"
#include "res/palette.h"
#include "text/html_text.h"
#include "text/natural_order.h"

namespace {

constexpr int FIT_COLUMNS_ROWS = 200;
constexpr int LAST_7_DAYS = 7;
constexpr int LAST_30_DAYS = 30;
constexpr int SECONDS_PER_MINUTE = 60;
constexpr int SUMMARY_PERCENT_DECIMALS = 1;
constexpr int MAC_EDIT_MIN_WIDTH_PX = 160;
constexpr int DATE_EDIT_EXTRA_WIDTH_PX = 40;
const QString EDIT_TIME_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm");
const QString CSV_SUFFIX = QStringLiteral("csv");

// The order here is the order of the choices in the mode combo. The ids travel as item data and
// come back out in currentFilter().
const char* const MODE_IDS[] = {
    TestModeId::BT_TX,     TestModeId::BT_RX,    TestModeId::BT_CARRIER, TestModeId::RF24G_CARRIER,
    TestModeId::RF24G_HOP, TestModeId::RF24G_TX, TestModeId::RF24G_RX,
};

// Verdict combo entries: "all", then each verdict by its stored name.
constexpr int ALL_VERDICTS = -1;
// Stored in the combo as ints next to ALL_VERDICTS, so no verdict may have the value -1.
constexpr Verdict VERDICTS[] = {Verdict::Pass, Verdict::Fail, Verdict::Error};

// The time edits show minutes; a bound is the start of its minute.
QDateTime wholeMinute(const QDateTime& time) {
    // Seconds and milliseconds are dropped: 10:30:40 becomes 10:30:00. The time spec is carried
    // over so that the caller's toUTC() starts from the same kind of time.
    return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute()), time.timeSpec());
}

// Rounds to one decimal, with a point in any locale: 97.46 gives "97.5".
QString percentText(double value) {
    return QString::number(value, 'f', SUMMARY_PERCENT_DECIMALS);
}

}  // namespace

// The refresh() at the end only starts the timer, so the first query runs once control is back in
// the event loop. Until then the creator can still connect to refreshed() or replace the chooser
// and the notice. The chooser looks up gol.fun when it is called, not when the view is built.
ResultsView::ResultsView(RecordSource& source, QWidget* parent)
    : QWidget(parent),
      save_file_chooser([](const FileFilters& filters, const QString& name, const QString& title,
                           const QString& dir) { return gol.fun->getSaveFile(filters, name, title, dir); }),
      export_notice([this](bool ok, const QString& path, const QString& reason) {
          showExportNotice(ok, path, reason);
      }),
      source(source),
      results_model(new ResultsModel(this)) {
    refresh_timer.setSingleShot(true);
    refresh_timer.setInterval(0);
    connect(&refresh_timer, &QTimer::timeout, this, &ResultsView::runQuery);
    buildView();
    reflashView();
    refresh();
}

// The filter controls are connected after they have been filled and given their defaults, so
// setting them up causes no refresh.
void ResultsView::buildView() {
    setObjectName(QStringLiteral("resultsView"));
    // Returns the widget with its own type, so that creating, naming and assigning fit in one
    // statement without a cast.
    const auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    timeLabel = named(new QLabel(this), "timeLabel");
    timeRangeCombo = named(new QComboBox(this), "timeRangeCombo");
    fromLabel = named(new QLabel(this), "fromLabel");
    fromEdit = named(new QDateTimeEdit(this), "fromEdit");
    toLabel = named(new QLabel(this), "toLabel");
    toEdit = named(new QDateTimeEdit(this), "toEdit");
    verdictLabel = named(new QLabel(this), "verdictLabel");
    verdictCombo = named(new QComboBox(this), "verdictCombo");
    modeLabel = named(new QLabel(this), "modeLabel");
    modeCombo = named(new QComboBox(this), "modeCombo");
    macLabel = named(new QLabel(this), "macLabel");
    macEdit = named(new QLineEdit(this), "macEdit");
    slotLabel = named(new QLabel(this), "slotLabel");
    slotCombo = named(new QComboBox(this), "slotCombo");
    slotSummaryLabel = named(new QLabel(this), "slotSummaryLabel");
    resultsTable = named(new QTableView(this), "resultsTable");
    summaryLabel = named(new QLabel(this), "summaryLabel");
    exportCsvBt = named(new QPushButton(this), "exportCsvBt");
    settingsBt = named(new QPushButton(this), "settingsBt");

    const QDate today = QDate::currentDate();
    for (QDateTimeEdit* edit : {fromEdit, toEdit}) {
        edit->setDisplayFormat(EDIT_TIME_FORMAT);
        edit->setCalendarPopup(true);
        // Its own size hint leaves no room for the calendar button and cuts the minutes off.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) +
                              DATE_EDIT_EXTRA_WIDTH_PX);
    }
    fromEdit->setDateTime(QDateTime(today, QTime(0, 0)));
    // currentFilter() adds a minute to this bound, so 23:59 reaches to the next midnight and the
    // default custom range covers the whole day.
    toEdit->setDateTime(QDateTime(today, QTime(23, 59)));
    macEdit->setClearButtonEnabled(true);
    macEdit->setMinimumWidth(MAC_EDIT_MIN_WIDTH_PX);
    fillCombos();

    resultsTable->setModel(results_model);
    // A view row is a direct index into records(), because sorting reorders the model's own vector
    // and no proxy model sits between. A proxy would need its index mapped back first.
    connect(resultsTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < results_model->records().size()) {
            emit recordActivated(results_model->records().at(index.row()));
        }
    });
    resultsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsTable->setAlternatingRowColors(true);
    resultsTable->setWordWrap(false);
    resultsTable->verticalHeader()->hide();
    resultsTable->horizontalHeader()->setStretchLastSection(true);
    // Set before sorting is switched on, because setSortingEnabled(true) sorts at once by whatever
    // the indicator says. runQuery() reads the same indicator later, so it is also where the
    // current sort order is kept.
    resultsTable->horizontalHeader()->setSortIndicator(ResultsModel::COL_START_TIME, Qt::DescendingOrder);
    resultsTable->setSortingEnabled(true);
    // Column widths are fitted to the first rows only, so fitting costs the same for any store.
    resultsTable->horizontalHeader()->setResizeContentsPrecision(FIT_COLUMNS_ROWS);
    summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // updateSlotSummary() writes HTML that may hold entities but no tag, so the label is told the
    // format instead of guessing it from the text.
    slotSummaryLabel->setTextFormat(Qt::RichText);
    slotSummaryLabel->setWordWrap(true);
    slotSummaryLabel->hide();
    slotCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // Two rows, so that the dates and the MAC field keep their width in a narrow window.
    auto* time_row = new QHBoxLayout;
    time_row->addWidget(timeLabel);
    time_row->addWidget(timeRangeCombo);
    time_row->addWidget(fromLabel);
    time_row->addWidget(fromEdit);
    time_row->addWidget(toLabel);
    time_row->addWidget(toEdit);
    time_row->addStretch(1);

    auto* choice_row = new QHBoxLayout;
    choice_row->addWidget(verdictLabel);
    choice_row->addWidget(verdictCombo);
    choice_row->addWidget(modeLabel);
    choice_row->addWidget(modeCombo);
    choice_row->addWidget(macLabel);
    choice_row->addWidget(macEdit, 1);
    choice_row->addWidget(slotLabel);
    choice_row->addWidget(slotCombo);

    auto* bottom_row = new QHBoxLayout;
    bottom_row->addWidget(summaryLabel, 1);
    bottom_row->addWidget(exportCsvBt);
    bottom_row->addWidget(settingsBt);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(time_row);
    layout->addLayout(choice_row);
    layout->addWidget(resultsTable, 1);
    layout->addLayout(bottom_row);
    layout->addWidget(slotSummaryLabel);

    connect(timeRangeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        updateCustomRangeState();
        refresh();
    });
    for (QComboBox* combo : {verdictCombo, modeCombo, slotCombo}) {
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ResultsView::refresh);
    }
    // Outside the custom range currentFilter() ignores these two edits, so a change to them could
    // not alter the result and needs no query.
    for (QDateTimeEdit* edit : {fromEdit, toEdit}) {
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (timeRangeCombo->currentData().toInt() == int(TimeRange::CUSTOM)) {
                refresh();
            }
        });
    }
    connect(macEdit, &QLineEdit::textChanged, this, &ResultsView::refresh);
    connect(exportCsvBt, &QPushButton::clicked, this, &ResultsView::exportCsv);
    connect(settingsBt, &QPushButton::clicked, this, &ResultsView::settingsRequested);
    // The first entry became current in fillCombos(), before the combo was connected, so the
    // starting state is applied by hand.
    updateCustomRangeState();
}

// The first entry added to an empty combo becomes current, so all four start on "all". That entry
// must stay at index 0, since reflashView() and updateSlotChoices() address it by position. Most
// texts are left empty here until reflashView() sets them.
void ResultsView::fillCombos() {
    // The entries' data say what they stand for; reflashView only changes their texts.
    for (TimeRange range : {TimeRange::ALL, TimeRange::TODAY, TimeRange::LAST_7_DAYS, TimeRange::LAST_30_DAYS,
                            TimeRange::CUSTOM}) {
        timeRangeCombo->addItem(QString(), int(range));
    }
    verdictCombo->addItem(QString(), ALL_VERDICTS);
    for (Verdict verdict : VERDICTS) {
        verdictCombo->addItem(verdictName(verdict), int(verdict));
    }
    // "All modes" carries an empty id, which currentFilter() passes on as the filter's mode.
    modeCombo->addItem(QString(), QString());
    for (const char* mode : MODE_IDS) {
        modeCombo->addItem(QString(), QLatin1String(mode));
    }
    // Every slot: no data. The slots themselves come with the records.
    slotCombo->addItem(QString(), QVariant());
}

void ResultsView::reflashView() {
    timeLabel->setText(viewStr(RESULTS_TIME_STR));
    // Indexed by the TimeRange value in the item data, so the order must follow the enum:
    // LAST_7_DAYS is 2 and takes the third text.
    const char* const range_ids[] = {RESULTS_ALL_STR, RESULTS_TODAY_STR, RESULTS_LAST_7_DAYS_STR,
                                     RESULTS_LAST_30_DAYS_STR, RESULTS_CUSTOM_STR};
    for (int i = 0; i < timeRangeCombo->count(); ++i) {
        timeRangeCombo->setItemText(i, viewStr(range_ids[timeRangeCombo->itemData(i).toInt()]));
    }
    fromLabel->setText(viewStr(RESULTS_FROM_STR));
    toLabel->setText(viewStr(RESULTS_TO_STR));
    verdictLabel->setText(viewStr(RESULTS_VERDICT_STR));
    verdictCombo->setItemText(0, viewStr(RESULTS_ALL_STR));
    modeLabel->setText(viewStr(RESULTS_MODE_STR));
    modeCombo->setItemText(0, viewStr(RESULTS_ALL_STR));
    for (int i = 1; i < modeCombo->count(); ++i) {
        modeCombo->setItemText(i, testModeName(modeCombo->itemData(i).toString()));
    }
    macLabel->setText(viewStr(RESULTS_MAC_CONTAINS_STR));
    slotLabel->setText(viewStr(RESULTS_SLOT_STR));
    slotCombo->setItemText(0, viewStr(RESULTS_ALL_STR));
    // The slot entries carry their slot as data, and an empty one stands for single-unit runs.
    // Slot names are shown as stored; only the text for the empty one depends on the language.
    for (int i = 1; i < slotCombo->count(); ++i) {
        const QString slot = slotCombo->itemData(i).toString();
        slotCombo->setItemText(i, slot.isEmpty() ? viewStr(RESULTS_SINGLE_UNIT_STR) : slot);
    }
    exportCsvBt->setText(viewStr(RESULTS_EXPORT_CSV_STR));
    settingsBt->setText(viewStr(PROD_SETTINGS_STR) + QStringLiteral("..."));
    results_model->reflashView();
    // The texts of the other language have other widths.
    if (columns_fitted) {
        // Before the first fit there is nothing to redo: runQuery() fits the columns when the
        // first rows arrive.
        resultsTable->resizeColumnsToContents();
    }
    updateSummary();
}

// Sets no limit, so runQuery() can add the table's limit for the rows alone, while the totals and
// the export work from the filter without it.
RecordFilter ResultsView::currentFilter() const {
    RecordFilter filter;
    const QDateTime now = QDateTime::currentDateTime();
    switch (TimeRange(timeRangeCombo->currentData().toInt())) {
        case TimeRange::ALL:
            break;
        case TimeRange::TODAY:
            // The day starts at local midnight and is then converted: two hours ahead of UTC, that
            // is 22:00 UTC of the day before.
            filter.from_utc = QDateTime(now.date(), QTime(0, 0)).toUTC();
            break;
        case TimeRange::LAST_7_DAYS:
            // Counts back to the same time of day, not to midnight: at 15:00 on the 10th the range
            // starts at 15:00 on the 3rd.
            filter.from_utc = now.addDays(-LAST_7_DAYS).toUTC();
            break;
        case TimeRange::LAST_30_DAYS:
            filter.from_utc = now.addDays(-LAST_30_DAYS).toUTC();
            break;
        case TimeRange::CUSTOM:
            // The "to" minute is part of the range: a unit tested at 10:30:40 is in "to 10:30".
            filter.from_utc = wholeMinute(fromEdit->dateTime()).toUTC();
            // An end of 10:30 gives the bound 10:31:00.
            filter.to_utc = wholeMinute(toEdit->dateTime()).addSecs(SECONDS_PER_MINUTE).toUTC();
            break;
    }
    const int verdict = verdictCombo->currentData().toInt();
    if (verdict != ALL_VERDICTS) {
        filter.verdict = Verdict(verdict);
    }
    filter.mode = modeCombo->currentData().toString();
    filter.mac_text = macEdit->text().trimmed();
    // An invalid variant means every slot and leaves the filter's slot unset. A valid but empty
    // string is a real choice, the single-unit runs, so testing for an empty text here would mix
    // up the two.
    const QVariant slot = slotCombo->currentData();
    if (slot.isValid()) {
        filter.slot = slot.toString();
    }
    return filter;
}

QString ResultsView::summaryText() const {
    return summaryLabel->text();
}

// A timer already running is left alone, so a steady stream of calls cannot keep pushing the query
// back.
void ResultsView::refresh() {
    if (!refresh_timer.isActive()) {
        refresh_timer.start();
    }
}

void ResultsView::runQuery() {
    RecordFilter filter = currentFilter();
    last_summary = source.summarize(filter);
    // The yields are taken over all slots even when one is chosen. Otherwise the combo would
    // shrink to the chosen slot and the slot summary would have nothing to compare.
    RecordFilter any_slot = filter;
    any_slot.slot.reset();
    slot_yields = source.slotYields(any_slot);
    updateSlotChoices();
    // Set only after the totals and yields were asked for, so that they count records beyond the
    // table's limit.
    filter.limit = TABLE_ROW_LIMIT;
    results_model->setRecords(source.query(filter));
    // The new rows come in the source's order, so the sort the header shows is applied again. It
    // orders only the rows fetched: with more matches than the limit, sorting by RSSI ranks the
    // newest 5,000, not the whole store.
    const QHeaderView* header = resultsTable->horizontalHeader();
    results_model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    // Fitted once to the first records; later refreshes keep the widths the user chose.
    if (!columns_fitted && results_model->rowCount() > 0) {
        resultsTable->resizeColumnsToContents();
        columns_fitted = true;
    }
    updateSummary();
    emit refreshed(results_model->rowCount());
}

void ResultsView::updateSummary() {
    QString text = viewStr(RESULTS_SUMMARY_STR)
                       .arg(QString::number(last_summary.tested), QString::number(last_summary.passed),
                            QString::number(last_summary.failed), percentText(last_summary.yield_percent),
                            percentText(last_summary.first_pass_yield_percent));
    // tested counts all matches, while the table stops at its limit: with 12,000 matches and 5,000
    // rows the note about the limit is added.
    if (last_summary.tested > results_model->rowCount()) {
        text += QStringLiteral(" (") + viewStr(RESULTS_LIMITED_STR).arg(results_model->rowCount()) +
                QLatin1Char(')');
    }
    summaryLabel->setText(text);
    updateSlotSummary();
}

void ResultsView::updateSlotChoices() {
    // Sorted in place, so the slot summary lists the slots in the same order as the combo.
    std::sort(slot_yields.begin(), slot_yields.end(),
              [](const SlotYield& a, const SlotYield& b) { return naturalLess(a.slot, b.slot); });
    const QVariant chosen = slotCombo->currentData();
    // Rebuilding the list changes the current index. Without the blocker that would call
    // refresh(), and each query would then start the next one.
    const QSignalBlocker blocker(slotCombo);
    while (slotCombo->count() > 1) {
        slotCombo->removeItem(1);
    }
    for (const SlotYield& yield : qAsConst(slot_yields)) {
        slotCombo->addItem(yield.slot.isEmpty() ? viewStr(RESULTS_SINGLE_UNIT_STR) : yield.slot, yield.slot);
    }
    // A slot chosen before stays chosen while it has no record in the range.
    int index = chosen.isValid() ? slotCombo->findData(chosen) : 0;
    // findData() gave -1. The choice is added back behind the sorted slots, because this query was
    // already filtered by it and the combo would otherwise show a different choice.
    if (index < 0) {
        slotCombo->addItem(chosen.toString().isEmpty() ? viewStr(RESULTS_SINGLE_UNIT_STR) : chosen.toString(),
                           chosen);
        index = slotCombo->count() - 1;
    }
    slotCombo->setCurrentIndex(index);
}

void ResultsView::updateSlotSummary() {
    // Only where units were tested in several places is there a fixture to compare.
    const bool several =
        slot_yields.size() > 1 || (slot_yields.size() == 1 && !slot_yields[0].slot.isEmpty());
    // One slot with a name is enough to show the line; a lone entry without a name is not.
    slotSummaryLabel->setVisible(several);
    lagging_slot.reset();
    if (!several) {
        slotSummaryLabel->clear();
        return;
    }
    // The slot with the lowest yield falls behind when the others together did better.
    const SlotYield* lowest = nullptr;
    qint64 tested = 0;
    qint64 passed = 0;
    for (const SlotYield& yield : qAsConst(slot_yields)) {
        tested += yield.tested;
        passed += yield.passed;
        // The strict comparison keeps the first slot in sorted order when several share the lowest
        // yield.
        if (lowest == nullptr || yield.yield_percent < lowest->yield_percent) {
            lowest = &yield;
        }
    }
    const qint64 others_tested = tested - lowest->tested;
    // Compares passed/tested of the lowest slot with that of the others together, multiplied
    // crosswise to stay in whole numbers. With 90, 95 and 97 passed of 100 each, 90 * 200 = 18000
    // is below 192 * 100 = 19200, so the first slot lags. Equal yields give equal products and no
    // lagging slot, and a single slot has no others to compare with.
    if (others_tested > 0 && lowest->passed * others_tested < (passed - lowest->passed) * lowest->tested) {
        lagging_slot = lowest->slot;
    }
    QStringList parts;
    for (const SlotYield& yield : qAsConst(slot_yields)) {
        const QString name = yield.slot.isEmpty() ? viewStr(RESULTS_SINGLE_UNIT_STR) : yield.slot;
        // The three arguments go into one arg() call, which replaces them in a single pass, so a
        // slot named "%2" is not taken for a place marker. The name is escaped because the label
        // shows HTML.
        QString part =
            viewStr(RESULTS_SLOT_YIELD_STR)
                .arg(name.toHtmlEscaped(), percentText(yield.yield_percent), QString::number(yield.tested));
        // Comparing addresses works because both loops walk the same vector through qAsConst,
        // which keeps it from detaching and moving its elements.
        if (&yield == lowest && lagging_slot) {
            part = htmlColor(part, Palette::FAILURE);
        }
        parts << part;
    }
    slotSummaryLabel->setText(viewStr(RESULTS_BY_SLOT_STR).arg(parts.join(QStringLiteral(" &middot; "))));
}

QString ResultsView::slotSummaryText() const {
    return QTextDocumentFragment::fromHtml(slotSummaryLabel->text()).toPlainText();
}

void ResultsView::updateCustomRangeState() {
    const bool custom = timeRangeCombo->currentData().toInt() == int(TimeRange::CUSTOM);
    // The casts give the list one element type; labels and edits together would not deduce to one.
    for (QWidget* widget : {static_cast<QWidget*>(fromLabel), static_cast<QWidget*>(fromEdit),
                            static_cast<QWidget*>(toLabel), static_cast<QWidget*>(toEdit)}) {
        widget->setEnabled(custom);
    }
}

void ResultsView::exportCsv() {
    const QString path = chooseExportPath(save_file_chooser, QStringLiteral("results"), CSV_SUFFIX,
                                          viewStr(RESULTS_EXPORT_CSV_STR), export_dir);
    if (path.isEmpty()) {
        return;
    }
    QString reason;
    // Rows beyond the table's limit are exported too, newest first.
    const bool all_shown = last_summary.tested <= results_model->rowCount();
    // When the table holds all matches, the file follows the order shown on screen. Otherwise the
    // source is asked again without a limit: 5,000 matches are written from the table, 5,001 from
    // a new query, whose relative time range is counted from the moment of the export.
    const bool ok =
        saveRecordsCsv(path, all_shown ? results_model->records() : source.query(currentFilter()), &reason);
    export_notice(ok, path, reason);
}

// The leading :: reaches the free function; without it the name would find this member, which
// takes other arguments.
void ResultsView::showExportNotice(bool ok, const QString& path, const QString& reason) {
    ::showExportNotice(notices, this, viewStr(RESULTS_EXPORT_CSV_STR), ok, path, reason);
}
