#include "fft/fftw_planner.h"

#ifdef ZORVEL_HAVE_FFTW

#include "fft/fftw_wisdom.h"

namespace zorvel {

namespace {
void append_char(char c, void *text) { static_cast<std::string *>(text)->push_back(c); }
}  // namespace

std::mutex &fftw_planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

unsigned fftw_effort_flags(FftEffort effort) {
    switch (effort) {
        case FftEffort::measure: return FFTW_MEASURE;
        case FftEffort::patient: return FFTW_PATIENT;
        case FftEffort::estimate: break;
    }
    return FFTW_ESTIMATE;
}

WisdomScope::WisdomScope(FftEffort effort) : effort_(effort) {
    if (effort_ != FftEffort::estimate) {
        load_wisdom_once();
        return;
    }
    // FFTW uses wisdom of a more patient planning for an estimate plan too:
    // it is set aside while estimate plans are made, and put back after.
    if (!planner_holds_measured_wisdom()) return;
    fftw_export_wisdom(append_char, &stash_);
    fftw_forget_wisdom();
    stashed_ = true;
}

WisdomScope::~WisdomScope() {
    if (effort_ != FftEffort::estimate) {
        save_new_wisdom();
        return;
    }
    if (!stashed_) return;
    fftw_forget_wisdom();
    fftw_import_wisdom_from_string(stash_.c_str());
}

void FftwPlanDeleter::operator()(fftw_plan_s *plan) const {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    fftw_destroy_plan(plan);
}

}  // namespace zorvel

#endif
