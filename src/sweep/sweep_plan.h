#pragma once

#include <QVector>

// The channels of the two radios: Bluetooth LE test channels are 2 MHz apart, the 2.4G test
// channels 1 MHz, both from 2402 MHz.
enum class ChannelBand { Bluetooth, Rf24g };

// Highest channel index of the band.
int bandMaxChannel(ChannelBand band);
// Frequency of a channel index in MHz.
int bandFreqMhz(ChannelBand band, int channel);

// A channel sweep: the test of a panel run on every `step`-th channel from `from` to `to`
// (inclusive, in either direction), staying `dwell_ms` on each where the test has no end of
// its own (a receiver, a transmitter that keeps sending).
struct SweepPlan {
    bool enabled = false;
    int from = 0;
    int to = 0;  // the band's last channel when made by forBand
    int step = 1;
    int dwell_ms = 1000;

    static constexpr int STEP_MAX = 40;
    static constexpr int DWELL_MIN_MS = 100;
    static constexpr int DWELL_MAX_MS = 600000;

    // Every channel of the band, one second on each.
    static SweepPlan forBand(ChannelBand band);
    // The channel indexes in test order; empty when the plan is outside the band.
    QVector<int> channels(ChannelBand band) const;
    // The plan with every field brought into range for the band.
    SweepPlan clamped(ChannelBand band) const;

    bool operator==(const SweepPlan& other) const;
    bool operator!=(const SweepPlan& other) const { return !(*this == other); }
};
