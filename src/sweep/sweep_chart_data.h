#pragma once

#include <QString>
#include <QVector>
#include <optional>

#include "records/production_limits.h"
#include "records/test_result.h"

// What the sweep chart shows, worked out without widgets: the figures a mode offers, one bar per
// channel and the pass limits of the figure shown.

enum class SweepMetric { Received, PerPercent, ReceivedPercent, RssiDbm, Status };

// The figures a sweep of `mode` (a TestModeId) can show with these results, in the order the
// chooser lists them; the first is the default. A Bluetooth receiver offers PER (then first, as
// the limit judges it) and RSSI only once a channel carries them; a transmitter offers its
// pass/fail result alone.
QVector<SweepMetric> sweepMetricsFor(const QString& mode, const QVector<ChannelResult>& channels);

// The figure's name in the current language: the chooser's entry and the value axis title.
QString sweepMetricName(SweepMetric metric);

struct SweepBar {
    int channel = 0;
    int freq_mhz = 0;
    std::optional<double> value;  // absent where the channel has no such figure
    bool failing = false;         // its verdict is not PASS
};

struct SweepLimit {
    enum class Kind { Lower, Upper };  // a figure below a lower or above an upper limit fails
    Kind kind = Kind::Upper;
    double value = 0;
};

struct SweepChartData {
    SweepMetric metric = SweepMetric::Status;
    QVector<SweepBar> bars;  // one per channel, lowest frequency first
    QVector<SweepLimit> limits;
    QString y_title;
    // Value axis: holds 0, every value and every limit with some headroom, ends on round
    // numbers, ticks every `y_tick_interval` from 0.
    double y_min = 0;
    double y_max = 1;
    double y_tick_interval = 1;
};

// The chart of `channels` (in test order) for `metric`. A channel tested again replaces its
// earlier bar.
SweepChartData buildSweepChartData(const QVector<ChannelResult>& channels, SweepMetric metric,
                                   const ProductionLimits& limits);
