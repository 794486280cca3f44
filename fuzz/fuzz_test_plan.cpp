// Test plans: whatever the file holds, parsing never crashes and gives the same answer twice. A
// refused plan names a line of the file and, once the text is a JSON object, the faulty field;
// an accepted plan holds only values the engines can run: every parameter within its table's
// range, the other modes' parameters at their defaults, a sweep inside the band, sane limits.
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>
#include <cmath>

#include "fuzz_check.h"
#include "headless/test_plan.h"
#include "records/test_result.h"

namespace {

// The modes of each band in the order of its mode tabs: a mode's position is its rf_mode.
const QStringList BLUETOOTH_MODES = {TestModeId::BT_TX, TestModeId::BT_RX, TestModeId::BT_CARRIER};
const QStringList RF24G_MODES = {TestModeId::RF24G_CARRIER, TestModeId::RF24G_HOP, TestModeId::RF24G_TX,
                                 TestModeId::RF24G_RX};

// Every field in its range; a field of another mode (or of a band the step does not use) keeps
// its default, since nothing in the plan may set it.
template <typename Params>
void checkParams(const Params& params, const Params& defaults, const QVector<ParamField<Params>>& fields,
                 int mode_index) {
    FUZZ_CHECK(params.rf_mode == mode_index);
    for (const ParamField<Params>& field : fields) {
        const int value = params.*field.member;
        FUZZ_CHECK(value >= field.min && value <= field.max);
        if (field.mode != mode_index) {
            FUZZ_CHECK(value == defaults.*field.member);
        }
    }
}

bool inPercent(double value) {
    return std::isfinite(value) && value >= 0 && value <= 100;
}

void checkStep(const PlanStep& step, const PlanDefaults& defaults, int lines) {
    const int bluetooth_mode = BLUETOOTH_MODES.indexOf(step.mode);
    const int rf24g_mode = RF24G_MODES.indexOf(step.mode);
    FUZZ_CHECK(bluetooth_mode >= 0 || rf24g_mode >= 0);
    FUZZ_CHECK(step.band == (bluetooth_mode >= 0 ? ChannelBand::Bluetooth : ChannelBand::Rf24g));
    FUZZ_CHECK(step.line >= 1 && step.line <= lines);
    checkParams(step.bluetooth, defaults.bluetooth, bluetoothParamFields(),
                bluetooth_mode >= 0 ? bluetooth_mode : defaults.bluetooth.rf_mode);
    checkParams(step.rf24g, defaults.rf24g, rf24gParamFields(),
                rf24g_mode >= 0 ? rf24g_mode : defaults.rf24g.rf_mode);
    FUZZ_CHECK(step.duration_ms >= 0 && step.duration_ms <= PLAN_DURATION_MAX_MS);

    const SweepPlan& sweep = step.sweep;
    if (sweep.enabled) {
        // Only transmitters and receivers sweep.
        FUZZ_CHECK(step.mode.endsWith(QLatin1String("_tx")) || step.mode.endsWith(QLatin1String("_rx")));
        // A sweep steps through channels of its own; it has no run length of its own.
        FUZZ_CHECK(step.duration_ms == 0);
        FUZZ_CHECK(sweep == sweep.clamped(step.band));
        FUZZ_CHECK(!sweep.channels(step.band).isEmpty());
        for (const int channel : sweep.channels(step.band)) {
            FUZZ_CHECK(channel >= 0 && channel <= bandMaxChannel(step.band));
        }
    } else {
        FUZZ_CHECK(sweep == SweepPlan());
    }

    const ProductionLimits& limits = step.limits;
    FUZZ_CHECK(inPercent(limits.bt_rx_per_max_percent));
    FUZZ_CHECK(inPercent(limits.rf24g_rx_min_percent));
    FUZZ_CHECK(limits.rssi_min_dbm >= -127 && limits.rssi_max_dbm <= 20);
    FUZZ_CHECK(limits.rssi_min_dbm <= limits.rssi_max_dbm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray json =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // Set once: the parser must not depend on anything the fuzzer could have changed before.
    static const PlanDefaults defaults;
    const int lines = static_cast<int>(json.count('\n')) + 1;

    const auto parsed = parseTestPlan(json, defaults);
    const auto again = parseTestPlan(json, defaults);
    FUZZ_CHECK(parsed.index() == again.index());

    if (const PlanError* error = std::get_if<PlanError>(&parsed)) {
        const PlanError& same = std::get<PlanError>(again);
        FUZZ_CHECK(error->line == same.line && error->field == same.field && error->message == same.message);
        FUZZ_CHECK(!error->message.isEmpty());
        FUZZ_CHECK(error->line >= 1 && error->line <= lines);
        QJsonParseError syntax{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &syntax);
        if (syntax.error == QJsonParseError::NoError && document.isObject()) {
            FUZZ_CHECK(!error->field.isEmpty());
        }
        return 0;
    }

    const TestPlan& plan = std::get<TestPlan>(parsed);
    FUZZ_CHECK(!plan.steps.isEmpty());
    FUZZ_CHECK(plan.steps.size() == std::get<TestPlan>(again).steps.size());
    for (const PlanStep& step : plan.steps) {
        checkStep(step, defaults, lines);
    }
    return 0;
}
