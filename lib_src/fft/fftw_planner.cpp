#include "fft/fftw_planner.h"

#ifdef ZORVEL_HAVE_FFTW

namespace zorvel {

std::mutex &fftw_planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

void FftwPlanDeleter::operator()(fftw_plan_s *plan) const {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    fftw_destroy_plan(plan);
}

}  // namespace zorvel

#endif
