// What a computation runs with: the transform and the thread count. Front ends
// choose them (the environment is read only on their request, see
// base/environment.h) and hand them down; nothing below reads them from
// anywhere else.
#pragma once

#include "zorvel/zorvel.h"

namespace zorvel {

enum class FftBackend { reference, fftw };

// How hard FFTW's planner looks for fast transforms. estimate: a heuristic, no
// timing runs, the same algorithms (and bits) in every process; measure and
// patient: algorithms timed on this machine, kept as wisdom (fft/fftw_wisdom.h),
// which may differ from estimate's in the last bits.
enum class FftEffort { estimate, measure, patient };

// The most threads any stage runs on.
constexpr int kMostThreads = 256;

// True when the library was built with the FFTW backend.
bool fftw_built_in();

// FFTW when it is built in, the reference transform otherwise.
FftBackend default_fft_backend();

// threads 0 (or less): the cores available; otherwise at most kMostThreads.
int resolve_threads(int threads);

struct ComputeSettings {
    // The transform behind the spectral routines. "reference" reproduces stored
    // results bit for bit.
    FftBackend transform = default_fft_backend();
    // Threads used by the fast path's transforms and the covariance fill (1:
    // everything on the caller's thread). Results do not depend on it.
    int threads = 1;
    // The planning effort of the fast path's transforms.
    FftEffort effort = FftEffort::estimate;
};

// The transform and thread count of `options`, defaults resolved; a failure
// (recorded, see base/failure.h) names the option that cannot be honoured.
zorvel_status resolve_compute_settings(const zorvel_options &options, ComputeSettings &settings);

}  // namespace zorvel
