// Run-time settings read from the environment.
#pragma once

namespace zorvel {

enum class FftBackend { reference, fftw };

// ZORVEL_FFT=fourt|fftw: the transform behind the convolution generator. The
// fast FFTW path is the default when it is built in; "fourt" selects the
// reference path for bit-exact reproduction of stored results.
FftBackend selected_fft_backend();

// ZORVEL_THREADS: threads used by the fast path (default: the cores available
// to the process; 1 keeps everything on the caller's thread). Results do not
// depend on it.
int selected_thread_count();

// True when the library was built with the FFTW backend.
bool fftw_built_in();

}  // namespace zorvel
