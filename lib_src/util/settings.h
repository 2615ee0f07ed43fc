// What a computation runs with: the transform and the thread count. Front ends
// choose them (the environment is read only there, see api/environment.h) and
// hand them down; nothing below reads them from anywhere else.
#pragma once

namespace zorvel {

enum class FftBackend { reference, fftw };

// True when the library was built with the FFTW backend.
bool fftw_built_in();

// FFTW when it is built in, the reference transform otherwise.
FftBackend default_fft_backend();

struct ComputeSettings {
    // The transform behind the spectral routines. "reference" reproduces stored
    // results bit for bit.
    FftBackend transform = default_fft_backend();
    // Threads used by the fast path's transforms and the covariance fill (1:
    // everything on the caller's thread). Results do not depend on it.
    int threads = 1;
};

}  // namespace zorvel
