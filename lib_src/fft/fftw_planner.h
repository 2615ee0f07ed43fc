// FFTW's planner is not re-entrant: making and destroying plans must not happen
// on two threads at once, anywhere in the process. Every plan of the library is
// made and destroyed under this one lock; executing plans needs none.
//
// Each planning also states its effort. Estimate plans are made without the
// wisdom of measured planning (FFTW would otherwise use it for them too), so
// their algorithms, and bits, are the same in every process; measured plans
// start from the wisdom file and leave what they learn in it (fft/fftw_wisdom.h).
#pragma once

#ifdef ZORVEL_HAVE_FFTW

#include <fftw3.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/settings.h"

namespace zorvel {

std::mutex &fftw_planner_mutex();

// FFTW's planner flag of the effort.
unsigned fftw_effort_flags(FftEffort effort);

// The planner's wisdom set up for one effort while it lives; made and ended
// holding the planner lock.
class WisdomScope {
  public:
    explicit WisdomScope(FftEffort effort);
    ~WisdomScope();
    WisdomScope(const WisdomScope &) = delete;
    WisdomScope &operator=(const WisdomScope &) = delete;

  private:
    FftEffort effort_;
    bool stashed_ = false;
    std::string stash_;  // measured wisdom set aside during estimate planning
};

// Runs `make_plan(flags)` (calls of fftw_plan_* with the effort's flag among
// theirs) holding the planner lock, the wisdom that of the effort. FFTW_MEASURE
// and FFTW_PATIENT overwrite the arrays they plan on.
template <class MakePlan>
auto plan_with_effort(FftEffort effort, MakePlan &&make_plan) {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    WisdomScope scope(effort);
    return make_plan(fftw_effort_flags(effort));
}

// Runs `make_plan` (calls of fftw_plan_* with FFTW_ESTIMATE) holding the planner lock.
template <class MakePlan>
auto under_planner_lock(MakePlan &&make_plan) {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    WisdomScope scope(FftEffort::estimate);
    return make_plan();
}

// Destroys a plan under the planner lock.
struct FftwPlanDeleter {
    void operator()(fftw_plan_s *plan) const;
};
using FftwPlan = std::unique_ptr<fftw_plan_s, FftwPlanDeleter>;

}  // namespace zorvel

#endif
