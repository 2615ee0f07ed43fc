#include "base/settings.h"

#include <string>

#include "base/cores.h"
#include "base/failure.h"

namespace zorvel {

bool fftw_built_in() {
#ifdef ZORVEL_HAVE_FFTW
    return true;
#else
    return false;
#endif
}

FftBackend default_fft_backend() { return fftw_built_in() ? FftBackend::fftw : FftBackend::reference; }

int resolve_threads(int threads) {
    if (threads <= 0) threads = available_cores();
    return threads > kMostThreads ? kMostThreads : threads;
}

zorvel_status resolve_compute_settings(const zorvel_options &options, ComputeSettings &settings) {
    ComputeSettings resolved;
    switch (options.transform) {
        case ZORVEL_TRANSFORM_DEFAULT: resolved.transform = default_fft_backend(); break;
        case ZORVEL_TRANSFORM_REFERENCE: resolved.transform = FftBackend::reference; break;
        case ZORVEL_TRANSFORM_FFTW:
            if (!fftw_built_in())
                return fail(ZORVEL_ERR_INPUT, "the FFTW transform was asked for, but this library was built without FFTW");
            resolved.transform = FftBackend::fftw;
            break;
        default:
            return fail(ZORVEL_ERR_INPUT, "the transform option is " + std::to_string(options.transform) +
                                              ", it must be ZORVEL_TRANSFORM_DEFAULT, _REFERENCE or _FFTW");
    }
    if (options.threads < 0)
        return fail(ZORVEL_ERR_INPUT, "the thread count is " + std::to_string(options.threads) +
                                          ", it must be 0 (all available cores) or more");
    resolved.threads = resolve_threads(options.threads);
    switch (options.effort) {
        case ZORVEL_EFFORT_ESTIMATE: resolved.effort = FftEffort::estimate; break;
        case ZORVEL_EFFORT_MEASURE: resolved.effort = FftEffort::measure; break;
        case ZORVEL_EFFORT_PATIENT: resolved.effort = FftEffort::patient; break;
        default:
            return fail(ZORVEL_ERR_INPUT, "the effort option is " + std::to_string(options.effort) +
                                              ", it must be ZORVEL_EFFORT_ESTIMATE, _MEASURE or _PATIENT");
    }
    settings = resolved;
    return ZORVEL_OK;
}

}  // namespace zorvel
