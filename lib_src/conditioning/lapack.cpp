#include "conditioning/lapack.h"

#include <dlfcn.h>

#include <mutex>

namespace zorvel {

namespace {

template <class Function>
bool resolve(void *library, const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool load_from(const char *file, Lapack &routines, std::string &why) {
    void *library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *error = dlerror();
        why += std::string(why.empty() ? "" : "; ") + (error != nullptr ? error : file);
        return false;
    }
    const bool complete = resolve(library, "dpotrf_", routines.dpotrf) && resolve(library, "dpotrs_", routines.dpotrs) &&
                          resolve(library, "dpocon_", routines.dpocon) && resolve(library, "dlansy_", routines.dlansy) &&
                          resolve(library, "dtrsm_", routines.dtrsm) && resolve(library, "dsyrk_", routines.dsyrk) &&
                          resolve(library, "dgemm_", routines.dgemm);
    if (!complete) {
        why += std::string(why.empty() ? "" : "; ") + file + " lacks a LAPACK or BLAS routine";
        dlclose(library);
        return false;
    }
    resolve(library, "openblas_set_num_threads", routines.openblas_set_num_threads);
    resolve(library, "openblas_get_num_threads", routines.openblas_get_num_threads);
    resolve(library, "openblas_get_parallel", routines.openblas_get_parallel);
    return true;  // kept loaded for the life of the process
}

}  // namespace

const Lapack *lapack(std::string &why) {
    static std::once_flag once;
    static Lapack routines{};
    static bool loaded = false;
    static std::string failure;
    std::call_once(once, [] {
        for (const char *file : {"libopenblas.so.0", "liblapack.so.3"})
            if ((loaded = load_from(file, routines, failure))) break;
    });
    if (!loaded) why = "no LAPACK library could be loaded for the dense solve (" + failure + ")";
    return loaded ? &routines : nullptr;
}

}  // namespace zorvel
