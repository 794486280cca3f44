/*
 * Checks how sweep results become a bar chart, from the channel records through the chart data to
 * the widget and its exported files. The helpers build Bluetooth receive results, above all a
 * sweep with a failing notch, and read a chart back as bars, limit lines, axes and legend names.
 * Data tests call buildSweepChartData() without a window, while view tests feed a SweepChartView
 * through startSweep() and addChannel() or through showRecord(). The language is program-wide
 * state, so it is set before and after each test, and a view already built is refreshed with
 * reflashView(). The export tests replace the file chooser and the notice with functions of their
 * own.
 */
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

#include "gol/gol.h"
#include "language/languge.h"
#include "records/production_limits.h"
#include "res/palette.h"
#include "res/qt_color.h"
#include "sweep/sweep_chart_data.h"
#include "sweep/sweep_chart_view.h"
#include "sweep/sweep_csv.h"
#include "test_main.h"
#include "widget_lookup.h"

// In Qt 5 the chart classes live in a namespace of their own; this lets the code below name them
// unqualified.
QT_CHARTS_USE_NAMESPACE

Q_DECLARE_METATYPE(SweepMetric)

namespace {

// Both bounds belong to the notch. Bluetooth channels lie 2 MHz apart from 2402 MHz, so it covers
// channels 17 (2402 + 34 = 2436) to 21 (2402 + 42 = 2444), five in all.
constexpr int NOTCH_LOW_MHZ = 2436;
constexpr int NOTCH_HIGH_MHZ = 2444;

void setLanguage(int model) {
    // Changes the one shared language object, so the setting outlives the test that made it unless
    // cleanup() puts it back.
    gol.language->setModel(model);
}

// One Bluetooth receive channel as the engine reports it: 1500 packets sent. The verdict is
// given, not worked out here: the chart must show the one the record carries.
ChannelResult btRxChannel(int channel, qint64 received, std::optional<double> rssi_dbm,
                          Verdict verdict = Verdict::Pass) {
    // received_percent is left unset, as this is a Bluetooth result; the CSV test relies on that
    // for its empty column.
    ChannelResult result;
    result.channel = channel;
    result.freq_mhz = bandFreqMhz(ChannelBand::Bluetooth, channel);
    result.received = received;
    result.expected = 1500;
    // With 1450 of 1500 received, 50 are lost: 50 / 1500 = 3.33 %, the 100.0 / 30 that the tests
    // expect. With 750 received it is 50 %.
    result.per_percent = packetErrorRatePercent(received, 1500);
    result.rssi_dbm = rssi_dbm;
    result.verdict = verdict;
    return result;
}

// A Bluetooth receive sweep of all 40 channels, tested from the top down, with a notch around
// 2440 MHz: 2436 to 2444 MHz receive half the packets at -95 dBm and fail; the rest receive
// 1450 at -50 dBm.
QVector<ChannelResult> notchSweep();

// The notch sweep shown as a stored Bluetooth receiver record.
void showNotchRecord(SweepChartView& view) {
    TestResult record;
    record.mode = QLatin1String(TestModeId::BT_RX);
    record.channels = notchSweep();
    // Default limits are passed, so the lines expected on a view filled here are 30.8 for the PER
    // and -100 and 0 for the RSSI.
    view.showRecord(record, ChannelBand::Bluetooth, ProductionLimits());
}

QVector<ChannelResult> notchSweep() {
    QVector<ChannelResult> channels;
    // Counts down on purpose: the chart data must come out lowest frequency first, which a sweep
    // already in that order could not prove.
    for (int channel = bandMaxChannel(ChannelBand::Bluetooth); channel >= 0; --channel) {
        const int freq = bandFreqMhz(ChannelBand::Bluetooth, channel);
        const bool notch = freq >= NOTCH_LOW_MHZ && freq <= NOTCH_HIGH_MHZ;
        // The verdict is set along with the figures, so the tests can tell a bar coloured by its
        // record from one coloured by comparing the value with a limit.
        channels << (notch ? btRxChannel(channel, 750, -95, Verdict::Fail) : btRxChannel(channel, 1450, -50));
    }
    return channels;
}

QVector<int> allChannels(ChannelBand band) {
    // Callers use the position in this list as the bar's slot on the frequency axis, so they
    // depend on the channels coming in ascending order.
    return SweepPlan::forBand(band).channels(band);
}

// Borrowed pointers into a live chart, valid only as long as the view keeps these objects. Several
// tests take them once and go on using them after a metric, sweep or language change, so the view
// has to update its sets and axes in place rather than replace them.
struct ChartParts {
    QChart* chart = nullptr;
    QBarSet* pass = nullptr;
    QBarSet* fail = nullptr;
    QVector<QLineSeries*> lines;
    QCategoryAxis* freq_axis = nullptr;
    QValueAxis* value_axis = nullptr;
};

// The chart's series and axes as a user would see them; bar sets told apart by their colour.
ChartParts chartParts(const SweepChartView& view) {
    ChartParts parts;
    // Without a chart the result stays all null, so callers must start a sweep or show a record
    // before they use the parts.
    if (view.chartView() == nullptr) {
        return parts;
    }
    parts.chart = view.chartView()->chart();
    for (QAbstractSeries* series : parts.chart->series()) {
        if (auto* bars = qobject_cast<QStackedBarSeries*>(series)) {
            for (QBarSet* set : bars->barSets()) {
                // The colour identifies a set where its label cannot, since labels change with the
                // language. A set in neither colour is passed over, and the matching pointer stays
                // null.
                if (set->color() == toQColor(Palette::VERDICT_PASS)) {
                    parts.pass = set;
                } else if (set->color() == toQColor(Palette::VERDICT_FAIL)) {
                    parts.fail = set;
                }
            }
        } else if (auto* line = qobject_cast<QLineSeries*>(series)) {
            parts.lines << line;
        }
    }
    // value(0) yields a null pointer when there is no such axis, and the cast passes null through,
    // where indexing an empty list would be an error.
    parts.freq_axis = qobject_cast<QCategoryAxis*>(parts.chart->axes(Qt::Horizontal).value(0));
    parts.value_axis = qobject_cast<QValueAxis*>(parts.chart->axes(Qt::Vertical).value(0));
    return parts;
}

// The y of every limit line drawn, lowest first.
QVector<double> shownLimits(const ChartParts& parts) {
    QVector<double> values;
    for (QLineSeries* line : parts.lines) {
        // A line that is hidden or has no points is not on screen, so it does not count as a
        // limit. Checking count() first also keeps at(0) within range.
        if (line->isVisible() && line->count() > 0) {
            values << line->at(0).y();
        }
    }
    // Sorting makes the result independent of the order in which the series were added to the
    // chart, so tests can compare with a fixed list.
    std::sort(values.begin(), values.end());
    return values;
}

// Names of the legend entries shown.
QStringList legendNames(const ChartParts& parts) {
    QStringList names;
    for (QLegendMarker* marker : parts.chart->legend()->markers()) {
        // Each series or bar set has its own marker, hidden or not. Two limit lines therefore show
        // as one entry only if one of their markers is hidden, which this filter makes visible to
        // the tests.
        if (marker->isVisible()) {
            names << marker->label();
        }
    }
    return names;
}

// Number of bars drawn (a non-zero value in either set).
int drawnBars(const ChartParts& parts) {
    int count = 0;
    for (int i = 0; i < parts.pass->count(); ++i) {
        // A slot counts once, whichever set holds its value. A measured value of exactly 0 looks
        // the same as no bar, so tests that count bars must feed non-zero figures.
        count += (parts.pass->at(i) != 0 || parts.fail->at(i) != 0) ? 1 : 0;
    }
    return count;
}

// The frequency labels are MHz of planned channels, left to right, and never closer together
// than their own width.
void checkFrequencyLabels(const SweepChartView& view, const QVector<int>& planned_freqs) {
    // A failed check in here leaves only this helper. The calling test is marked as failed but
    // runs on.
    const ChartParts parts = chartParts(view);
    const QStringList labels = view.frequencyLabels();
    QCOMPARE(parts.freq_axis->categoriesLabels(), labels);
    QVERIFY(labels.size() >= 2);
    QCOMPARE(labels.first(), QString::number(planned_freqs.first()));
    // Every planned channel takes an equal share of the plot width. With 40 channels on 400 px a
    // slot is 10 px, so labels 30 px wide must stand at least 4 slots apart.
    const double slot_px = parts.chart->plotArea().width() / planned_freqs.size();
    const QFontMetrics metrics(parts.freq_axis->labelsFont());
    // -1 means that no label has been seen yet, so the first one is not measured against a left
    // neighbour.
    int previous_slot = -1;
    for (const QString& label : labels) {
        // Text that is no number turns into 0, which is no planned frequency, so indexOf() gives
        // -1 and the next check fails with the label as its message.
        const int slot = planned_freqs.indexOf(label.toInt());
        QVERIFY2(slot >= 0, qPrintable(label));
        // A label stands at its bar.
        QCOMPARE(parts.freq_axis->endValue(label), double(slot));
        if (previous_slot >= 0) {
            // This checks the order too: a label left of its predecessor, or at the same slot,
            // gives a distance of zero or less, which can't exceed the text width.
            QVERIFY2((slot - previous_slot) * slot_px > metrics.horizontalAdvance(label), qPrintable(label));
        }
        previous_slot = slot;
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // Opened without text mode, so the \r\n line ends reach the comparison unchanged. A file that
    // can't be opened reads as empty and fails against the expected bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data supplies rows. init() and cleanup() run around each of these runs, so no row inherits the
// language of another.
class TestSweepChart : public QObject {
    Q_OBJECT

private slots:
    void init() { setLanguage(LGM_EN); }
    void cleanup() { setLanguage(LGM_CN); }

    // --- chart data ---

    void metricsOffered_data() {
        // The order in the expected list matters as well as its content: the view lists the
        // metrics in this order in its combo box.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("per");
        QTest::addColumn<bool>("rssi");
        QTest::addColumn<QVector<SweepMetric>>("expected");
        using M = SweepMetric;
        QTest::newRow("bt rx, counts only") << "bt_rx" << false << false << QVector<M>{M::Received};
        QTest::newRow("bt rx, PER") << "bt_rx" << true << false << QVector<M>{M::PerPercent, M::Received};
        QTest::newRow("bt rx, RSSI") << "bt_rx" << false << true << QVector<M>{M::Received, M::RssiDbm};
        QTest::newRow("bt rx, PER and RSSI")
            << "bt_rx" << true << true << QVector<M>{M::PerPercent, M::Received, M::RssiDbm};
        // Both flags are set, yet neither PER nor RSSI is expected: for 2.4G the offer follows the
        // mode. The received share is offered although no channel here carries one.
        QTest::newRow("2.4G rx") << "24g_rx" << true << true << QVector<M>{M::ReceivedPercent, M::Received};
        QTest::newRow("bt tx") << "bt_tx" << false << false << QVector<M>{M::Status};
        QTest::newRow("2.4G tx") << "24g_tx" << false << false << QVector<M>{M::Status};
    }

    void metricsOffered() {
        QFETCH(QString, mode);
        QFETCH(bool, per);
        QFETCH(bool, rssi);
        QFETCH(QVector<SweepMetric>, expected);
        // Only the last channel carries the figure: any channel offers it.
        ChannelResult last;
        if (per) {
            last.per_percent = 1.5;
        }
        if (rssi) {
            last.rssi_dbm = -60;
        }
        // The first two channels are default-made and carry no figures, so looking at the first
        // channel alone would miss what the last one has.
        const QVector<ChannelResult> channels{ChannelResult(), ChannelResult(), last};
        QCOMPARE(sweepMetricsFor(mode, channels), expected);
    }

    void notchBarsAndLimits_data() {
        QTest::addColumn<SweepMetric>("metric");
        QTest::addColumn<QVector<double>>("limits");
        QTest::addColumn<double>("pass_value");  // of the channels outside the notch
        QTest::addColumn<double>("notch_value");
        // The figures follow from the counts: 1450 of 1500 gives 3.33 % lost and 750 gives 50 %.
        // Only the second lies above the 25.5 limit.
        QTest::newRow("PER") << SweepMetric::PerPercent << QVector<double>{25.5} << 100.0 / 30 << 50.0;
        QTest::newRow("RSSI") << SweepMetric::RssiDbm << QVector<double>{-90, -10} << -50.0 << -95.0;
        QTest::newRow("received") << SweepMetric::Received << QVector<double>{} << 1450.0 << 750.0;
        // A result bar has height 1 whether the channel passed or failed; the verdict shows in its
        // set and colour alone.
        QTest::newRow("result") << SweepMetric::Status << QVector<double>{} << 1.0 << 1.0;
    }

    void notchBarsAndLimits() {
        QFETCH(SweepMetric, metric);
        QFETCH(QVector<double>, limits);
        QFETCH(double, pass_value);
        QFETCH(double, notch_value);
        // Limits other than the defaults, so that a default written into the chart shows.
        ProductionLimits production;
        production.bt_rx_per_max_percent = 25.5;
        production.rssi_min_dbm = -90;
        production.rssi_max_dbm = -10;
        const SweepChartData data = buildSweepChartData(notchSweep(), metric, production);

        QCOMPARE(data.metric, metric);
        QCOMPARE(data.y_title, sweepMetricName(metric));
        QCOMPARE(data.bars.size(), 40);
        QVector<int> failing;
        for (int i = 0; i < data.bars.size(); ++i) {
            const SweepBar& bar = data.bars[i];
            // Lowest frequency first, though tested from the top down.
            QCOMPARE(bar.channel, i);
            // Slot i is channel i, so its frequency follows directly: slot 19 is 2402 + 38 = 2440
            // MHz, the middle of the notch.
            QCOMPARE(bar.freq_mhz, 2402 + 2 * i);
            if (bar.failing) {
                failing << bar.freq_mhz;
            }
            // Must come before the dereference below, since reading an empty optional is
            // undefined.
            QVERIFY(bar.value.has_value());
            QCOMPARE(*bar.value, bar.failing ? notch_value : pass_value);
        }
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between macro arguments.
        QCOMPARE(failing, (QVector<int>{2436, 2438, 2440, 2442, 2444}));

        QVector<double> limit_values;
        for (const SweepLimit& limit : data.limits) {
            limit_values << limit.value;
        }
        QCOMPARE(limit_values, limits);
        // Every bar, every limit and 0 inside the value range, with room above the tallest.
        const double low = std::min({0.0, pass_value, notch_value, limits.isEmpty() ? 0 : limits.first()});
        const double high = std::max({0.0, pass_value, notch_value, limits.isEmpty() ? 0 : limits.last()});
        // An edge at 0 needs no room, any other does. For RSSI the lowest of 0, -50, -95 and -90
        // is -95, so y_min must lie below -95, while the highest is 0 and y_max may be exactly 0.
        // For PER the highest is 50, so y_max must exceed 50.
        QVERIFY2(data.y_min <= low && (low == 0 || data.y_min < low),
                 qPrintable(QString::number(data.y_min)));
        QVERIFY2(data.y_max >= high && (high == 0 || data.y_max > high),
                 qPrintable(QString::number(data.y_max)));
        // Testing the interval first keeps the division away from zero. The bound of 12 steps
        // keeps the value axis readable; a range of 60 with ticks every 5 just meets it.
        QVERIFY(data.y_tick_interval > 0 && (data.y_max - data.y_min) / data.y_tick_interval <= 12);
    }

    void limitKindsAndRanges() {
        // Default limits this time, so the numbers below pin the defaults themselves: 30.8 % PER,
        // -100 to 0 dBm RSSI and 90 % received.
        const ProductionLimits production;
        const QVector<ChannelResult> sweep = notchSweep();

        const SweepChartData per = buildSweepChartData(sweep, SweepMetric::PerPercent, production);
        QCOMPARE(per.limits.size(), 1);
        QCOMPARE(per.limits[0].kind, SweepLimit::Kind::Upper);
        QCOMPARE(per.limits[0].value, 30.8);
        QCOMPARE(per.y_min, 0.0);

        // RSSI runs from below the lowest limit up to 0.
        const SweepChartData rssi = buildSweepChartData(sweep, SweepMetric::RssiDbm, production);
        QCOMPARE(rssi.limits.size(), 2);
        QCOMPARE(rssi.limits[0].kind, SweepLimit::Kind::Lower);
        QCOMPARE(rssi.limits[0].value, -100.0);
        QCOMPARE(rssi.limits[1].kind, SweepLimit::Kind::Upper);
        QCOMPARE(rssi.limits[1].value, 0.0);
        // The upper limit and the top of the axis coincide at 0, so this is the one edge that gets
        // no room beyond its limit.
        QCOMPARE(rssi.y_max, 0.0);
        QVERIFY(rssi.y_min < -100);

        // 2.4G receive: a lower limit; a share above 100 % (a neighbour on the channel) fits too.
        ChannelResult rf24g;
        rf24g.channel = 5;
        rf24g.freq_mhz = 2407;
        rf24g.received_percent = 104.5;
        rf24g.verdict = Verdict::Pass;
        const SweepChartData share = buildSweepChartData({rf24g}, SweepMetric::ReceivedPercent, production);
        QCOMPARE(share.limits.size(), 1);
        QCOMPARE(share.limits[0].kind, SweepLimit::Kind::Lower);
        QCOMPARE(share.limits[0].value, 90.0);
        // An axis that ended at 100 % would cut the bar off.
        QVERIFY(share.y_max > 104.5);

        // A channel that erred carries no figure: no value, but failing.
        ChannelResult lost;
        lost.channel = 3;
        lost.freq_mhz = 2408;
        lost.verdict = Verdict::Error;
        lost.reason = QLatin1String(RecordReason::NO_REPLY);
        const SweepChartData received = buildSweepChartData({lost}, SweepMetric::Received, production);
        QCOMPARE(received.bars.size(), 1);
        QVERIFY(!received.bars[0].value.has_value());
        QVERIFY(received.bars[0].failing);
        QVERIFY(received.limits.isEmpty());
        // With neither a value nor a limit to go by, the range must still have some height, or the
        // axis would have no scale.
        QVERIFY(received.y_max > received.y_min);
        const SweepChartData status = buildSweepChartData({lost}, SweepMetric::Status, production);
        // The result metric needs no measured figure, so even a channel that never answered gets a
        // full bar of 1.
        QCOMPARE(status.bars[0].value, std::optional<double>(1.0));
    }

    // --- the view ---

    void emptyUntilTheFirstSweep() {
        // Overrides the English set by init(), because the text checked below is the Chinese one.
        setLanguage(LGM_CN);
        SweepChartView view;
        view.reflashView();
        view.resize(800, 500);
        view.show();
        // isVisible() is true only when the parents are shown too, so the window must be up before
        // the label can be checked.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The chart is built on first use only.
        QVERIFY(view.chartView() == nullptr);
        auto* empty = child<QLabel>(view, "emptyLabel");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("尚无扫频结果"));
        QVERIFY(!child<QPushButton>(view, "exportPngBt")->isEnabled());
        QVERIFY(!child<QPushButton>(view, "exportCsvBt")->isEnabled());
        // A report without a sweep draws nothing.
        view.addChannel(btRxChannel(0, 1500, -40));
        QVERIFY(view.chartView() == nullptr);
        QVERIFY(view.channelResults().isEmpty());

        // The plan alone is enough to build the chart: it replaces the empty label and enables the
        // PNG export before any channel has reported.
        view.startSweep(TestModeId::BT_TX, ChannelBand::Bluetooth, {0, 1, 2}, ProductionLimits());
        QVERIFY(view.chartView() != nullptr);
        QVERIFY(view.chartView()->isVisible());
        QVERIFY(!empty->isVisible());
        QVERIFY(child<QPushButton>(view, "exportPngBt")->isEnabled());
    }

    void liveUpdate_data() {
        // The band travels as an int, which needs no metatype declaration, and is cast back in the
        // test.
        QTest::addColumn<int>("band");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("width");
        QTest::newRow("Bluetooth, 40 channels, wide") << int(ChannelBand::Bluetooth) << "bt_rx" << 1100;
        // The same 40 channels on less than half the width: the labels must be thinned out further
        // to stay clear of each other.
        QTest::newRow("Bluetooth, 40 channels, narrow") << int(ChannelBand::Bluetooth) << "bt_rx" << 420;
        QTest::newRow("2.4G, 79 channels") << int(ChannelBand::Rf24g) << "24g_rx" << 800;
    }

    void liveUpdate() {
        QFETCH(int, band);
        QFETCH(QString, mode);
        QFETCH(int, width);
        const auto sweep_band = ChannelBand(band);
        const QVector<int> planned = allChannels(sweep_band);
        QVector<int> planned_freqs;
        for (int channel : planned) {
            planned_freqs << bandFreqMhz(sweep_band, channel);
        }
        SweepChartView view;
        view.resize(width, 450);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.startSweep(mode, sweep_band, planned, ProductionLimits());
        // Lets pending layout work run first, because the label check measures the plot area.
        QCoreApplication::processEvents();
        const ChartParts parts = chartParts(view);
        QVERIFY(parts.pass != nullptr && parts.fail != nullptr);
        // Bars are centred on whole numbers and each slot reaches half a unit to either side, so
        // 40 channels span -0.5 to 39.5.
        QCOMPARE(parts.freq_axis->min(), -0.5);
        QCOMPARE(parts.freq_axis->max(), planned.size() - 0.5);
        QCOMPARE(drawnBars(parts), 0);
        checkFrequencyLabels(view, planned_freqs);
        // Kept from before the first result, to prove in the loop that incoming channels don't
        // shift or relabel the axis.
        const QStringList labels = view.frequencyLabels();

        for (int i = 0; i < planned.size(); ++i) {
            ChannelResult result;
            result.channel = planned[i];
            result.freq_mhz = planned_freqs[i];
            // Falls by one per channel, down to 1372 at the last of 79. Received count, PER and
            // received share therefore all stay above 0, and drawnBars() can count the bar
            // whichever of them is shown.
            result.received = 1450 - i;
            result.expected = 1500;
            result.per_percent = packetErrorRatePercent(*result.received, 1500);
            result.received_percent = 100.0 * *result.received / 1500;
            // Slots 3, 10, 17 and so on fail. The verdict has nothing to do with the figures, so a
            // bar lands in the right set only if the view goes by the verdict.
            result.verdict = i % 7 == 3 ? Verdict::Fail : Verdict::Pass;
            view.addChannel(result);
            QCOMPARE(drawnBars(parts), i + 1);
            // The new bar at its own slot, in the set of its verdict.
            QBarSet* own = result.verdict == Verdict::Pass ? parts.pass : parts.fail;
            // Both sets have an entry for each slot, and the one not concerned must hold 0, or the
            // stacked bars would add up to a wrong height.
            QBarSet* other = result.verdict == Verdict::Pass ? parts.fail : parts.pass;
            QVERIFY(own->at(i) > 0);
            QCOMPARE(other->at(i), 0.0);
            // The frequency axis stays put.
            QCOMPARE(parts.freq_axis->min(), -0.5);
            QCOMPARE(parts.freq_axis->max(), planned.size() - 0.5);
            QCOMPARE(view.frequencyLabels(), labels);
        }
        QCOMPARE(view.channelResults().size(), planned.size());
    }

    void offPlanChannelWidensTheAxis() {
        SweepChartView view;
        // Channels 10 to 12 are 2422, 2424 and 2426 MHz, in slots 0 to 2.
        view.startSweep(TestModeId::BT_RX, ChannelBand::Bluetooth, {10, 11, 12}, ProductionLimits());
        view.addChannel(btRxChannel(11, 1480, -40));
        // Channel 2 (2406 MHz) is not in the plan and lies below it. It takes slot 0 and moves the
        // planned ones up by one, so the value already drawn for channel 11 has to move from slot
        // 1 to slot 2.
        view.addChannel(btRxChannel(2, 1480, -40));
        view.setMetric(SweepMetric::Received);
        const ChartParts parts = chartParts(view);
        // Four slots now, hence 3.5 where three would end at 2.5. Slots 1 and 3, channels 10 and
        // 12, have not reported and stay 0.
        QCOMPARE(parts.freq_axis->max(), 3.5);
        QCOMPARE(parts.pass->count(), 4);
        QCOMPARE(
            QVector<double>({parts.pass->at(0), parts.pass->at(1), parts.pass->at(2), parts.pass->at(3)}),
            QVector<double>({1480, 0, 1480, 0}));
        QCOMPARE(view.frequencyLabels().first(), QStringLiteral("2406"));
    }

    void switchingMetric() {
        SweepChartView view;
        view.resize(900, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        showNotchRecord(view);
        // Taken once and used to the end of the test, across metric changes and two new sweeps.
        const ChartParts parts = chartParts(view);
        auto* combo = child<QComboBox>(view, "metricCombo");
        QCOMPARE(combo->count(), 3);
        // The PER, which the limit judges, comes first.
        QCOMPARE(combo->currentText(), QStringLiteral("PER (%)"));
        QCOMPARE(view.currentMetric(), SweepMetric::PerPercent);
        QCOMPARE(parts.value_axis->titleText(), QStringLiteral("PER (%)"));
        QCOMPARE(parts.pass->at(0), 100.0 / 30);
        // Slot 19, the middle of the notch, where the bar must be in the failing set.
        const int notch_slot = (2440 - 2402) / 2;
        QCOMPARE(parts.fail->at(notch_slot), 50.0);
        QCOMPARE(parts.pass->at(notch_slot), 0.0);
        QCOMPARE(shownLimits(parts), QVector<double>{30.8});
        QCOMPARE(legendNames(parts), (QStringList{"Pass", "Fail", "Limit"}));
        QVERIFY(parts.value_axis->max() > 50);

        // Chosen in the combo as the user does.
        combo->setFocus();
        // The down key picks the next entry, so the steps rely on the order PER, received packets,
        // RSSI.
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(view.currentMetric(), SweepMetric::Received);
        QCOMPARE(parts.value_axis->titleText(), QStringLiteral("Received packets"));
        QCOMPARE(parts.pass->at(0), 1450.0);
        QVERIFY(shownLimits(parts).isEmpty());
        QCOMPARE(legendNames(parts), (QStringList{"Pass", "Fail"}));

        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(view.currentMetric(), SweepMetric::RssiDbm);
        QCOMPARE(parts.value_axis->titleText(), QStringLiteral("RSSI (dBm)"));
        QCOMPARE(parts.fail->at(notch_slot), -95.0);
        QCOMPARE(shownLimits(parts), (QVector<double>{-100, 0}));
        // Two limit lines, one legend entry.
        QCOMPARE(legendNames(parts), (QStringList{"Pass", "Fail", "Limit"}));
        QCOMPARE(parts.value_axis->max(), 0.0);
        QVERIFY(parts.value_axis->min() < -100);

        // The choice holds for the next sweep once it offers the figure again.
        view.startSweep(TestModeId::BT_RX, ChannelBand::Bluetooth, allChannels(ChannelBand::Bluetooth),
                        ProductionLimits());
        // RSSI was chosen, but a sweep without results can offer only the received count, so the
        // view falls back to that for now.
        QCOMPARE(view.currentMetric(), SweepMetric::Received);
        QCOMPARE(combo->count(), 1);
        // The first result brings an RSSI, so the metric is offered again and the earlier choice
        // returns by itself. The fallback in between must not have overwritten it.
        view.addChannel(btRxChannel(0, 1400, -45));
        QCOMPARE(view.currentMetric(), SweepMetric::RssiDbm);
        QCOMPARE(combo->currentText(), QStringLiteral("RSSI (dBm)"));
        QCOMPARE(parts.pass->at(0), -45.0);
        // A transmitter shows its result only.
        view.startSweep(TestModeId::RF24G_TX, ChannelBand::Rf24g, {0, 1}, ProductionLimits());
        QCOMPARE(view.offeredMetrics(), QVector<SweepMetric>{SweepMetric::Status});
        QCOMPARE(parts.value_axis->titleText(), QStringLiteral("Result"));
        QVERIFY(shownLimits(parts).isEmpty());
    }

    void languageSwitchRelabels() {
        setLanguage(LGM_CN);
        SweepChartView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        showNotchRecord(view);
        view.setMetric(SweepMetric::PerPercent);
        const ChartParts parts = chartParts(view);
        auto* combo = child<QComboBox>(view, "metricCombo");
        QCOMPARE(parts.freq_axis->titleText(), QStringLiteral("频率 (MHz)"));
        QCOMPARE(parts.value_axis->titleText(), QStringLiteral("误包率 (%)"));
        QCOMPARE(parts.chart->title(), QStringLiteral("蓝牙接收"));
        QCOMPARE(legendNames(parts), (QStringList{"通过", "未通过", "限值"}));

        setLanguage(LGM_EN);
        // The new texts must land in the axes, chart and combo box already there, since the
        // pointers were taken before the switch.
        view.reflashView();
        QCOMPARE(parts.freq_axis->titleText(), QStringLiteral("Frequency (MHz)"));
        QCOMPARE(parts.value_axis->titleText(), QStringLiteral("PER (%)"));
        QCOMPARE(parts.chart->title(), QStringLiteral("Bluetooth RX"));
        QCOMPARE(legendNames(parts), (QStringList{"Pass", "Fail", "Limit"}));
        QCOMPARE(child<QLabel>(view, "showLabel")->text(), QStringLiteral("Show:"));
        QCOMPARE(child<QPushButton>(view, "exportPngBt")->text(), QStringLiteral("Export PNG"));
        QCOMPARE(child<QPushButton>(view, "exportCsvBt")->text(), QStringLiteral("Export CSV"));
        QCOMPARE(child<QLabel>(view, "emptyLabel")->text(), QStringLiteral("No sweep yet"));
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
        // Read from the combo box itself, to show that relabelling keeps both the number and the
        // order of the entries.
        QCOMPARE(items, (QStringList{"PER (%)", "Received packets", "RSSI (dBm)"}));
        // Relabelling is no new choice.
        QCOMPARE(view.currentMetric(), SweepMetric::PerPercent);
        QCOMPARE(combo->currentText(), QStringLiteral("PER (%)"));
    }

    // --- exports ---

    void pngExport() {
        QTemporaryDir dir;
        SweepChartView view;
        view.resize(900, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        showNotchRecord(view);
        // Given without a suffix: the export has to add .png itself, as the path checked further
        // down shows.
        QString chosen = dir.filePath(QStringLiteral("notch"));
        QStringList offered;
        // Stands in for the file dialog, which would block the test. It captures by reference, so
        // assigning to chosen later changes the answer of the next export.
        view.save_file_chooser = [&](const FileFilters& filters, const QString& name, const QString&,
                                     const QString&) {
            offered << filters.front().second << name;
            return chosen;
        };
        QVector<std::tuple<bool, QString, QString>> notices;
        view.export_notice = [&](bool ok, const QString& path, const QString& reason) {
            notices.append({ok, path, reason});
        };
        QTest::mouseClick(child<QPushButton>(view, "exportPngBt"), Qt::LeftButton);

        QCOMPARE(offered.at(0), QStringLiteral(".png"));
        // Only the start and the end of the proposed name are fixed; what stands between them is
        // left open.
        QVERIFY(offered.at(1).startsWith(QStringLiteral("sweep_bt_rx_")) &&
                offered.at(1).endsWith(QStringLiteral(".png")));
        const QString path = dir.filePath(QStringLiteral("notch.png"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0], std::make_tuple(true, path, QString()));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        const qreal ratio = view.chartView()->devicePixelRatioF();
        // The image is in device pixels, the widget size in logical ones: a view of 800 x 400 at a
        // ratio of 2 gives 1600 x 800.
        QCOMPARE(image.size(), view.chartView()->size() * ratio);
        // Not a blank image: the red of the failing bars is in it.
        bool has_fail_red = false;
        // Every second row will do, since a failing bar is many rows high, and both loops stop at
        // the first match.
        for (int y = 0; y < image.height() && !has_fail_red; y += 2) {
            for (int x = 0; x < image.width() && !has_fail_red; ++x) {
                has_fail_red = image.pixelColor(x, y) == toQColor(Palette::VERDICT_FAIL);
            }
        }
        QVERIFY(has_fail_red);

        // A folder that does not exist: reported with its reason, nothing written anywhere.
        chosen = dir.filePath(QStringLiteral("missing/notch.png"));
        view.exportPng();
        QCOMPARE(notices.size(), 2);
        QCOMPARE(std::get<0>(notices[1]), false);
        QCOMPARE(std::get<1>(notices[1]), chosen);
        QVERIFY(!std::get<2>(notices[1]).isEmpty());
        QVERIFY(!QFileInfo::exists(chosen));
        // The earlier image must be the only entry: the failed export may neither create the
        // missing folder nor leave a partial file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"notch.png"});

        // Cancelled: nothing written, nothing reported.
        chosen.clear();
        view.exportPng();
        QCOMPARE(notices.size(), 2);
    }

    void csvExport() {
        QTemporaryDir dir;
        SweepChartView view;
        // Tested from the top down; the CSV keeps that order.
        view.startSweep(TestModeId::BT_RX, ChannelBand::Bluetooth, {2, 1, 0}, ProductionLimits());
        ChannelResult top = btRxChannel(2, 1000, -61, Verdict::Fail);
        // A value without a finite decimal form, to pin the number format: 15 significant digits,
        // written as 33.3333333333333.
        top.per_percent = 100.0 / 3;
        ChannelResult middle = btRxChannel(1, 1499, std::nullopt);
        // Leading zeros don't count as digits: 0.0666666666666667 has 15 significant ones after
        // them.
        middle.per_percent = 1.0 / 15;
        ChannelResult lost;
        lost.channel = 0;
        lost.freq_mhz = 2402;
        lost.verdict = Verdict::Error;
        // A reason that begins like a formula and holds quotes and a comma. The export puts an
        // apostrophe in front, so a spreadsheet reads it as text, wraps the field in quotes and
        // doubles the inner ones.
        lost.reason = QStringLiteral("=HYPERLINK(\"http://x\",\"y\")");
        view.addChannel(top);
        view.addChannel(middle);
        view.addChannel(lost);

        QString chosen = dir.filePath(QStringLiteral("sweep"));
        QStringList offered;
        view.save_file_chooser = [&](const FileFilters& filters, const QString& name, const QString&,
                                     const QString&) {
            offered << filters.front().second << name;
            return chosen;
        };
        QVector<std::pair<bool, QString>> notices;
        view.export_notice = [&](bool ok, const QString&, const QString& reason) {
            notices.append({ok, reason});
        };
        QTest::mouseClick(child<QPushButton>(view, "exportCsvBt"), Qt::LeftButton);
        QCOMPARE(offered.at(0), QStringLiteral(".csv"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0], std::make_pair(true, QString()));
        // The UTF-8 byte order mark has a literal of its own because the C of Channel is a hex
        // digit and would be read as part of the escape before it. Figures a channel lacks become
        // empty fields, so each row keeps its nine columns.
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "Channel,Frequency (MHz),Received,Expected,PER %,Received %,RSSI (dBm),Verdict,Reason\r\n"
            "2,2406,1000,1500,33.3333333333333,,-61,FAIL,\r\n"
            "1,2404,1499,1500,0.0666666666666667,,,PASS,\r\n"
            "0,2402,,,,,,ERROR,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n";
        QCOMPARE(readFile(dir.filePath(QStringLiteral("sweep.csv"))), expected);
        // Header and row are built by separate functions; a column added to just one of them would
        // shift the values under the wrong titles.
        QCOMPARE(sweepCsvHeader().size(), sweepCsvFields(lost).size());

        chosen = dir.filePath(QStringLiteral("missing/sweep.csv"));
        // Calls the export directly, with the same chooser and notice in place. A folder that does
        // not exist must be reported with a reason, without a file appearing.
        view.exportCsv();
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[1].first, false);
        QVERIFY(!notices[1].second.isEmpty());
        QVERIFY(!QFileInfo::exists(chosen));
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp file; its
// generated code has to be compiled where the class is known.
RFTOOL_TEST_MAIN(TestSweepChart)

#include "test_sweep_chart.moc"
