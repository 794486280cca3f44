#pragma once

#include <QVector>
#include <optional>

#include "headless/test_plan.h"
#include "records/calibration.h"
#include "records/golden_units.h"

// What a slot's worker needs to know, when its unit has said who it is, about the slot's
// calibration: a golden unit runs a calibration or check instead of the plan, a production unit is
// judged through the slot's offsets, or refused while the slot is locked. A copy taken when the
// unit starts.
struct UnitCalibration {
    QVector<GoldenUnit> golden;  // empty: the station runs without calibration
    RunKind golden_run = RunKind::Check;
    // The slot's last passed calibration: the offsets production units are corrected with.
    std::optional<Calibration> base;
    // Not empty: production units are not tested in the slot, for this reason (English).
    QString lock_reason;
    double drift_max_db = 2.0;
    // The golden unit's sweep.
    PlanStep step;

    bool enabled() const { return !golden.isEmpty(); }
    const GoldenUnit* goldenOf(const QString& mac) const;
    RssiCorrection correction() const;
};

// The sweep a golden unit runs: the plan's first Bluetooth receiver step (its PHY, modulation,
// expected count and the resource it uses) over the calibration's channels, reading the RSSI on
// each, with limits wide open: the calibration judges the run, not the production limits.
PlanStep calibrationStep(const TestPlan& plan, const GoldenSettings& golden);
