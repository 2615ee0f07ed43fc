// FFTW's planner is not re-entrant: making and destroying plans must not happen
// on two threads at once, anywhere in the process. Every plan of the library is
// made and destroyed under this one lock; executing plans needs none.
#pragma once

#ifdef ZORVEL_HAVE_FFTW

#include <fftw3.h>

#include <memory>
#include <mutex>

namespace zorvel {

std::mutex &fftw_planner_mutex();

// Runs `make_plan` (calls of fftw_plan_*) holding the planner lock.
template <class MakePlan>
auto under_planner_lock(MakePlan &&make_plan) {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    return make_plan();
}

// Destroys a plan under the planner lock.
struct FftwPlanDeleter {
    void operator()(fftw_plan_s *plan) const;
};
using FftwPlan = std::unique_ptr<fftw_plan_s, FftwPlanDeleter>;

}  // namespace zorvel

#endif
