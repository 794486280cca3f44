/*
 * Converts channel indexes to frequencies and expands a sweep plan into the channels it visits.
 * bandMaxChannel is the one upper limit that forBand, channels and clamped share.
 */
#include "sweep/sweep_plan.h"

#include <QtGlobal>

int bandMaxChannel(ChannelBand band) {
    // Both bands end at 2480 MHz: 2402 + 2 * 39 and 2402 + 78.
    return band == ChannelBand::Bluetooth ? 39 : 78;
}

int bandFreqMhz(ChannelBand band, int channel) {
    return 2402 + (band == ChannelBand::Bluetooth ? 2 * channel : channel);
}

SweepPlan SweepPlan::forBand(ChannelBand band) {
    SweepPlan plan;
    plan.to = bandMaxChannel(band);
    return plan;
}

QVector<int> SweepPlan::channels(ChannelBand band) const {
    QVector<int> list;
    const int max = bandMaxChannel(band);
    // A step of 0 would keep the loop below from ever ending.
    if (from < 0 || to < 0 || from > max || to > max || step < 1) {
        return list;
    }
    const int direction = from <= to ? 1 : -1;
    // Multiplying by `direction` lets one condition serve both ways. From 5 to 0 by 2 gives 5, 3,
    // 1 and stops at -1, so `to` is visited only when the step lands on it.
    for (int ch = from; direction * (to - ch) >= 0; ch += direction * step) {
        list.append(ch);
    }
    return list;
}

SweepPlan SweepPlan::clamped(ChannelBand band) const {
    SweepPlan plan = *this;
    const int max = bandMaxChannel(band);
    plan.from = qBound(0, from, max);
    plan.to = qBound(0, to, max);
    plan.step = qBound(1, step, STEP_MAX);
    plan.dwell_ms = qBound(DWELL_MIN_MS, dwell_ms, DWELL_MAX_MS);
    return plan;
}

bool SweepPlan::operator==(const SweepPlan& other) const {
    return enabled == other.enabled && from == other.from && to == other.to && step == other.step &&
           dwell_ms == other.dwell_ms;
}
