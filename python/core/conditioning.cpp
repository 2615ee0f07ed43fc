// Conditioning on measured values: a conditioning capsule made on a plan, the
// kriged field, and realisations conditioned in place.
//
// The conditioning uses its plan's work array, so every call claims the plan
// (PlanHandle, as the draws do) and runs through run_plan, without the
// interpreter lock and with the plan's progress callback. The capsule keeps a
// reference to the plan's capsule: the plan outlives its conditioning.
#include <new>

#include "binding.h"
#include "plans.h"

using namespace zorvel_core;

namespace {

const char *const kConditioningCapsule = "zorvel.conditioning";

struct ConditioningHandle {
    zorvel_conditioning *conditioning = nullptr;
    PyObject *plan_capsule = nullptr;  // owned reference
};

void destroy_conditioning(PyObject *capsule) {
    auto *handle = static_cast<ConditioningHandle *>(PyCapsule_GetPointer(capsule, kConditioningCapsule));
    if (handle == nullptr) return;
    zorvel_conditioning_destroy(handle->conditioning);
    Py_XDECREF(handle->plan_capsule);
    delete handle;
}

ConditioningHandle *conditioning_of(PyObject *capsule) {
    return static_cast<ConditioningHandle *>(PyCapsule_GetPointer(capsule, kConditioningCapsule));
}

// The shared body of krige and apply: (conditioning, values, grid array,
// progress) read with `format`, the values checked against the measured points
// and the grid array (named `grid_name`) against the plan's cells, then
// `call(conditioning, values, grid)` run on the plan.
template <class Call>
PyObject *run_on_values(PyObject *args, const char *format, const char *grid_name, Call call) {
    PyObject *capsule, *values_object, *grid_object, *progress;
    if (!PyArg_ParseTuple(args, format, &capsule, &values_object, &grid_object, &progress)) return nullptr;
    ConditioningHandle *handle = conditioning_of(capsule);
    if (handle == nullptr) return nullptr;
    PlanHandle *plan = plan_of(handle->plan_capsule);
    if (plan == nullptr) return nullptr;
    const double *values =
        array_data(values_object, "values", zorvel_conditioning_count(handle->conditioning), false);
    double *grid = values ? array_data(grid_object, grid_name, zorvel_plan_cells(plan->plan), true) : nullptr;
    if (grid == nullptr) return nullptr;
    return run_plan(plan, nullptr, progress, [&] { return call(handle->conditioning, values, grid); });
}

}  // namespace

// conditioning_create(plan, points, progress) -> conditioning; points a float64
// array of shape (count, 3).
PyObject *core_conditioning_create(PyObject *, PyObject *args) {
    PyObject *plan_capsule, *points_object, *progress;
    if (!PyArg_ParseTuple(args, "OOO:conditioning_create", &plan_capsule, &points_object, &progress)) return nullptr;
    PlanHandle *plan = plan_of(plan_capsule);
    if (plan == nullptr) return nullptr;
    if (!PyArray_Check(points_object) || PyArray_NDIM(reinterpret_cast<PyArrayObject *>(points_object)) != 2 ||
        PyArray_DIMS(reinterpret_cast<PyArrayObject *>(points_object))[1] != 3) {
        PyErr_SetString(PyExc_ValueError, "points must be an array of shape (count, 3)");
        return nullptr;
    }
    const std::size_t count =
        static_cast<std::size_t>(PyArray_DIMS(reinterpret_cast<PyArrayObject *>(points_object))[0]);
    const double *points = array_data(points_object, "points", 3 * count, false);
    if (points == nullptr) return nullptr;
    zorvel_conditioning *conditioning = nullptr;
    Ref done(run_plan(plan, nullptr, progress, [&] {
        return zorvel_conditioning_create(plan->plan, points, count, &conditioning);
    }));
    if (!done) return nullptr;
    auto *handle = new (std::nothrow) ConditioningHandle{conditioning, plan_capsule};
    if (handle == nullptr) {
        zorvel_conditioning_destroy(conditioning);
        return PyErr_NoMemory();
    }
    Py_INCREF(plan_capsule);
    PyObject *capsule = PyCapsule_New(handle, kConditioningCapsule, destroy_conditioning);
    if (capsule == nullptr) {
        zorvel_conditioning_destroy(conditioning);
        Py_DECREF(plan_capsule);
        delete handle;
    }
    return capsule;
}

// conditioning_info(conditioning) -> dict(count, cells, merged)
PyObject *core_conditioning_info(PyObject *, PyObject *args) {
    PyObject *capsule;
    if (!PyArg_ParseTuple(args, "O:conditioning_info", &capsule)) return nullptr;
    ConditioningHandle *handle = conditioning_of(capsule);
    if (handle == nullptr) return nullptr;
    return Py_BuildValue("{s:n,s:n,s:n}", "count",
                         static_cast<Py_ssize_t>(zorvel_conditioning_count(handle->conditioning)), "cells",
                         static_cast<Py_ssize_t>(zorvel_conditioning_cells(handle->conditioning)), "merged",
                         static_cast<Py_ssize_t>(zorvel_conditioning_merged(handle->conditioning)));
}

// conditioning_krige(conditioning, values, out, progress): the kriged field
// of the values (standard units) into out.
PyObject *core_conditioning_krige(PyObject *, PyObject *args) {
    return run_on_values(args, "OOOO:conditioning_krige", "out",
                         [](zorvel_conditioning *conditioning, const double *values, double *out) {
                             return zorvel_conditioning_krige(conditioning, values, out);
                         });
}

// conditioning_apply(conditioning, values, field, progress): field (a
// realisation of the plan, standard units) conditioned in place.
PyObject *core_conditioning_apply(PyObject *, PyObject *args) {
    return run_on_values(args, "OOOO:conditioning_apply", "field",
                         [](zorvel_conditioning *conditioning, const double *values, double *field) {
                             return zorvel_conditioning_apply(conditioning, values, field, field);
                         });
}
