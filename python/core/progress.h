// The progress callback a plan runs with: on the calling thread it takes the
// interpreter lock back for a moment, runs pending signal handlers (Ctrl-C)
// and the caller's progress function, and asks the library to stop when
// either raised; the exception is kept and raised when the call returns.
#pragma once

#include "binding.h"

namespace zorvel_core {

struct Progress {
    PyObject *callable = nullptr;  // borrowed for the length of one call; may be null
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;  // what stopped the work

    // Sets the exception that stopped the call (or KeyboardInterrupt for a
    // stop without one) and returns null.
    PyObject *raise_stop();
    void clear();
};

int progress_callback(void *data, double fraction);

}  // namespace zorvel_core
