/*
 * Shows one slot's calibration as offsets over frequency, adds the drift of a matching check, and
 * exports both as CSV. The constructor reads the records once into `base`, `last_run` and
 * `last_check`, then builds the widgets, fills the chart and sets the texts. That order matters:
 * the widgets are set up from what was read, and the later steps dereference them. An export runs
 * from the file chooser through offsetsCsv() and saveOffsetsCsv() to the notice and works on the
 * data read at the start, so runs recorded meanwhile do not show up in it.
 */
#include "station_view/calibration_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "gol/gol.h"
#include "language/view_str.h"
#include "records/export_notice.h"
#include "records/records_store.h"
#include "res/palette.h"
#include "res/qt_color.h"
#include "station/calibration_book.h"

// Lets the chart classes be named here without their namespace; the header spells it out instead,
// so that including it does not open the namespace elsewhere.
QT_CHARTS_USE_NAMESPACE

namespace {

// Room around the first and last channel, and above and below the values.
constexpr double FREQ_MARGIN_MHZ = 2;
// Also half the height of an empty chart, whose value axis runs from -1 to 1 dB.
constexpr double VALUE_MARGIN_DB = 1;
// The Bluetooth band, for an axis with nothing on it.
constexpr double EMPTY_FREQ_MIN_MHZ = 2400;
constexpr double EMPTY_FREQ_MAX_MHZ = 2480;
constexpr int SERIES_WIDTH_PX = 2;
// Frequency labels on round MHz; every 20 MHz over a wider span, so they do not crowd.
constexpr double FREQ_TICK_MHZ = 10;
constexpr double WIDE_FREQ_TICK_MHZ = 20;
constexpr double WIDE_SPAN_MHZ = 120;
constexpr int EMPTY_TEXT_PX = 20;
constexpr int MIN_WIDTH_PX = 640;
constexpr int MIN_HEIGHT_PX = 460;
constexpr int DB_DECIMALS = 2;
const QString CSV_SUFFIX = QStringLiteral("csv");

// Takes a time marked as UTC and gives it in the computer's time zone, to the minute; no zone is
// named in the text.
QString localTimeText(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A missing value becomes an empty text, so a CSV cell stays blank and cannot be mistaken for a
// measured 0.00. QString::number ignores the locale: 1.5 gives "1.50" everywhere.
QString dbText(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', DB_DECIMALS) : QString();
}

// Searches by frequency and returns null when the channel was not part of the run. The pointer
// leads into `calibration`, so it must not outlive it.
const CalibrationChannel* channelAt(const Calibration& calibration, int freq_mhz) {
    for (const CalibrationChannel& channel : calibration.channels) {
        if (channel.freq_mhz == freq_mhz) {
            return &channel;
        }
    }
    return nullptr;
}

// A slot's name made fit for a file name.
QString fileNamePart(const QString& text) {
    // A whole run of other characters becomes one underscore: "Slot 1 / A" gives "Slot_1_A".
    // Different names can therefore end in the same part, which is why the result serves as a
    // suggested file name and not as a key.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]+"));
    return QString(text).replace(unsafe, QStringLiteral("_"));
}

}  // namespace

// The notice reads `notices` when it is called, not when it is made, so setNotices() still takes
// effect after construction.
CalibrationDialog::CalibrationDialog(const RecordsStore& store, const QString& station, const QString& slot,
                                     QWidget* parent)
    : QDialog(parent),
      save_file_chooser([](const FileFilters& filters, const QString& name, const QString& title,
                           const QString& dir) { return gol.fun->getSaveFile(filters, name, title, dir); }),
      export_notice([this](bool ok, const QString& path, const QString& reason) {
          ::showExportNotice(notices, this, viewStr(CAL_EXPORT_CSV_STR), ok, path, reason);
      }),
      slot_name(slot) {
    setObjectName(QStringLiteral("calibrationDialog"));
    read(store, station);
    buildView();
    fillChart();
    reflashView();
}

void CalibrationDialog::read(const RecordsStore& store, const QString& station) {
    // The list is read as newest first: the search from the front stops at the latest calibration
    // that gives offsets, and first() below is the slot's last run. Another order would show stale
    // offsets.
    const QVector<Calibration> runs = runsSinceCalibration(store, station, slot_name);
    const auto passed =
        std::find_if(runs.cbegin(), runs.cend(), [](const Calibration& c) { return c.givesOffsets(); });
    if (passed != runs.cend()) {
        base = *passed;
    }
    // Without runs the three optionals stay empty; the dialog then opens with the text for no
    // calibration and the export disabled.
    if (runs.isEmpty()) {
        return;
    }
    const Calibration& newest = runs.first();
    // A drift means something only against the calibration it was measured from, so the check has
    // to carry the id of the one shown. Whether it passed does not matter here: a failed check
    // keeps its drift line too.
    if (newest.kind == RunKind::Check && base && newest.base_id == base->id) {
        last_run = newest;
        last_check = newest;
    } else if (newest.kind == RunKind::Calibration && !newest.passed) {
        // A failed calibration is reported beside the older offsets, which stay in `base`. A
        // newest calibration that passed sets neither `last_run` nor `last_check`.
        last_run = newest;
    }
}

void CalibrationDialog::buildView() {
    setMinimumSize(MIN_WIDTH_PX, MIN_HEIGHT_PX);
    chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    offset_series = new QLineSeries(chart);
    offset_series->setObjectName(QStringLiteral("offsetSeries"));
    drift_series = new QLineSeries(chart);
    drift_series->setObjectName(QStringLiteral("driftSeries"));
    for (const auto& [series, color] :
         {std::pair{offset_series, Palette::INFO}, std::pair{drift_series, Palette::WARNING}}) {
        QPen pen(toQColor(color));
        pen.setWidth(SERIES_WIDTH_PX);
        series->setPen(pen);
        // A line needs two points to be seen; with the points drawn, a calibration of a single
        // channel is visible as well.
        series->setPointsVisible(true);
        chart->addSeries(series);
    }
    freq_axis = new QValueAxis(chart);
    freq_axis->setLabelFormat(QStringLiteral("%.0f"));
    // Dynamic ticks sit at the anchor plus whole intervals. With anchor 0 and an interval of 10,
    // an axis from 2402 to 2445 is labelled 2410, 2420, 2430 and 2440, whatever its ends are.
    // fillChart() sets the interval.
    freq_axis->setTickType(QValueAxis::TicksDynamic);
    freq_axis->setTickAnchor(0);
    value_axis = new QValueAxis(chart);
    value_axis->setLabelFormat(QStringLiteral("%.1f"));
    // The chart has to own both axes and both series before attachAxis() can join them, hence the
    // loop after these calls.
    chart->addAxis(freq_axis, Qt::AlignBottom);
    chart->addAxis(value_axis, Qt::AlignLeft);
    for (QLineSeries* series : {offset_series, drift_series}) {
        series->attachAxis(freq_axis);
        series->attachAxis(value_axis);
    }
    // The view takes ownership of the chart, and the chart that of its series and axes, so the
    // members are plain pointers that nothing here deletes.
    chart_view = new QChartView(chart, this);
    chart_view->setObjectName(QStringLiteral("calibrationChartView"));
    chart_view->setRenderHint(QPainter::Antialiasing);

    infoLabel = new QLabel(this);
    infoLabel->setObjectName(QStringLiteral("calibrationInfoLabel"));
    lastRunLabel = new QLabel(this);
    lastRunLabel->setObjectName(QStringLiteral("calibrationLastRunLabel"));
    for (QLabel* label : {infoLabel, lastRunLabel}) {
        // Names and reasons come from the records: never markup.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    exportCsvBt = new QPushButton(this);
    exportCsvBt->setObjectName(QStringLiteral("calibrationExportCsvBt"));
    // `base` does not change after read(), so the button's state is set once.
    exportCsvBt->setEnabled(base.has_value());
    closeBt = new QPushButton(this);
    closeBt->setObjectName(QStringLiteral("calibrationCloseBt"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(exportCsvBt);
    buttons->addStretch(1);
    buttons->addWidget(closeBt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chart_view, 1);
    layout->addWidget(infoLabel);
    layout->addWidget(lastRunLabel);
    layout->addLayout(buttons);

    connect(exportCsvBt, &QPushButton::clicked, this, &CalibrationDialog::exportCsv);
    connect(closeBt, &QPushButton::clicked, this, &QDialog::accept);
}

void CalibrationDialog::fillChart() {
    QVector<QPointF> offsets;
    QVector<QPointF> drifts;
    if (base) {
        for (const CalibrationChannel& channel : base->channels) {
            // A channel without an offset is left out instead of being drawn at zero; the line
            // then joins its neighbours directly.
            if (channel.offset_db) {
                offsets << QPointF(channel.freq_mhz, *channel.offset_db);
            }
        }
    }
    if (last_check) {
        for (const CalibrationChannel& channel : last_check->channels) {
            if (channel.drift_db) {
                drifts << QPointF(channel.freq_mhz, *channel.drift_db);
            }
        }
    }
    // The series connects its points in the order given, so unsorted channels would draw a line
    // running back and forth.
    const auto by_freq = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
    std::sort(offsets.begin(), offsets.end(), by_freq);
    std::sort(drifts.begin(), drifts.end(), by_freq);
    offset_series->replace(offsets);
    drift_series->replace(drifts);
    // Hiding the empty series takes its entry out of the legend too.
    drift_series->setVisible(!drifts.isEmpty());

    // Both lines share the axes, so the ranges are taken over the points of both.
    const QVector<QPointF> all = offsets + drifts;
    if (all.isEmpty()) {
        freq_axis->setRange(EMPTY_FREQ_MIN_MHZ, EMPTY_FREQ_MAX_MHZ);
        value_axis->setRange(-VALUE_MARGIN_DB, VALUE_MARGIN_DB);
    } else {
        const auto [x_min, x_max] = std::minmax_element(all.begin(), all.end(), by_freq);
        const auto [y_min, y_max] = std::minmax_element(
            all.begin(), all.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        // Points from 2402 to 2480 MHz give an axis from 2400 to 2482. The iterators may be
        // dereferenced because this branch has at least one point.
        freq_axis->setRange(x_min->x() - FREQ_MARGIN_MHZ, x_max->x() + FREQ_MARGIN_MHZ);
        // Zero stays in sight: an offset reads against it.
        value_axis->setRange(std::floor(std::min(0.0, y_min->y()) - VALUE_MARGIN_DB),
                             std::ceil(std::max(0.0, y_max->y()) + VALUE_MARGIN_DB));
        // Values from 0.4 to 1.7 dB give floor(0 - 1) = -1 to ceil(1.7 + 1) = 3; this call may
        // then widen the range to end on round ticks.
        value_axis->applyNiceNumbers();
    }
    // Comes after the range is set in either branch, as it reads it back. A span of 82 MHz gets
    // labels every 10 MHz; above 120 MHz they come every 20.
    freq_axis->setTickInterval(freq_axis->max() - freq_axis->min() > WIDE_SPAN_MHZ ? WIDE_FREQ_TICK_MHZ
                                                                                   : FREQ_TICK_MHZ);
    if (all.isEmpty()) {
        QFont title_font = chart->titleFont();
        title_font.setPixelSize(EMPTY_TEXT_PX);
        chart->setTitleFont(title_font);
    }
}

// Works from the members alone, so it can be called again after a change of language without
// touching the records or the chart's points.
void CalibrationDialog::reflashView() {
    setWindowTitle(viewStr(CAL_TITLE_STR).arg(slot_name));
    // Chart titles are rich text.
    chart->setTitle(base ? QString() : viewStr(CAL_NONE_STR).toHtmlEscaped());
    freq_axis->setTitleText(viewStr(SWEEP_FREQ_AXIS_STR));
    value_axis->setTitleText(viewStr(CAL_VALUE_AXIS_STR));
    offset_series->setName(viewStr(CAL_OFFSET_SERIES_STR));
    drift_series->setName(viewStr(CAL_DRIFT_SERIES_STR));
    exportCsvBt->setText(viewStr(CAL_EXPORT_CSV_STR));
    closeBt->setText(viewStr(CLOSE_STR));

    if (base) {
        // One arg() call with several texts replaces the places in a single pass, so a "%1" inside
        // a golden unit's name is shown as it is and not filled in.
        infoLabel->setText(viewStr(CAL_INFO_STR)
                               .arg(localTimeText(base->time_utc),
                                    base->golden_name.isEmpty() ? QStringLiteral("-") : base->golden_name,
                                    base->golden_mac, base->tool_version, base->id));
    } else {
        infoLabel->setText(viewStr(CAL_NONE_STR));
    }
    QString last_text;
    if (last_run && last_run->kind == RunKind::Check) {
        last_text =
            last_run->passed
                ? viewStr(CAL_CHECK_PASSED_STR).arg(localTimeText(last_run->time_utc))
                : viewStr(CAL_CHECK_FAILED_STR).arg(localTimeText(last_run->time_utc), last_run->reason);
    } else if (last_run) {
        // What is left here is a calibration that failed, since read() keeps no other kind of run
        // besides a check.
        last_text = viewStr(CAL_LAST_FAILED_STR).arg(localTimeText(last_run->time_utc), last_run->reason);
    }
    lastRunLabel->setText(last_text);
    // The empty sheet takes back the failure colour when the run passed or there is none.
    lastRunLabel->setStyleSheet(last_run && !last_run->passed ? Palette::textColorSheet(Palette::FAILURE)
                                                              : QString());
    lastRunLabel->setVisible(!last_text.isEmpty());
}

// Writes one line per channel of `calibration`, in its own order; channels found only in `check`
// are left out. With reference -40, measured -42.5, offset 2.5 and no drift, channel 0 gives
// "2402,0,-40.00,-42.50,2.50," and the closing comma marks the blank last cell, so the number of
// columns stays at six.
QString CalibrationDialog::offsetsCsv(const Calibration& calibration,
                                      const std::optional<Calibration>& check) {
    // Plain ASCII, '.' as decimal point and '\n' line ends whatever the locale: for scripts and
    // spreadsheets alike.
    QString text =
        QStringLiteral("freq_mhz,channel,reference_rssi_dbm,measured_rssi_dbm,offset_db,drift_db\n");
    for (const CalibrationChannel& channel : calibration.channels) {
        std::optional<double> drift;
        // Matched by frequency and not by position, as a check may hold fewer channels or another
        // order.
        if (check) {
            if (const CalibrationChannel* checked = channelAt(*check, channel.freq_mhz)) {
                drift = checked->drift_db;
            }
        }
        text += QStringList{QString::number(channel.freq_mhz),  QString::number(channel.channel),
                            dbText(channel.reference_rssi_dbm), dbText(channel.measured_rssi_dbm),
                            dbText(channel.offset_db),          dbText(drift)}
                    .join(QLatin1Char(',')) +
                QLatin1Char('\n');
    }
    return text;
}

// `reason` must not be null; it is written on failure and left alone on success.
bool CalibrationDialog::saveOffsetsCsv(const QString& path, const QString& text, QString* reason) {
    // Staged: a failed write never leaves a cut-off file or destroys an older one.
    QSaveFile file(path);
    // The size compared with the written count is that of the encoded bytes, not of the
    // characters. The file is opened without text mode, so '\n' stays one byte on Windows as well.
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        *reason = file.errorString();
        // The reason is taken before this call, while the file still holds the error of the failed
        // open or write.
        file.cancelWriting();
        return false;
    }
    // Until the commit succeeds the data is in a temporary file, and `path` keeps its old content.
    // An error in flushing or renaming shows up here, so a complete write() alone is not success.
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

void CalibrationDialog::exportCsv() {
    // The method is public, so it checks for itself and does not rely on the disabled button.
    if (!base) {
        return;
    }
    const QString path =
        chooseExportPath(save_file_chooser, QStringLiteral("offsets_") + fileNamePart(slot_name), CSV_SUFFIX,
                         viewStr(CAL_EXPORT_CSV_STR), export_dir);
    // An empty path means that the chooser was cancelled: nothing is written and no notice is
    // given.
    if (path.isEmpty()) {
        return;
    }
    QString reason;
    // `last_check` is a check of `base` or empty, so the drift column always belongs to the
    // offsets beside it.
    const bool ok = saveOffsetsCsv(path, offsetsCsv(*base, last_check), &reason);
    export_notice(ok, path, reason);
}
