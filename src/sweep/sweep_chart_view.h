#pragma once

#include <QVector>
#include <QWidget>
#include <QtCharts/QChartGlobal>
#include <array>
#include <functional>
#include <optional>

#include "fun/fun.h"
#include "records/export_notice.h"
#include "records/production_limits.h"
#include "records/test_result.h"
#include "sweep/sweep_chart_data.h"
#include "sweep/sweep_plan.h"

class QComboBox;
class QLabel;
class QPushButton;
class UserNotices;
class QStackedWidget;

QT_CHARTS_BEGIN_NAMESPACE
class QBarSet;
class QCategoryAxis;
class QChart;
class QChartView;
class QLineSeries;
class QStackedBarSeries;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

// The sweep tab: a bar per channel over frequency, passing bars green and failing ones red,
// with the pass limits of the figure shown as dashed lines; a chooser of the figure and the
// chart's export as PNG and its channels as CSV. Bars appear as the channels are reported.
// The chart is built on the first sweep shown, so that the tool starts quickly. GUI thread only.
class SweepChartView : public QWidget {
    Q_OBJECT

public:
    using SaveFileChooser = ::SaveFileChooser;
    using ExportNotice = ::ExportNotice;

    explicit SweepChartView(QWidget* parent = nullptr);

    SweepMetric currentMetric() const { return data.metric; }
    // The figures the chooser offers for the sweep shown, in its order.
    const QVector<SweepMetric>& offeredMetrics() const { return metrics; }
    const SweepChartData& chartData() const { return data; }
    // The channels of the sweep shown, in the order they were tested.
    const QVector<ChannelResult>& channelResults() const { return results; }
    // The chart; nothing before the first sweep.
    QT_CHARTS_NAMESPACE::QChartView* chartView() const { return chart_view; }
    // The frequency axis' labels, left to right.
    QStringList frequencyLabels() const;

    // The save-file chooser and the report of an export; tests replace them.
    SaveFileChooser save_file_chooser;
    ExportNotice export_notice;

public slots:
    // Clears the chart for a sweep of `mode` (a TestModeId) over `planned_channels`; the
    // frequency axis spans them all from the start, so it stays put while bars arrive.
    void startSweep(const QString& mode, ChannelBand band, const QVector<int>& planned_channels,
                    const ProductionLimits& limits);
    // One more channel of the running sweep.
    void addChannel(const ChannelResult& result);
    // A finished sweep, every channel at once.
    void showRecord(const TestResult& record, ChannelBand band, const ProductionLimits& limits);
    // Shows `metric` when the sweep offers it, and again in later sweeps that offer it.
    void setMetric(SweepMetric metric);
    // Relabels every text in the current language.
    void reflashView();
    // Ask for a file and write the chart as an image or the channels as CSV.
    void exportPng();
    void exportCsv();

public:
    // Where export outcomes are told (the main window); without, in a box of this view.
    void setNotices(UserNotices* user_notices) { notices = user_notices; }

private:
    UserNotices* notices = nullptr;
    void buildView();
    void ensureChart();
    void beginSweep(const QString& mode, ChannelBand band, const ProductionLimits& limits);
    void setSlots(QVector<int> freqs_mhz);
    void updateMetrics();
    void render();
    void updateFrequencyLabels(bool force);
    void relabelChart();
    QString askExportPath(const QString& suffix, const char* title_id);
    bool savePng(const QString& path, QString* reason) const;
    void showExportNotice(bool ok, const QString& path, const QString& reason);

    QString mode;
    ChannelBand band = ChannelBand::Bluetooth;
    ProductionLimits limits;
    QVector<ChannelResult> results;
    // The bar positions: every planned or reported frequency, lowest first.
    QVector<int> slot_freqs_mhz;
    QVector<SweepMetric> metrics;
    std::optional<SweepMetric> chosen_metric;  // the user's choice, kept across sweeps
    SweepChartData data;
    int label_every = 0;  // the frequency axis labels every so many bars
    QString export_dir;
    const char* export_title_id = nullptr;

    QLabel* showLabel = nullptr;
    QComboBox* metricCombo = nullptr;
    QPushButton* exportPngBt = nullptr;
    QPushButton* exportCsvBt = nullptr;
    QStackedWidget* pages = nullptr;
    QLabel* emptyLabel = nullptr;

    QT_CHARTS_NAMESPACE::QChartView* chart_view = nullptr;
    QT_CHARTS_NAMESPACE::QChart* chart = nullptr;
    QT_CHARTS_NAMESPACE::QStackedBarSeries* bar_series = nullptr;
    QT_CHARTS_NAMESPACE::QBarSet* pass_set = nullptr;
    QT_CHARTS_NAMESPACE::QBarSet* fail_set = nullptr;
    std::array<QT_CHARTS_NAMESPACE::QLineSeries*, 2> limit_lines{};
    QT_CHARTS_NAMESPACE::QCategoryAxis* freq_axis = nullptr;
    QT_CHARTS_NAMESPACE::QValueAxis* value_axis = nullptr;
};
