// The few LAPACK and BLAS routines of the dense solve, by their Fortran names,
// with the hidden lengths of the character arguments that gfortran passes after
// the others (one character each here).
//
// The library is loaded on the first conditioning, not with libzorvel: a
// threaded BLAS starts its thread pool when it is loaded, and every program
// that links libzorvel would otherwise carry that pool (and its address space)
// whether it conditions or not. OpenBLAS is tried first, then the system's
// LAPACK (liblapack.so.3, which brings its BLAS).
#pragma once

#include <cstddef>
#include <string>

namespace zorvel {

struct Lapack {
    void (*dpotrf)(const char *uplo, const int *n, double *a, const int *lda, int *info, std::size_t);
    void (*dpotrs)(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda, double *b,
                   const int *ldb, int *info, std::size_t);
    void (*dpocon)(const char *uplo, const int *n, const double *a, const int *lda, const double *anorm,
                   double *rcond, double *work, int *iwork, int *info, std::size_t);
    double (*dlansy)(const char *norm, const char *uplo, const int *n, const double *a, const int *lda,
                     double *work, std::size_t, std::size_t);
    void (*dtrsm)(const char *side, const char *uplo, const char *transa, const char *diag, const int *m,
                  const int *n, const double *alpha, const double *a, const int *lda, double *b, const int *ldb,
                  std::size_t, std::size_t, std::size_t, std::size_t);
    void (*dsyrk)(const char *uplo, const char *trans, const int *n, const int *k, const double *alpha,
                  const double *a, const int *lda, const double *beta, double *c, const int *ldc, std::size_t,
                  std::size_t);
    void (*dgemm)(const char *transa, const char *transb, const int *m, const int *n, const int *k,
                  const double *alpha, const double *a, const int *lda, const double *b, const int *ldb,
                  const double *beta, double *c, const int *ldc, std::size_t, std::size_t);
    // OpenBLAS's own controls; null for another provider.
    void (*openblas_set_num_threads)(int);
    int (*openblas_get_num_threads)();
    int (*openblas_get_parallel)();
};

// The routines, loaded once for the process; null, with `why` set, when no
// library that has them can be loaded.
const Lapack *lapack(std::string &why);

}  // namespace zorvel
