// The one seam through which the spectral routines reach the transform, so that
// a faster backend can stand beside the reference one without touching them.
#pragma once

#include "geostat.h"

namespace zorvel {

// Forward transform of the real data in re[1..ntot]; im[1..ntot] must hold zeros
// (the transform reads it when n[0] is 1). The full complex spectrum is left in
// re and im, unnormalised.
inline void forward_real_transform(double *re, double *im, int n[3], int ndim, double *workr,
                                   double *worki) {
    fourt(re, im, n, ndim, 1, 0, workr, worki);
}

// Inverse transform of complex data, in place, unnormalised.
inline void inverse_complex_transform(double *re, double *im, int n[3], int ndim, double *workr,
                                      double *worki) {
    fourt(re, im, n, ndim, 0, 1, workr, worki);
}

}  // namespace zorvel
