/* geostat.h -- the field records of Zorvel and the prototypes of the spectral
 * engine: transform, axes, extended-grid sizing, covariance, convolution
 * generators, permeability pipelines and directional derivative. */
#ifndef ZORVEL_GEOSTAT_H
#define ZORVEL_GEOSTAT_H

#include "genlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The regular grid on which a field lives. */
typedef struct {
    int NX;    /* number of cells along x */
    int NY;    /* number of cells along y */
    int NZ;    /* number of cells along z */
    double DX; /* cell length along x */
    double DY; /* cell length along y */
    double DZ; /* cell length along z */
    double Xo; /* origin, carried along and read by no routine */
    double Yo;
    double Zo;
} grid_mod;

/* The covariance as a sum of Nvario nested structures. */
typedef struct {
    int Nvario;    /* number of structures */
    int *vario;    /* model type code of each structure */
    double *alpha; /* exponent of each structure (types 5, 6, 9) */
    double *ap;    /* 9 per structure: first, second and third main axis (x, y, z) */
    double *scf;   /* 3 per structure: correlation lengths along the three axes */
    double *var;   /* weight (variance contribution) of each structure */
} vario_mod;

/* Statistics imposed on a field and the field's type. */
typedef struct {
    int type;         /* 0 normal, 1 lognormal, 2 lognormal in base 10 */
    int nblock_mean;  /* 1: one mean for all cells; otherwise one per cell */
    double *mean;
    int nblock_var;   /* 1: one variance for all cells; otherwise one per cell */
    double *variance;
} statistic_mod;

/* One field's values; cell (i, j, k) at vector[i + NX*(j + NY*k)]. */
typedef struct {
    int n;          /* number of values */
    int code;       /* stage reached: 0 noise, 1 convolved, 2 with statistics, 3/4 lognormal ... */
    double *vector; /* the values */
} realization_mod;

/* Multidimensional mixed-radix transform, in place, unnormalised, arrays from index 1. */
void fourt(double *datar, double *datai, int nn[], int ndim, int ifrwd, int icplx,
           double *workr, double *worki);

/* Anisotropy axes and extended-grid sizing. */
void axes(double *ap, double *scf, int N);
void cgrid(vario_mod variogram, grid_mod grid, int n[3]);
int length(int N, int i, double *scf, double *ap, double D, int Nvari);
int maxfactor(int n);
int test_fact(int *pnum, int fact, int *pmaxfac);

/* Covariance models of the dimensionless distance h. */
double exponential(double h);
double gaussian(double h);
double spherical(double h);
double cardsin(double h);
double stable(double h, double alpha);
double gammf(double h, double alpha);
double cubic(double h);
double nugget(double h);
double power(double h, double alpha);

/* Covariance of one lag and covariance grid on the extended grid. */
double cov_value(vario_mod variogram, double di, double dj, double dk);
void covariance(double *covar, vario_mod variogram, grid_mod mesh, int *n);

/* Convolution generators and their shared steps. */
void prebuild_gwn(grid_mod grid, int n[3], realization_mod *realin, double *realization, int solver);
void build_real(int n[3], int NTOT, double *covar, double *realization, double *ireal);
void clean_real(realization_mod *realin, int n[3], grid_mod grid, double *vectorresult,
                realization_mod *realout);
void ZORVEL2(vario_mod variogram, grid_mod grid, int n[3], realization_mod *realin,
             realization_mod *realout);
void ZORVEL(vario_mod variogram, grid_mod grid, int n[3], realization_mod *realin,
            realization_mod *realout);

/* File-driven permeability pipelines. filename[0]: white noise, filename[1]: field. */
void kgeneration(long seed, grid_mod grid, statistic_mod stat, vario_mod variogram,
                 string *filename, realization_mod *Z, realization_mod *Y, realization_mod *Y1,
                 int n[3], int *genere, int *gwnwrite, realization_mod *gwnoise);
void kgeneration2(long seed, grid_mod grid, statistic_mod stat, vario_mod variogram,
                  string *filename, realization_mod *Z, realization_mod *Y, realization_mod *Y1,
                  int n[3], int *genere, int *gwnwrite, realization_mod *gwnoise,
                  int *format_file);

/* Wave vectors and the spectral directional derivative. */
void waveVectorCompute1D(int n, double *vec);
void waveVectorCompute3D(int nX, int nY, int nZ, double *nDir, double *waveVect);
void normAxes(double *vec, double *normed);
void mat_vec(double *C, double *x, double *b, int n);
void derivReal(realization_mod *Z, realization_mod *dZ, double *dir, grid_mod *grid,
               vario_mod vario);

#ifdef __cplusplus
}
#endif

#endif
