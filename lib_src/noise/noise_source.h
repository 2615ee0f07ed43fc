// A white-noise source of any kind: the documented stream (a sequence, its
// deviates reached in order), the counter stream (any deviate of any
// realisation reached at once) or the spectral stream (a realisation's modes
// on a plan's spectrum: no sequence of deviates at all).
#pragma once

#include <variant>

#include "noise/counter_stream.h"
#include "noise/gaussian_stream.h"
#include "noise/mode_stream.h"

namespace zorvel {

using NoiseSource = std::variant<GaussianStream, CounterStream, SpectralStream>;

}  // namespace zorvel
