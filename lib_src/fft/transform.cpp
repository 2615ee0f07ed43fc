#include "fft/transform.h"

#include "fft/fftw_planner.h"

#ifdef ZORVEL_HAVE_FFTW
#include <utility>
#endif

namespace zorvel {

namespace {

#ifdef ZORVEL_HAVE_FFTW
// The transform over the first ndim dimensions (x fastest) of the split
// arrays, from index 1. FFTW's split transform is always the forward one; the
// inverse is the forward transform with real and imaginary parts swapped.
// False when it could not be planned (nothing was touched).
bool split_transform(double *re, double *im, const int n[3], int ndim, bool forward) {
    fftw_iodim64 dims[3];
    std::ptrdiff_t stride = 1;
    for (int d = 0; d < ndim; ++d) {  // row-major for FFTW: the last dimension first
        dims[ndim - 1 - d] = {n[d], stride, stride};
        stride *= n[d];
    }
    double *r = re + 1, *i = im + 1;
    if (!forward) std::swap(r, i);
    // The plan, and so every bit of the result, must not depend on where the
    // allocator happened to place the two arrays: vector kernels are chosen by
    // their alignment and by the distance between them.
    const FftwPlan plan(under_planner_lock([&] {
        return fftw_plan_guru64_split_dft(ndim, dims, 0, nullptr, r, i, r, i,
                                          FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_NO_SIMD);
    }));
    if (!plan) return false;
    fftw_execute(plan.get());
    return true;
}
#else
bool split_transform(double *, double *, const int[3], int, bool) { return false; }
#endif

}  // namespace

void forward_real_transform(double *re, double *im, int n[3], int ndim, double *workr,
                            double *worki, FftBackend backend) {
    if (backend == FftBackend::fftw && split_transform(re, im, n, ndim, true)) return;
    fourt(re, im, n, ndim, 1, 0, workr, worki);
}

void inverse_complex_transform(double *re, double *im, int n[3], int ndim, double *workr,
                               double *worki, FftBackend backend) {
    if (backend == FftBackend::fftw && split_transform(re, im, n, ndim, false)) return;
    fourt(re, im, n, ndim, 0, 1, workr, worki);
}

}  // namespace zorvel
