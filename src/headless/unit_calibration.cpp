/*
 * Matches a unit's MAC against the golden units, gives the slot's RSSI correction and builds the
 * golden unit's sweep from the plan.
 */
#include "headless/unit_calibration.h"

#include "records/test_result.h"

// The pointer is into `golden`, so it is valid only as long as this copy and its list stay
// unchanged.
const GoldenUnit* UnitCalibration::goldenOf(const QString& mac) const {
    for (const GoldenUnit& unit : golden)
        if (unit.matches(mac))
            return &unit;
    return nullptr;
}

RssiCorrection UnitCalibration::correction() const {
    return enabled() && base ? RssiCorrection::of(*base) : RssiCorrection{};
}

PlanStep calibrationStep(const TestPlan& plan, const GoldenSettings& golden) {
    PlanStep step;
    step.mode = QString::fromLatin1(TestModeId::BT_RX);
    step.band = ChannelBand::Bluetooth;
    step.bluetooth = BluetoothParams::defaults();
    step.rf24g = Rf24gParams::defaults();
    // Without a receiver step in the plan, the defaults set above stand.
    for (const PlanStep& planned : plan.steps) {
        if (planned.mode == QLatin1String(TestModeId::BT_RX)) {
            step = planned;
            break;
        }
    }
    step.name.clear();
    step.bluetooth.rf_mode = BluetoothParams::RX_MODE;
    step.bluetooth.rx_rssi = 1;
    step.sweep = golden.sweep.clamped(ChannelBand::Bluetooth);
    step.sweep.enabled = true;
    step.duration_ms = 0;
    // A fresh set replaces the planned limits, so none of them carries over.
    ProductionLimits open;
    open.bt_rx_per_max_percent = 100;
    open.rssi_min_dbm = -1000;
    open.rssi_max_dbm = 1000;
    step.limits = open;
    return step;
}
