#pragma once

#include <optional>

#include "records/calibration.h"
#include "records/golden_units.h"
#include "records/test_result.h"

// Turns a golden unit's sweep into a calibration (the offsets of the slot's path) or a check
// (those offsets measured again and compared with `base`), and marks the sweep's record with it:
// its kind, the calibration it belongs to, and a verdict that is the calibration's own.
// A calibration passes when the sweep ran to its end, every channel of the golden unit's reference
// that it visited gave an RSSI, and the golden unit's PER stayed within its limit; a check also
// needs every offset within `drift_max_db` of the base's.
Calibration judgeCalibration(RunKind kind, const GoldenUnit& golden, TestResult& sweep,
                             const std::optional<Calibration>& base, double drift_max_db);
