#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>
#include <variant>

#include "records/production_limits.h"
#include "rf_test/engine/test_params.h"
#include "sweep/sweep_plan.h"

// One step of a test plan: a test mode with its parameters, how long it runs and its limits.
struct PlanStep {
    QString name;  // the step's own name; empty: none given
    QString mode;  // a TestModeId
    int line = 0;  // where the step begins in the plan file (1-based)
    ChannelBand band = ChannelBand::Bluetooth;
    // The band's parameters with the step's mode set; the other band's stay at their defaults.
    BluetoothParams bluetooth;
    Rf24gParams rf24g;
    // How long a test that runs until it is stopped stays on (a carrier, a hop, a transmitter that
    // keeps sending, a Bluetooth receiver before its count is read); 0 for tests that end by
    // themselves (a counted transmission, a 2.4G receive run, a sweep).
    int duration_ms = 0;
    // The channels a sweep steps through; disabled: one channel.
    SweepPlan sweep;
    ProductionLimits limits;
    // A resource the station's slots share (a reference transmitter): while this step runs on one
    // slot, the others wait for it in the order they asked. Empty: none.
    QString uses;
};

struct TestPlan {
    QVector<PlanStep> steps;
};

// Why a plan was refused: where and what.
struct PlanError {
    int line = 0;   // 1-based; 0 when the file as a whole is at fault
    QString field;  // the JSON path of the faulty value, "steps[2].params.channel"; empty for syntax
    QString message;
    // "plan.json:12: steps[2].params.channel: 40 is out of range 0..39"
    QString text(const QString& file_name) const;
};

// What a step starts from before the plan's values are applied.
struct PlanDefaults {
    BluetoothParams bluetooth = BluetoothParams::defaults();
    Rf24gParams rf24g = Rf24gParams::defaults();
    ProductionLimits limits;
};

// A test plan file (JSON, UTF-8):
//   { "limits": {...},                      optional, for every step
//     "steps": [ { "name": "...",           optional
//                  "mode": "bt_rx",         a TestModeId
//                  "params": {...},         the mode's parameters by their plan names
//                  "duration_ms": 2000,     tests that run until stopped; default 1000
//                  "sweep": {"from": 0, "to": 39, "step": 1, "dwell_ms": 1000},
//                  "uses": "reference_tx",  optional: a resource one slot at a time may use
//                  "limits": {...} } ] }    overrides the plan's limits for this step
// Limits: "per_max_percent", "rssi_min_dbm", "rssi_max_dbm", "received_min_percent".
// Every value is checked (type, range, the mode's own fields, no unknown names) before anything
// is sent, and the first fault is reported with its line and field.
std::variant<TestPlan, PlanError> parseTestPlan(const QByteArray& json, const PlanDefaults& defaults);

// Default run length of a step that runs until it is stopped.
inline constexpr int PLAN_DEFAULT_DURATION_MS = 1000;
inline constexpr int PLAN_DURATION_MAX_MS = 24 * 3600 * 1000;
inline constexpr int PLAN_RESOURCE_NAME_MAX = 40;
// A plan is a few kilobytes; a file far larger is not one.
inline constexpr qint64 PLAN_FILE_MAX_BYTES = 1024 * 1024;
