// zorvel_wisdom_get: what this process did with the wisdom file.
#include "fft/fftw_wisdom.h"
#include "zorvel/zorvel.h"

#ifdef ZORVEL_HAVE_FFTW
#include "fft/fftw_planner.h"
#endif

extern "C" void zorvel_wisdom_get(zorvel_wisdom *wisdom) {
    if (wisdom == nullptr) return;
#ifdef ZORVEL_HAVE_FFTW
    std::lock_guard<std::mutex> lock(zorvel::fftw_planner_mutex());
#endif
    // The reason is read under the planner lock; a copy per thread keeps it
    // valid while another thread plans.
    thread_local zorvel::WisdomState state;
    state = zorvel::wisdom_state();
    wisdom->file = zorvel::wisdom_file();
    wisdom->read = state.read ? 1 : 0;
    wisdom->ignored = state.ignored ? 1 : 0;
    wisdom->saved = state.saved ? 1 : 0;
    wisdom->failed = state.failed ? 1 : 0;
    wisdom->refused = state.refused ? 1 : 0;
    wisdom->reason = state.reason.c_str();
}
