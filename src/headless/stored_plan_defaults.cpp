/*
 * Builds a plan step's starting values by laying the station's stored settings over the built-in
 * parameters of each band and adding the production limits.
 */
#include "headless/stored_plan_defaults.h"

#include "config/config.h"
#include "records/production_settings.h"

namespace {

template <typename Params>
Params storedParams(const QVector<ParamField<Params>>& fields, Params params) {
    for (const ParamField<Params>& field : fields) {
        if (field.key == nullptr) {
            continue;
        }
        const int value =
            FaceConfig().getIntCfg(QString::fromLatin1(field.key)).value_or(params.*field.member);
        // An out-of-range value is dropped, not clamped: the field keeps the value it came in
        // with, as when the store has none.
        if (value >= field.min && value <= field.max) {
            params.*field.member = value;
        }
    }
    return params;
}

}  // namespace

PlanDefaults storedPlanDefaults(const ProductionSettings& production) {
    PlanDefaults defaults;
    defaults.limits = production.limits;
    defaults.bluetooth.rx_expected = production.bt_rx_expected_packets;
    defaults.bluetooth = storedParams(bluetoothParamFields(), defaults.bluetooth);
    defaults.rf24g = storedParams(rf24gParamFields(), defaults.rf24g);
    return defaults;
}
