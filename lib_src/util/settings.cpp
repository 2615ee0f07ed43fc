#include "util/settings.h"

namespace zorvel {

bool fftw_built_in() {
#ifdef ZORVEL_HAVE_FFTW
    return true;
#else
    return false;
#endif
}

FftBackend default_fft_backend() { return fftw_built_in() ? FftBackend::fftw : FftBackend::reference; }

}  // namespace zorvel
