#include "util/settings.h"

#include <cstdlib>
#include <cstring>

#include "util/cores.h"

namespace zorvel {

bool fftw_built_in() {
#ifdef ZORVEL_HAVE_FFTW
    return true;
#else
    return false;
#endif
}

FftBackend selected_fft_backend() {
    const char *choice = std::getenv("ZORVEL_FFT");
    if (choice != nullptr && std::strcmp(choice, "fourt") == 0) return FftBackend::reference;
    return fftw_built_in() ? FftBackend::fftw : FftBackend::reference;
}

int selected_thread_count() {
    constexpr long kMostThreads = 256;
    const char *text = std::getenv("ZORVEL_THREADS");
    if (text == nullptr) return available_cores();
    char *end = nullptr;
    const long threads = std::strtol(text, &end, 10);
    if (end == text || threads < 1) return 1;
    return static_cast<int>(threads > kMostThreads ? kMostThreads : threads);
}

}  // namespace zorvel
