// zorvel._core: the thin binding of the zorvel_ interface under the zorvel
// package. Handles are capsules that destroy what they hold; every failure is
// a Python exception.
#define ZORVEL_CORE_IMPORTS_ARRAY
#include "binding.h"

namespace {

PyMethodDef kMethods[] = {
    {"version", core_version, METH_NOARGS, "The library's version."},
    {"check_grid", core_check_grid, METH_VARARGS, "check_grid(cells, spacing)"},
    {"check_seed", core_check_seed, METH_VARARGS, "check_seed(seed)"},
    {"check_statistics", core_check_statistics, METH_VARARGS, "check_statistics(mean, variance, kind)"},
    {"model_create", core_model_create, METH_VARARGS, "model_create(structures) -> model"},
    {"model_sill", core_model_sill, METH_VARARGS, "model_sill(model) -> float"},
    {"model_covariance", core_model_covariance, METH_VARARGS, "model_covariance(model, lags) -> array"},
    {"noise_create", core_noise_create, METH_VARARGS, "noise_create(seed) -> noise"},
    {"noise_create_counter", core_noise_create_counter, METH_VARARGS, "noise_create_counter(seed) -> noise"},
    {"noise_create_spectral", core_noise_create_spectral, METH_VARARGS, "noise_create_spectral(seed) -> noise"},
    {"noise_seek", core_noise_seek, METH_VARARGS, "noise_seek(noise, realisation)"},
    {"noise_fill", core_noise_fill, METH_VARARGS, "noise_fill(noise, out)"},
    {"noise_skip", core_noise_skip, METH_VARARGS, "noise_skip(noise, count)"},
    {"noise_clone", core_noise_clone, METH_VARARGS, "noise_clone(noise) -> noise"},
    {"plan_create", core_plan_create, METH_VARARGS,
     "plan_create(model, cells, spacing, transform, threads, padding, tolerance) -> plan"},
    {"plan_info", core_plan_info, METH_VARARGS, "plan_info(plan) -> dict"},
    {"wisdom_info", core_wisdom_info, METH_NOARGS, "wisdom_info() -> dict"},
    {"plan_draw", core_plan_draw, METH_VARARGS, "plan_draw(plan, noise, out, progress[, mean, variance, kind])"},
    {"plan_draw_new", core_plan_draw_new, METH_VARARGS, "plan_draw_new(plan, noise, progress, mean, variance, kind) -> array"},
    {"plan_spectrum", core_plan_spectrum, METH_VARARGS, "plan_spectrum(plan, noise, out)"},
    {"plan_coarsened", core_plan_coarsened, METH_VARARGS, "plan_coarsened(plan, factor, threads) -> plan"},
    {"plan_noise", core_plan_noise, METH_VARARGS, "plan_noise(plan, noise, out)"},
    {"plan_convolve", core_plan_convolve, METH_VARARGS, "plan_convolve(plan, noise, out, progress)"},
    {"field_transform", core_field_transform, METH_VARARGS, "field_transform(values, mean, variance, kind, threads)"},
    {"conditioning_create", core_conditioning_create, METH_VARARGS,
     "conditioning_create(plan, points, progress[, method, solver, variances, tolerance, neighbours]) -> conditioning"},
    {"conditioning_draw", core_conditioning_draw, METH_VARARGS,
     "conditioning_draw(conditioning, values, stream, out, progress)"},
    {"conditioning_variance_at", core_conditioning_variance_at, METH_VARARGS,
     "conditioning_variance_at(conditioning, points, out, progress)"},
    {"conditioning_variance_field", core_conditioning_variance_field, METH_VARARGS,
     "conditioning_variance_field(conditioning, stream or None, realisations, out, progress) -> exact"},
    {"conditioning_info", core_conditioning_info, METH_VARARGS, "conditioning_info(conditioning) -> dict"},
    {"conditioning_krige", core_conditioning_krige, METH_VARARGS, "conditioning_krige(conditioning, values, out, progress)"},
    {"conditioning_apply", core_conditioning_apply, METH_VARARGS, "conditioning_apply(conditioning, values, field, progress)"},
    {"darcy", core_darcy, METH_VARARGS, "darcy(lnk, cells, spacing, gradient, threads) -> 8 arrays"},
    {"derivative", core_derivative, METH_VARARGS, "derivative(field, cells, spacing, direction, threads) -> array"},
    {"documented_flow", core_documented_flow, METH_VARARGS,
     "documented_flow(lnk, cells, spacing, gradient, mean, extended, solver, diagnostics) -> 8 arrays"},
    {"documented_derivative", core_documented_derivative, METH_VARARGS,
     "documented_derivative(field, cells, spacing, direction, structures) -> array"},
    {"write_vti", core_write_vti, METH_VARARGS, "write_vti(path, cells, spacing, origin, names, arrays)"},
    {"write_npy", core_write_npy, METH_VARARGS, "write_npy(path, cells, array)"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "zorvel._core", "The zorvel_ interface, for the zorvel package.", -1, kMethods,
    nullptr, nullptr, nullptr, nullptr,
};

int import_numpy() {
    import_array1(-1);
    return 0;
}

}  // namespace

PyMODINIT_FUNC PyInit__core(void) {
    if (import_numpy() < 0) return nullptr;
    PyObject *module = PyModule_Create(&kModule);
    if (module != nullptr &&
        PyModule_AddObject(module, "noise_skip_max", PyLong_FromUnsignedLongLong(ZORVEL_NOISE_SKIP_MAX)) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
