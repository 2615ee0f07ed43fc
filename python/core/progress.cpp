#include "progress.h"

namespace zorvel_core {

int progress_callback(void *data, double fraction) {
    auto *progress = static_cast<Progress *>(data);
    const PyGILState_STATE state = PyGILState_Ensure();
    bool stop = progress->type != nullptr;  // asked already
    if (!stop && PyErr_CheckSignals() < 0) stop = true;
    if (!stop && progress->callable != nullptr) {
        PyObject *result = PyObject_CallFunction(progress->callable, "d", fraction);
        if (result == nullptr) stop = true;
        Py_XDECREF(result);
    }
    if (stop && progress->type == nullptr && PyErr_Occurred())
        PyErr_Fetch(&progress->type, &progress->value, &progress->traceback);
    PyGILState_Release(state);
    return stop ? 1 : 0;
}

PyObject *Progress::raise_stop() {
    if (type != nullptr) {
        PyErr_Restore(type, value, traceback);
        type = value = traceback = nullptr;
    } else {
        PyErr_SetString(PyExc_KeyboardInterrupt, zorvel_last_error());
    }
    return nullptr;
}

void Progress::clear() {
    Py_CLEAR(type);
    Py_CLEAR(value);
    Py_CLEAR(traceback);
}

}  // namespace zorvel_core
