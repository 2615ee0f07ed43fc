// The run-time settings of the environment: ZORVEL_FFT, ZORVEL_THREADS,
// ZORVEL_PADDING, ZORVEL_NOISE, ZORVEL_EFFORT, ZORVEL_WISDOM and ZORVEL_DIAG_DIR. They are read here only, on a front end's
// request: by
// zorvel_options_from_environment (for the Python module, the driver and any C
// program that asks) and by the documented routines' C entry points, once per
// call. The engine below takes what they chose as arguments.
#pragma once

#include <string>

#include "base/settings.h"
#include "zorvel/zorvel.h"

namespace zorvel {

// Overrides `options` with the settings that are set; an unknown value is
// ZORVEL_ERR_INPUT (with a sentence naming the variable and its value) and
// leaves `options` as it was.
zorvel_status read_environment(zorvel_options &options);

// The settings of the documented routines, which cannot return an error: an
// unset or unknown ZORVEL_FFT keeps the documented default (the FFTW transform
// when it is built in), an unset or unknown ZORVEL_THREADS the cores available,
// an unset or unknown ZORVEL_EFFORT estimate.
// ZORVEL_PADDING and ZORVEL_NOISE do not apply to them (they have the
// documented sizing and stream).
ComputeSettings documented_settings();

// The same defaults overridden by the environment, for a front end that can
// report an error (the Python module's gen): an unknown value, or the FFTW
// transform asked for in a library built without it, is ZORVEL_ERR_INPUT with
// the sentence naming the variable.
zorvel_status settings_from_environment(ComputeSettings &settings);

// Where measured planning keeps FFTW's wisdom: ZORVEL_WISDOM when set (a file,
// or "off": "" is returned), else the directory $XDG_CACHE_HOME/zorvel/ (an
// absolute XDG_CACHE_HOME), else ~/.cache/zorvel/; a directory ends in '/'.
// "" when no home is known either.
std::string wisdom_location();

// The directory of the documented derivative's diagnostic files (ZORVEL_DIAG_DIR),
// "" when unset or empty: the working directory.
std::string diagnostic_directory();

}  // namespace zorvel
