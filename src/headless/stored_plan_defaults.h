#pragma once

#include "headless/test_plan.h"

struct ProductionSettings;

// What a plan step starts from on this station: the parameters as the settings store holds them
// (each out-of-range value replaced by its default, as the panels do), the production limits and
// the Bluetooth receiver's expected packets. The runner and the station view read plans alike.
PlanDefaults storedPlanDefaults(const ProductionSettings& production);
