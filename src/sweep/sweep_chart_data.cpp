#include "sweep/sweep_chart_data.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"

namespace {

// Room above the tallest bar or limit, so neither touches the plot's edge.
constexpr double Y_HEADROOM = 0.05;
// About this many value-axis ticks.
constexpr int Y_TICKS = 6;
// Round axis ends, as tenths of a power of ten: 10 → 1, 12 → 1.2, …
constexpr int NICE_END_TENTHS[] = {10, 12, 15, 20, 25, 30, 40, 50, 60, 80, 100};
constexpr int NICE_STEP_TENTHS[] = {10, 20, 25, 50, 100};
// A counted figure never gets ticks between whole numbers.
constexpr double COUNT_TICK_MIN = 1.0;
// Bar height of the pass/fail view: equal for every channel, the colour tells the result.
constexpr double STATUS_BAR_VALUE = 1.0;

// The smallest of `tenths` × 10^n that is at least `value` (> 0).
template <size_t N>
double roundUp(double value, const int (&tenths)[N]) {
    const double decade = std::pow(10.0, std::floor(std::log10(value)) - 1);
    for (int t : tenths) {
        const double candidate = t * decade;
        // Tolerance for 10^n not being exact in binary.
        if (candidate >= value * (1 - 1e-12)) {
            return candidate;
        }
    }
    return tenths[N - 1] * decade;
}

std::optional<double> metricValue(const ChannelResult& result, SweepMetric metric) {
    switch (metric) {
        case SweepMetric::Received:
            return result.received ? std::optional<double>(double(*result.received)) : std::nullopt;
        case SweepMetric::PerPercent:
            return result.per_percent;
        case SweepMetric::ReceivedPercent:
            return result.received_percent;
        case SweepMetric::RssiDbm:
            return result.rssi_dbm;
        case SweepMetric::Status:
            return STATUS_BAR_VALUE;
    }
    return std::nullopt;
}

QVector<SweepLimit> metricLimits(SweepMetric metric, const ProductionLimits& limits) {
    switch (metric) {
        case SweepMetric::PerPercent:
            return {{SweepLimit::Kind::Upper, limits.bt_rx_per_max_percent}};
        case SweepMetric::ReceivedPercent:
            return {{SweepLimit::Kind::Lower, limits.rf24g_rx_min_percent}};
        case SweepMetric::RssiDbm:
            return {{SweepLimit::Kind::Lower, double(limits.rssi_min_dbm)},
                    {SweepLimit::Kind::Upper, double(limits.rssi_max_dbm)}};
        case SweepMetric::Received:
        case SweepMetric::Status:
            break;
    }
    return {};
}

}  // namespace

QVector<SweepMetric> sweepMetricsFor(const QString& mode, const QVector<ChannelResult>& channels) {
    if (mode == QLatin1String(TestModeId::BT_RX)) {
        // The PER, where there is one, is what the limit judges: it comes first.
        QVector<SweepMetric> metrics;
        const auto any = [&channels](auto has) { return std::any_of(channels.begin(), channels.end(), has); };
        if (any([](const ChannelResult& c) { return c.per_percent.has_value(); })) {
            metrics << SweepMetric::PerPercent;
        }
        metrics << SweepMetric::Received;
        if (any([](const ChannelResult& c) { return c.rssi_dbm.has_value(); })) {
            metrics << SweepMetric::RssiDbm;
        }
        return metrics;
    }
    if (mode == QLatin1String(TestModeId::RF24G_RX)) {
        return {SweepMetric::ReceivedPercent, SweepMetric::Received};
    }
    // Transmitters, and anything else a sweep may run, measure nothing but success.
    return {SweepMetric::Status};
}

QString sweepMetricName(SweepMetric metric) {
    switch (metric) {
        case SweepMetric::Received:
            return viewStr(SWEEP_METRIC_RECEIVED_STR);
        case SweepMetric::PerPercent:
            return viewStr(SWEEP_METRIC_PER_STR);
        case SweepMetric::ReceivedPercent:
            return viewStr(SWEEP_METRIC_RX_PERCENT_STR);
        case SweepMetric::RssiDbm:
            return viewStr(SWEEP_METRIC_RSSI_STR);
        case SweepMetric::Status:
            return viewStr(SWEEP_METRIC_STATUS_STR);
    }
    return QString();
}

SweepChartData buildSweepChartData(const QVector<ChannelResult>& channels, SweepMetric metric,
                                   const ProductionLimits& limits) {
    SweepChartData data;
    data.metric = metric;
    data.y_title = sweepMetricName(metric);
    data.limits = metricLimits(metric, limits);

    // Keyed by frequency: lowest first, and a channel tested again replaces its earlier bar.
    std::map<int, SweepBar> bar_of_freq;
    for (const ChannelResult& result : channels) {
        bar_of_freq[result.freq_mhz] = SweepBar{result.channel, result.freq_mhz, metricValue(result, metric),
                                                result.verdict != Verdict::Pass};
    }
    data.bars.reserve(static_cast<int>(bar_of_freq.size()));
    for (const auto& entry : bar_of_freq) {
        data.bars.append(entry.second);
    }

    double low = 0;
    double high = 0;
    for (const SweepBar& bar : data.bars) {
        if (bar.value) {
            low = std::min(low, *bar.value);
            high = std::max(high, *bar.value);
        }
    }
    for (const SweepLimit& limit : data.limits) {
        low = std::min(low, limit.value);
        high = std::max(high, limit.value);
    }
    data.y_min = low < 0 ? -roundUp(-low * (1 + Y_HEADROOM), NICE_END_TENTHS) : 0;
    data.y_max = high > 0 ? roundUp(high * (1 + Y_HEADROOM), NICE_END_TENTHS) : 0;
    if (data.y_min == data.y_max) {
        // Nothing measured yet, or every figure 0.
        data.y_max = 1;
    }
    data.y_tick_interval = roundUp((data.y_max - data.y_min) / Y_TICKS, NICE_STEP_TENTHS);
    if (metric == SweepMetric::Received) {
        data.y_tick_interval = std::max(data.y_tick_interval, COUNT_TICK_MIN);
    }
    return data;
}
