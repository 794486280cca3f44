/*
 * Turns a sweep's channel results into a bar chart and exports it as PNG or CSV. startSweep() and
 * showRecord() both reset the state through beginSweep(), then lay out the bar positions with
 * setSlots(), choose the figure with updateMetrics() and draw with render(); addChannel() repeats
 * the last steps for each new result. That order matters: setSlots() empties the bars, and
 * render() relies on every frequency in `results` having a slot. `data` holds what is drawn and is
 * rebuilt from `results` on every render().
 */
#include "sweep/sweep_chart_view.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <iterator>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "records/export_notice.h"
#include "records/results_model.h"
#include "res/font.h"
#include "res/palette.h"
#include "res/qt_color.h"
#include "sweep/sweep_csv.h"

QT_CHARTS_USE_NAMESPACE

namespace {

// Share of a bar's slot its bar fills; the rest parts neighbouring bars.
constexpr double BAR_WIDTH = 0.8;
// Half a slot: the frequency axis runs from half a slot before the first bar to half after the last.
constexpr double SLOT_HALF = 0.5;
constexpr int LIMIT_LINE_WIDTH_PX = 2;
const QColor LIMIT_LINE_COLOR(60, 60, 60);
// Frequency labels every so many bars: steps that keep the labels on round MHz.
constexpr int LABEL_STEPS[] = {1, 2, 5, 10, 20, 50, 100};
// Free space between neighbouring frequency labels.
constexpr int LABEL_GAP_PX = 12;
// The widest frequency label.
const QString WIDEST_FREQ_LABEL = QStringLiteral("0000");
// Plot width assumed before the chart was laid out for the first time.
constexpr int UNLAID_PLOT_WIDTH_PX = 600;
constexpr int EMPTY_TEXT_PX = 20;
const QString PNG_SUFFIX = QStringLiteral("png");
const QString CSV_SUFFIX = QStringLiteral("csv");

// Fills in a frequency the report left out.
ChannelResult withFrequency(ChannelResult result, ChannelBand band) {
    // Bars are keyed by frequency later on, so channels left at 0 would all fall on one key and
    // replace each other.
    if (result.freq_mhz <= 0) {
        result.freq_mhz = bandFreqMhz(band, result.channel);
    }
    return result;
}

}  // namespace

// Both callbacks look up their targets when called, so a setNotices() after construction still
// takes effect. buildView() has to run first because reflashView() writes to the widgets it
// creates.
SweepChartView::SweepChartView(QWidget* parent)
    : QWidget(parent),
      save_file_chooser([](const FileFilters& filters, const QString& name, const QString& title,
                           const QString& dir) { return gol.fun->getSaveFile(filters, name, title, dir); }),
      export_notice([this](bool ok, const QString& path, const QString& reason) {
          showExportNotice(ok, path, reason);
      }) {
    buildView();
    reflashView();
}

void SweepChartView::buildView() {
    setObjectName(QStringLiteral("sweepChartView"));
    showLabel = new QLabel(this);
    showLabel->setObjectName(QStringLiteral("showLabel"));
    metricCombo = new QComboBox(this);
    metricCombo->setObjectName(QStringLiteral("metricCombo"));
    metricCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    exportPngBt = new QPushButton(this);
    exportPngBt->setObjectName(QStringLiteral("exportPngBt"));
    exportCsvBt = new QPushButton(this);
    exportCsvBt->setObjectName(QStringLiteral("exportCsvBt"));
    pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("sweepPages"));
    emptyLabel = new QLabel(pages);
    emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    QFont empty_font = emptyLabel->font();
    empty_font.setPixelSize(EMPTY_TEXT_PX);
    emptyLabel->setFont(empty_font);
    // The first page added becomes the current one, so this text shows until beginSweep() switches
    // to the chart page.
    pages->addWidget(emptyLabel);

    auto* top_row = new QHBoxLayout;
    top_row->addWidget(showLabel);
    top_row->addWidget(metricCombo);
    top_row->addStretch(1);
    top_row->addWidget(exportPngBt);
    top_row->addWidget(exportCsvBt);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top_row);
    layout->addWidget(pages, 1);

    // Nothing to choose or export before the first sweep.
    for (QWidget* widget : {static_cast<QWidget*>(metricCombo), static_cast<QWidget*>(exportPngBt),
                            static_cast<QWidget*>(exportCsvBt)}) {
        widget->setEnabled(false);
    }
    // activated() fires only on a user's pick, so the index that render() sets from code never
    // ends up in chosen_metric. The item data carries the SweepMetric as an int.
    connect(metricCombo, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { setMetric(SweepMetric(metricCombo->itemData(index).toInt())); });
    connect(exportPngBt, &QPushButton::clicked, this, &SweepChartView::exportPng);
    connect(exportCsvBt, &QPushButton::clicked, this, &SweepChartView::exportCsv);
}

// Builds the chart once and returns at once on later calls. Everything that touches the axes, bar
// sets or limit lines needs this to have run, which is why other methods test `chart` or
// `chart_view` for null.
void SweepChartView::ensureChart() {
    if (chart != nullptr) {
        return;
    }
    // Created without a parent: the QChartView made further down takes ownership of it.
    chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);

    pass_set = new QBarSet(QString(), chart);
    pass_set->setColor(toQColor(Palette::VERDICT_PASS));
    pass_set->setBorderColor(toQColor(Palette::VERDICT_PASS));
    fail_set = new QBarSet(QString(), chart);
    fail_set->setColor(toQColor(Palette::VERDICT_FAIL));
    fail_set->setBorderColor(toQColor(Palette::VERDICT_FAIL));
    // Stacked, with each channel's value in one of the two sets: one bar per channel whose
    // colour is its result.
    bar_series = new QStackedBarSeries(chart);
    bar_series->setBarWidth(BAR_WIDTH);
    bar_series->append(pass_set);
    bar_series->append(fail_set);
    chart->addSeries(bar_series);

    QPen limit_pen(LIMIT_LINE_COLOR);
    limit_pen.setWidth(LIMIT_LINE_WIDTH_PX);
    limit_pen.setStyle(Qt::DashLine);
    // Two lines are enough because a figure has at most two limits: RSSI has a lower and an upper
    // one, the others have one or none. render() hides the lines it doesn't need.
    for (QLineSeries*& line : limit_lines) {
        line = new QLineSeries(chart);
        line->setPen(limit_pen);
        chart->addSeries(line);
    }

    freq_axis = new QCategoryAxis(chart);
    // Puts each label at its category's value instead of in the middle of the category's range.
    // Bar i is centred on x = i, so a label added with value i stands right under its bar.
    freq_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    value_axis = new QValueAxis(chart);
    // Its default interval of 0 would be ticks without end.
    value_axis->setTickInterval(1);
    value_axis->setTickType(QValueAxis::TicksDynamic);
    value_axis->setTickAnchor(0);
    chart->addAxis(freq_axis, Qt::AlignBottom);
    chart->addAxis(value_axis, Qt::AlignLeft);
    // A series can be attached to an axis only once both belong to the chart, so this follows the
    // addSeries() and addAxis() calls. Sharing both axes lets the limit lines use the same
    // coordinates as the bars.
    for (QAbstractSeries* series :
         {static_cast<QAbstractSeries*>(bar_series), static_cast<QAbstractSeries*>(limit_lines[0]),
          static_cast<QAbstractSeries*>(limit_lines[1])}) {
        series->attachAxis(freq_axis);
        series->attachAxis(value_axis);
    }
    // Two limits are one legend entry.
    for (QLegendMarker* marker : chart->legend()->markers(limit_lines[1])) {
        marker->setVisible(false);
    }

    chart_view = new QChartView(chart, pages);
    chart_view->setObjectName(QStringLiteral("chartView"));
    chart_view->setRenderHint(QPainter::Antialiasing);
    pages->addWidget(chart_view);
    // Labels that fit at one width overlap at a smaller one.
    connect(chart, &QChart::plotAreaChanged, this, [this] { updateFrequencyLabels(false); });
}

QStringList SweepChartView::frequencyLabels() const {
    return freq_axis != nullptr ? freq_axis->categoriesLabels() : QStringList();
}

void SweepChartView::startSweep(const QString& sweep_mode, ChannelBand sweep_band,
                                const QVector<int>& planned_channels, const ProductionLimits& sweep_limits) {
    // Stores the new band in the member `band`, which the loop below reads. No results exist yet,
    // so the first render() draws empty slots and the limits alone.
    beginSweep(sweep_mode, sweep_band, sweep_limits);
    QVector<int> freqs;
    freqs.reserve(planned_channels.size());
    for (int channel : planned_channels) {
        freqs << bandFreqMhz(band, channel);
    }
    setSlots(freqs);
    updateMetrics();
    render();
}

void SweepChartView::addChannel(const ChannelResult& result) {
    // A report without a sweep has no mode, band or limits to be drawn with.
    if (chart == nullptr) {
        return;
    }
    results << withFrequency(result, band);
    // Read back from the stored copy, since withFrequency() may have filled in the frequency that
    // `result` itself lacks.
    const int freq = results.back().freq_mhz;
    if (!slot_freqs_mhz.contains(freq)) {
        // Off the plan: the axis has to make room for it.
        setSlots(slot_freqs_mhz + QVector<int>{freq});
    }
    updateMetrics();
    render();
}

// The record's own channels define the slots here, as there is no plan. Duplicates in `freqs` are
// harmless because setSlots() drops them; a record without channels gives one empty slot.
void SweepChartView::showRecord(const TestResult& record, ChannelBand record_band,
                                const ProductionLimits& record_limits) {
    beginSweep(record.mode, record_band, record_limits);
    QVector<int> freqs;
    for (const ChannelResult& result : record.channels) {
        results << withFrequency(result, band);
        freqs << results.back().freq_mhz;
    }
    setSlots(freqs);
    updateMetrics();
    render();
}

// Resets the per-sweep state but leaves the slots, the offered figures and the drawn bars as they
// were, so callers must go on with setSlots(), updateMetrics() and render(). chosen_metric is kept
// on purpose of the next sweep's choice in updateMetrics().
void SweepChartView::beginSweep(const QString& sweep_mode, ChannelBand sweep_band,
                                const ProductionLimits& sweep_limits) {
    ensureChart();
    mode = sweep_mode;
    band = sweep_band;
    limits = sweep_limits;
    results.clear();
    pages->setCurrentWidget(chart_view);
    for (QWidget* widget : {static_cast<QWidget*>(metricCombo), static_cast<QWidget*>(exportPngBt),
                            static_cast<QWidget*>(exportCsvBt)}) {
        widget->setEnabled(true);
    }
    // Comes after `mode` is set, since the chart title is made from it.
    relabelChart();
}

// Makes one slot per distinct frequency: {2440, 2402, 2440} becomes {2402, 2440}, with bars at x =
// 0 and 1 and an axis from -0.5 to 1.5. Sorting and removing duplicates also matters to the axis,
// which accepts only unique labels at rising values.
void SweepChartView::setSlots(QVector<int> freqs_mhz) {
    std::sort(freqs_mhz.begin(), freqs_mhz.end());
    freqs_mhz.erase(std::unique(freqs_mhz.begin(), freqs_mhz.end()), freqs_mhz.end());
    slot_freqs_mhz = freqs_mhz;
    const int count = slot_freqs_mhz.size();
    // Both sets get exactly one zero per slot, so render() can replace values by slot index. The
    // old bars are gone until it does.
    for (QBarSet* set : {pass_set, fail_set}) {
        set->remove(0, set->count());
        set->append(QList<qreal>::fromVector(QVector<qreal>(count, 0)));
    }
    // An empty plan still gets an axis of one slot rather than a degenerate range.
    freq_axis->setRange(-SLOT_HALF, std::max(count, 1) - SLOT_HALF);
    freq_axis->setStartValue(-SLOT_HALF);
    updateFrequencyLabels(true);
}

// Labels every n-th bar, with n the smallest step whose labels fit. With 40 slots on 600 px a slot
// is 15 px wide; if a label needs 40 px, steps 1 and 2 give only 15 and 30 px, so step 5 with 75
// px is taken. When no step is wide enough, the largest one stays.
void SweepChartView::updateFrequencyLabels(bool force) {
    const int count = slot_freqs_mhz.size();
    double plot_width_px = chart->plotArea().width();
    if (plot_width_px <= 0) {
        plot_width_px = UNLAID_PLOT_WIDTH_PX;
    }
    const double slot_px = plot_width_px / std::max(count, 1);
    const int label_px =
        QFontMetrics(freq_axis->labelsFont()).horizontalAdvance(WIDEST_FREQ_LABEL) + LABEL_GAP_PX;
    int every = LABEL_STEPS[std::size(LABEL_STEPS) - 1];
    for (int step : LABEL_STEPS) {
        if (step * slot_px >= label_px) {
            every = step;
            break;
        }
    }
    // A resize that keeps the step leaves the labels alone. setSlots() passes `force` because the
    // frequencies may have changed even though the step has not.
    if (!force && every == label_every) {
        return;
    }
    label_every = every;
    // categoriesLabels() returns a copy, so removing labels doesn't disturb the loop.
    for (const QString& label : freq_axis->categoriesLabels()) {
        freq_axis->remove(label);
    }
    for (int i = 0; i < count; i += every) {
        freq_axis->append(QString::number(slot_freqs_mhz[i]), i);
    }
}

// Works out the offer again after each result, as it can grow during a sweep. A Bluetooth receiver
// starts with the received count alone; once a channel carries a PER, that comes first and becomes
// the figure shown, unless the user's choice is on offer.
void SweepChartView::updateMetrics() {
    const QVector<SweepMetric> offered = sweepMetricsFor(mode, results);
    if (offered != metrics) {
        metrics = offered;
        const QSignalBlocker blocker(metricCombo);
        metricCombo->clear();
        for (SweepMetric metric : metrics) {
            metricCombo->addItem(sweepMetricName(metric), int(metric));
        }
    }
    // A choice this sweep doesn't offer is passed over but not forgotten, so it applies again when
    // a later sweep offers it. first() needs a non-empty list, and sweepMetricsFor() returns at
    // least one figure for any mode.
    data.metric = chosen_metric && metrics.contains(*chosen_metric) ? *chosen_metric : metrics.first();
}

void SweepChartView::setMetric(SweepMetric metric) {
    if (!metrics.contains(metric)) {
        return;
    }
    chosen_metric = metric;
    data.metric = metric;
    render();
}

// Redraws everything from `results`, `limits` and data.metric. It needs the chart, and bar sets
// that match slot_freqs_mhz.
void SweepChartView::render() {
    data = buildSweepChartData(results, data.metric, limits);
    {
        const QSignalBlocker blocker(metricCombo);
        metricCombo->setCurrentIndex(metricCombo->findData(int(data.metric)));
    }

    // Both sets are zeroed before any value is written. Otherwise a channel that failed with 5 and
    // passed with 3 when tested again would keep both values and stack to a bar of 8.
    QHash<int, int> slot_of_freq;
    for (int i = 0; i < slot_freqs_mhz.size(); ++i) {
        slot_of_freq.insert(slot_freqs_mhz[i], i);
        pass_set->replace(i, 0);
        fail_set->replace(i, 0);
    }
    for (const SweepBar& bar : data.bars) {
        // A channel without this figure keeps the zero, so its slot stays empty.
        if (bar.value) {
            (bar.failing ? fail_set : pass_set)->replace(slot_of_freq.value(bar.freq_mhz), *bar.value);
        }
    }

    // The limit lines run over the whole axis, half a slot past the outer bar centres: -0.5 to
    // 39.5 for 40 slots.
    const double left = -SLOT_HALF;
    const double right = std::max(int(slot_freqs_mhz.size()), 1) - SLOT_HALF;
    for (size_t i = 0; i < limit_lines.size(); ++i) {
        QLineSeries* line = limit_lines[i];
        if (int(i) < data.limits.size()) {
            const double y = data.limits[int(i)].value;
            line->replace(QVector<QPointF>{{left, y}, {right, y}});
            line->setVisible(true);
        } else {
            line->clear();
            line->setVisible(false);
        }
    }
    for (QLegendMarker* marker : chart->legend()->markers(limit_lines[0])) {
        marker->setVisible(!data.limits.isEmpty());
    }
    // Showing a series shows its legend marker too, so the second line's marker has to be hidden
    // again after each redraw.
    for (QLegendMarker* marker : chart->legend()->markers(limit_lines[1])) {
        marker->setVisible(false);
    }

    // If the lowest value or limit is -70 and none is above 0, headroom makes it -73.5, the axis
    // runs from -80 to 0 and the ticks are 20 apart.
    value_axis->setTickInterval(data.y_tick_interval);
    value_axis->setRange(data.y_min, data.y_max);
    value_axis->setLabelFormat(data.y_tick_interval >= 1 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
    // Equal bars: the height says nothing, the colour says it all.
    value_axis->setLabelsVisible(data.metric != SweepMetric::Status);
    value_axis->setTitleText(data.y_title);
}

// Needs the chart to exist. The value axis title is taken from the last built `data` and may be
// out of date until render() sets it again.
void SweepChartView::relabelChart() {
    // Chart titles are rich text; a mode read from a record must show as written.
    chart->setTitle(testModeName(mode).toHtmlEscaped());
    freq_axis->setTitleText(viewStr(SWEEP_FREQ_AXIS_STR));
    value_axis->setTitleText(data.y_title);
    pass_set->setLabel(viewStr(SWEEP_PASS_STR));
    fail_set->setLabel(viewStr(SWEEP_FAIL_STR));
    for (QLineSeries* line : limit_lines) {
        line->setName(viewStr(SWEEP_LIMIT_STR));
    }
}

void SweepChartView::reflashView() {
    showLabel->setText(viewStr(SWEEP_SHOW_STR));
    exportPngBt->setText(viewStr(SWEEP_EXPORT_PNG_STR));
    exportCsvBt->setText(viewStr(SWEEP_EXPORT_CSV_STR));
    emptyLabel->setText(viewStr(SWEEP_EMPTY_STR));
    // Only the texts change; the item data and the selection stay as they are.
    for (int i = 0; i < metricCombo->count(); ++i) {
        metricCombo->setItemText(i, sweepMetricName(SweepMetric(metricCombo->itemData(i).toInt())));
    }
    if (chart != nullptr) {
        relabelChart();
        // The value axis title comes with the chart's data.
        render();
    }
}

// Returns an empty path when no file was chosen, and then leaves export_title_id alone. That
// member keeps the pointer rather than a copy of the text, so `title_id` must stay valid after the
// call; both callers pass a language id constant.
QString SweepChartView::askExportPath(const QString& suffix, const char* title_id) {
    const QString path = chooseExportPath(save_file_chooser, QStringLiteral("sweep_") + mode, suffix,
                                          viewStr(title_id), export_dir);
    if (path.isEmpty()) {
        return path;
    }
    export_title_id = title_id;
    return path;
}

void SweepChartView::exportPng() {
    // The button is disabled before the first sweep, but this is a public slot that can be called
    // directly.
    if (chart_view == nullptr) {
        return;
    }
    const QString path = askExportPath(PNG_SUFFIX, SWEEP_EXPORT_PNG_STR);
    if (path.isEmpty()) {
        return;
    }
    QString reason;
    const bool ok = savePng(path, &reason);
    export_notice(ok, path, reason);
}

void SweepChartView::exportCsv() {
    if (chart_view == nullptr) {
        return;
    }
    const QString path = askExportPath(CSV_SUFFIX, SWEEP_EXPORT_CSV_STR);
    if (path.isEmpty()) {
        return;
    }
    QString reason;
    // Writes `results`, not the bars: a channel tested twice gives two rows here, while the chart
    // shows only its last result.
    const bool ok = saveSweepCsv(path, results, &reason);
    export_notice(ok, path, reason);
}

// Saves the chart view as it looks on screen, at its current size. `reason` must not be null, as
// it is written without a check on failure.
bool SweepChartView::savePng(const QString& path, QString* reason) const {
    const QImage image = chart_view->grab().toImage();
    // Staged: a failed write never leaves a cut-off image or destroys an older one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *reason = file.errorString();
        return false;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        *reason = writer.errorString();
        file.cancelWriting();
        return false;
    }
    // The file at `path` is replaced only here. A write error can still surface at this point, so
    // a successful write() alone doesn't mean the image was saved.
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

// Shares its name with the free function it calls, hence the leading `::`. The PNG title stands in
// when no export has picked a path yet.
void SweepChartView::showExportNotice(bool ok, const QString& path, const QString& reason) {
    ::showExportNotice(notices, this,
                       viewStr(export_title_id != nullptr ? export_title_id : SWEEP_EXPORT_PNG_STR), ok, path,
                       reason);
}
