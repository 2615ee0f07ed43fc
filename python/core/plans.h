// Plan handles, shared by the draws (generation.cpp) and the conditioning
// (conditioning.cpp), which runs on its plan's work array.
#pragma once

#include "binding.h"
#include "progress.h"

namespace zorvel_core {

// A plan with the progress state its callback reads and a flag that keeps a
// second thread off it while the interpreter lock is released.
struct PlanHandle {
    zorvel_plan *plan = nullptr;
    Progress progress;
    bool busy = false;
};

inline PlanHandle *plan_of(PyObject *capsule) {
    return static_cast<PlanHandle *>(PyCapsule_GetPointer(capsule, kPlanCapsule));
}

inline PyObject *none_or_raise(zorvel_status status) {
    if (status != ZORVEL_OK) return raise_status(status);
    Py_RETURN_NONE;
}

// Runs `work` (a library call returning a status) without the interpreter
// lock, the plan (and stream) claimed for the time, the progress callback
// reading `callable`.
template <class Work>
PyObject *run_plan(PlanHandle *handle, NoiseHandle *noise, PyObject *callable, Work work) {
    if (!claim(handle->busy, "generator")) return nullptr;
    if (noise != nullptr && !claim(noise->busy, "noise stream")) {
        handle->busy = false;
        return nullptr;
    }
    handle->progress.callable = callable == Py_None ? nullptr : callable;
    zorvel_status status;
    Py_BEGIN_ALLOW_THREADS
    status = work();
    Py_END_ALLOW_THREADS
    handle->progress.callable = nullptr;
    handle->busy = false;
    if (noise != nullptr) noise->busy = false;
    // A stop asked for at the very end still raises: the signal came during the call.
    if (status == ZORVEL_ERR_INTERRUPTED || handle->progress.type != nullptr) return handle->progress.raise_stop();
    return none_or_raise(status);
}

}  // namespace zorvel_core
