// The public options (zorvel_options) as the settings a plan runs with.
#pragma once

#include "engine/plan.h"
#include "zorvel/zorvel.h"

namespace zorvel {

// The options' documented defaults (exact padding, tolerance 0.01, the
// default transform, the cores available, the counter noise).
zorvel_options default_options();

// The options with defaults resolved (null: all defaults), or a failure
// naming the option.
zorvel_status resolve_options(const zorvel_options *options, PlanSettings &settings);

// The stream options.noise selects given options.padding: ZORVEL_NOISE_SPECTRAL,
// _COUNTER or _DOCUMENTED, or a failure (spectral with compact padding).
zorvel_status resolve_noise(const zorvel_options &options, int &noise);

}  // namespace zorvel
