/* zorvel.h -- the zorvel_ interface: validated covariance models, plans made
 * once and run many times, white-noise streams, and the steps that turn a
 * convolved field into a permeability field.
 *
 * Every function that can fail returns a zorvel_status; on failure
 * zorvel_last_error() gives one English sentence naming the item. Nothing here
 * prints, ends the process, reads the environment (except
 * zorvel_options_from_environment) or modifies its inputs. Arrays hold cell
 * (i, j, k) of an NX x NY x NZ grid at index i + NX*(j + NY*k), x fastest.
 *
 * Handles are not shared between threads without a lock of the caller's; any
 * number of threads may each use their own plans and streams at once, and a
 * model may be shared freely (it is immutable). */
#ifndef ZORVEL_ZORVEL_H
#define ZORVEL_ZORVEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Outcomes ---------------------------------------------------------- */

typedef enum zorvel_status {
    ZORVEL_OK = 0,
    ZORVEL_ERR_INPUT,       /* an argument is out of range or inconsistent */
    ZORVEL_ERR_MEMORY,      /* memory ran out; nothing was changed */
    ZORVEL_ERR_SIZE,        /* a grid, count or offset is beyond what the library indexes */
    ZORVEL_ERR_IO,          /* a file could not be written or read */
    ZORVEL_ERR_INTERRUPTED  /* the progress callback asked to stop */
} zorvel_status;

/* "ok", "bad input", "out of memory", "too large", "input/output error", "interrupted". */
const char *zorvel_status_name(zorvel_status status);
/* This thread's last failure; "" when none. Valid until this thread's next call. */
const char *zorvel_last_error(void);
/* The library's version, "MAJOR.MINOR.PATCH". */
const char *zorvel_version(void);

/* ---- Covariance models ------------------------------------------------- */

enum {
    ZORVEL_MODEL_EXPONENTIAL = 1,
    ZORVEL_MODEL_GAUSSIAN = 2,
    ZORVEL_MODEL_SPHERICAL = 3,
    ZORVEL_MODEL_CARDINAL_SINE = 4,
    ZORVEL_MODEL_STABLE = 5,     /* exponent in (0, 2] */
    ZORVEL_MODEL_GAMMA = 6,      /* exponent > 0 */
    ZORVEL_MODEL_CUBIC = 7,
    ZORVEL_MODEL_NUGGET = 8,
    ZORVEL_MODEL_POWER = 9       /* exponent in (0, 2); no sill */
};

/* One nested structure. The lengths are the distances along the principal axes
 * at which the model has practically vanished (exp(-3) for the exponential).
 * axis1 and axis2 are the first and second principal axes, any non-zero
 * length, orthogonal: |cos(angle)| <= 1e-6. The third is axis1 x axis2. */
typedef struct zorvel_structure {
    double weight;     /* variance contribution, finite, >= 0 */
    int model;         /* ZORVEL_MODEL_* */
    double exponent;   /* read by the stable, gamma and power models */
    double length[3];  /* along the first, second, third principal axis; > 0 (any for the nugget) */
    double axis1[3];
    double axis2[3];
} zorvel_structure;

typedef struct zorvel_model zorvel_model;

/* A validated, prepared copy of `count` structures (the caller's stay as they
 * are). Refused besides: a subnormal length, and weights summing to more than
 * about 9.7e288 (the covariance summed over a grid would overflow). */
zorvel_status zorvel_model_create(const zorvel_structure *structures, int count, zorvel_model **model);
/* The same from the documented structure records (the arrays of a vario_mod, as
 * parameter files and ZORVEL.gen give them: model numbers, exponents, 9 axis
 * components and 3 lengths per structure, weights), by the documented rules: a
 * correlation length of 0 means 1, and the first two axes are accepted as axes()
 * accepts them (the unit first axis and the second axis, at its own scale, with a
 * scalar product of at most 1e-6 in magnitude). The arrays are only read. */
zorvel_status zorvel_model_from_documented(int count, const int *models, const double *exponents,
                                           const double *axes, const double *lengths,
                                           const double *weights, zorvel_model **model);
void zorvel_model_destroy(zorvel_model *model);
/* The sum of the weights (the sill; for the power model, its weight). */
double zorvel_model_sill(const zorvel_model *model);
/* The covariance at the lag (dx, dy, dz), in the units of the lengths. */
double zorvel_model_covariance(const zorvel_model *model, const double lag[3]);

/* ---- Checks shared by every front end ---------------------------------- */

/* Cell counts >= 1 whose product fits an int; cell sizes finite and > 0. */
zorvel_status zorvel_check_grid(const int cells[3], const double spacing[3]);
/* |seed| <= 2147483562. */
zorvel_status zorvel_check_seed(long seed);
/* kind ZORVEL_KIND_*; mean finite; variance finite and >= 0; for the lognormal
 * kinds, |mean| + 10 standard deviations within the largest exponent of a
 * double (709.78 for ln, 308.25 for log10), so that the field cannot overflow. */
zorvel_status zorvel_check_statistics(double mean, double variance, int kind);
/* A mean head gradient whose components are finite and whose head over the
 * grid's extent, |J_d| * N_d * D_d, is a double. */
zorvel_status zorvel_check_gradient(const double gradient[3], const int cells[3], const double spacing[3]);
/* Every one of `count` values finite; the failure names `what` and the first
 * position that is not (a result that overflowed is refused, not used). */
zorvel_status zorvel_check_finite(const char *what, const double *values, size_t count);

/* ---- Options ----------------------------------------------------------- */

enum { ZORVEL_TRANSFORM_DEFAULT = 0, ZORVEL_TRANSFORM_REFERENCE = 1, ZORVEL_TRANSFORM_FFTW = 2 };
enum { ZORVEL_PADDING_EXACT = 0, ZORVEL_PADDING_COMPACT = 1 };
/* White-noise streams. DEFAULT (zorvel_options_init's): SPECTRAL in exact
 * padding, COUNTER in compact padding (which has no spectral form). */
enum { ZORVEL_NOISE_COUNTER = 0, ZORVEL_NOISE_DOCUMENTED = 1, ZORVEL_NOISE_SPECTRAL = 2, ZORVEL_NOISE_DEFAULT = 3 };
enum { ZORVEL_EFFORT_ESTIMATE = 0, ZORVEL_EFFORT_MEASURE = 1, ZORVEL_EFFORT_PATIENT = 2 };

/* Called now and then during long work with the fraction done (0 to 1);
 * a non-zero return stops the work with ZORVEL_ERR_INTERRUPTED. Called on the
 * thread that called the library. */
typedef int (*zorvel_progress_fn)(void *data, double fraction);

typedef struct zorvel_options {
    int transform;            /* ZORVEL_TRANSFORM_*; DEFAULT: FFTW when built in */
    int threads;              /* 0: the cores available to the process */
    int padding;              /* ZORVEL_PADDING_EXACT (default) or _COMPACT (the documented sizing) */
    double padding_tolerance; /* exact: covariance left between periodic images, fraction of the sill (0.01) */
    zorvel_progress_fn progress;
    void *progress_data;
    /* Exact padding: how the covariance is embedded in the periodic grid
     * (ZORVEL_EMBEDDING_AUTO, the default: the plan chooses; or _PERIODIC,
     * _CUTOFF / _INTRINSIC to allow that one alone; see zorvel_plan_embedding). */
    int embedding;
    /* Exact padding: 0 (default) refuses an embedding whose negative mass can
     * move the covariance by more than the tolerance of the sill; 1 accepts it,
     * the spectrum rescaled so that the variance is right. */
    int approximate;
    /* Exact padding: the most nodes the extended grid may have; past it the plan
     * is refused (ZORVEL_ERR_SIZE). 0 (default): 256 times the field's cells
     * (at least 2^24) and no more than the available memory holds. */
    double max_nodes;
    int noise;                /* ZORVEL_NOISE_DEFAULT, _SPECTRAL, _COUNTER or _DOCUMENTED: the stream of zorvel_noise_create_for */
    /* How hard FFTW's planner looks for the fastest transforms of the plan's
     * draws. ZORVEL_EFFORT_ESTIMATE (default): no timing runs; the same bits in
     * every process. _MEASURE and _PATIENT: algorithms timed on this machine
     * while the plan is made (seconds to minutes for large grids, patient the
     * longer), then kept as FFTW wisdom (see zorvel_wisdom_get) and reused by
     * later plans and processes. Their fields may differ from estimate's in the
     * last bits (about 1e-15 of the field's largest value: other algorithms);
     * they are still the same for any thread count, and the same in every
     * process that plans from the same wisdom; without the wisdom file a
     * process may time its way to other algorithms. */
    int effort;
} zorvel_options;

/* Embeddings of the covariance in the periodic extended grid. PERIODIC: the
 * model itself, the grid large enough that it dies out (below the tolerance)
 * between images; CUTOFF: the model kept on every lag of the domain and
 * continued beyond it to zero; INTRINSIC: the same for the power model, whose
 * increments are then exact (the field is 0 at the first cell); COMPACT: the
 * documented sizing. */
enum {
    ZORVEL_EMBEDDING_AUTO = 0,
    ZORVEL_EMBEDDING_PERIODIC = 1,
    ZORVEL_EMBEDDING_CUTOFF = 2,
    ZORVEL_EMBEDDING_INTRINSIC = 3,
    ZORVEL_EMBEDDING_COMPACT = 4
};

void zorvel_options_init(zorvel_options *options);
/* Overrides from ZORVEL_FFT (fftw|fourt), ZORVEL_THREADS (a count >= 1),
 * ZORVEL_PADDING (exact|compact), ZORVEL_EMBEDDING (auto|periodic|cutoff|intrinsic),
 * ZORVEL_NOISE (spectral|counter|documented) and ZORVEL_EFFORT (estimate|measure|patient);
 * an unset variable leaves its option; an unknown value is ZORVEL_ERR_INPUT and
 * leaves *options as it was. */
zorvel_status zorvel_options_from_environment(zorvel_options *options);

/* FFTW wisdom: the algorithms measured planning chose, kept in one file per
 * FFTW version and precision: $ZORVEL_WISDOM when set (a file path; "off": no
 * file), else $XDG_CACHE_HOME/zorvel/, else ~/.cache/zorvel/ (made with mode
 * 0700). It is read before the process's first measured planning and written
 * again (atomically, under a lock file) after plans that added to it; a file
 * that would not change is left alone. A missing, unreadable or foreign file is
 * ignored; an entry that is no regular file (a link, a FIFO) is neither read nor
 * replaced. The directory, the file and its lock file are used only when owned
 * by the effective user and not writable by group or others (as ssh treats its
 * files); otherwise the cache is off for the run (refused). Estimate planning
 * never uses it. */
typedef struct zorvel_wisdom {
    const char *file; /* the wisdom file; "" when off or built without FFTW; valid for the process */
    int read;         /* 1: its wisdom was read in by this process */
    int ignored;      /* 1: it was there but could not be read or is not wisdom of this FFTW */
    int saved;        /* 1: this process wrote new wisdom to it (a file that would not change is not rewritten) */
    int failed;       /* 1: this process could not write it (the plans are kept all the same) */
    int refused;      /* 1: the cache is off for this run: its directory or a file of it is another
                         user's or writable by group or others, or the lock file is a link */
    const char *reason; /* the first trouble met, one sentence naming the file ("" when none); valid
                           until this thread's next zorvel_wisdom_get */
} zorvel_wisdom;
/* The state of the wisdom file for this process. */
void zorvel_wisdom_get(zorvel_wisdom *wisdom);

/* ---- White noise ------------------------------------------------------- */

typedef struct zorvel_noise zorvel_noise;

/* The documented stream: a fresh stream of seed s gives the deviates generate()
 * gives for s in a fresh process. Each stream has its own spare deviate. */
zorvel_status zorvel_noise_create(long seed, zorvel_noise **noise);
/* The counter stream (Philox4x32-10 of Random123): every seed from 0 to
 * 2^64 - 1 its own stream. Its deviates are numbered by (realisation,
 * position), each computed on its own: a stream stands at realisation 0,
 * position 0 when made; a fill or a skip moves the position on within the
 * realisation; zorvel_plan_draw takes the positions of one field from where the
 * stream stands and then moves it to position 0 of the next realisation, so
 * realisation r of a plan's draws is the field of noise positions 0 to
 * zorvel_plan_noise_count(plan) - 1 of r, whatever the thread count. */
zorvel_status zorvel_noise_create_counter(uint64_t seed, zorvel_noise **noise);
/* The spectral stream: a realisation's complex white noise drawn on the
 * spectrum of a plan's extended grid, each mode keyed by the seed, the
 * realisation, its signed integer wave vector and the extended domain's
 * physical lengths, so that a field is one inverse transform and a mode's
 * value does not depend on threads, ranks, memory layout or resolution (plans
 * on one extended domain share it). Exact padding only. It has no sequence of
 * deviates: zorvel_noise_fill and _skip refuse it; zorvel_plan_noise gives the
 * real white noise of a realisation on a plan. A stream stands at realisation 0
 * when made; each draw moves it to the next. */
zorvel_status zorvel_noise_create_spectral(uint64_t seed, zorvel_noise **noise);
/* The stream options->noise selects (NULL: the defaults, the spectral stream;
 * ZORVEL_NOISE_DEFAULT: spectral in exact padding, counter in compact);
 * the documented stream takes seeds up to 2147483562 (s and -s are one stream). */
zorvel_status zorvel_noise_create_for(const zorvel_options *options, uint64_t seed, zorvel_noise **noise);
/* ZORVEL_NOISE_COUNTER, _DOCUMENTED or _SPECTRAL; -1 for NULL. */
int zorvel_noise_kind(const zorvel_noise *noise);
/* The next `count` deviates; continues the stream. */
zorvel_status zorvel_noise_fill(zorvel_noise *noise, double *values, size_t count);
/* The longest skip: 2^61 deviates, about the period of the uniform generator
 * behind the documented stream. */
#define ZORVEL_NOISE_SKIP_MAX ((unsigned long long)1 << 61)
/* The longest skip of the documented stream: 2^33 deviates, about a minute.
 * Its skip still steps the generators and the shuffle table through every
 * uniform it passes over, at about 1.5e8 deviates a second on one core (the
 * rate of zorvel_noise_skip over 2e9 deviates, three times, in a Release
 * build): 2^61 would take about 490 years. The counter stream has no limit
 * but ZORVEL_NOISE_SKIP_MAX. */
#define ZORVEL_NOISE_DOCUMENTED_SKIP_MAX ((unsigned long long)1 << 33)
/* Moves past the next `count` deviates (far cheaper than drawing them; for the
 * counter stream, free); a count above ZORVEL_NOISE_SKIP_MAX, or for the
 * documented stream above ZORVEL_NOISE_DOCUMENTED_SKIP_MAX, is refused
 * (ZORVEL_ERR_SIZE, the message gives the time it would take), nothing skipped. */
zorvel_status zorvel_noise_skip(zorvel_noise *noise, size_t count);
/* ZORVEL_OK when zorvel_noise_skip would take `count` (in any number of pieces)
 * on this stream; else its refusal, for a caller that skips piece by piece. */
zorvel_status zorvel_noise_check_skip(const zorvel_noise *noise, uint64_t count);
/* Counter and spectral streams: to (position 0 of) `realisation`, at once.
 * The documented stream has no realisations: ZORVEL_ERR_INPUT. */
zorvel_status zorvel_noise_seek(zorvel_noise *noise, uint64_t realisation);
/* A stream in the same state, continuing independently. */
zorvel_status zorvel_noise_clone(const zorvel_noise *noise, zorvel_noise **copy);
void zorvel_noise_destroy(zorvel_noise *noise);

/* ---- Plans ------------------------------------------------------------- */

typedef struct zorvel_plan zorvel_plan;

/* Sizes the extended grid, computes the covariance spectrum and plans the
 * transforms, once. options may be null (zorvel_options_init's values). */
zorvel_status zorvel_plan_create(const zorvel_model *model, const int cells[3], const double spacing[3],
                                 const zorvel_options *options, zorvel_plan **plan);
/* zorvel_plan_create with every extended size a multiple of levels[d] (each
 * at least 1, dividing the cells along d; exact padding), so that
 * zorvel_plan_coarsened takes any factor of them. */
zorvel_status zorvel_plan_create_levels(const zorvel_model *model, const int cells[3], const double spacing[3],
                                        const zorvel_options *options, const int levels[3], zorvel_plan **plan);
/* The plan of the same model on the grid of cells factor[d] times larger along
 * each axis (NX / factor[0] cells of factor[0] DX, ...), on the same extended
 * physical domain and with the same embedding and options: drawn from the
 * spectral stream with one seed and realisation, the coarse field has the fine
 * field's deviate at every wave vector it holds, each scaled by its own grid's
 * spectrum and turned to its own cells' centres, so that each level has
 * exactly its own grid's covariance and the coarse field is the fine
 * realisation's large-scale part (multilevel Monte Carlo). ZORVEL_ERR_INPUT,
 * naming the axis, unless the factor divides both the cells and the extended
 * nodes along it (zorvel_plan_create_levels sees to the latter). options:
 * NULL for the fine plan's progress callback and threads, else the coarse
 * plan's (its other options are the fine plan's, whose embedding it shares). */
zorvel_status zorvel_plan_coarsened(const zorvel_plan *plan, const int factor[3], const zorvel_options *options,
                                    zorvel_plan **coarse);
void zorvel_plan_destroy(zorvel_plan *plan);
/* The extended (periodic) grid's dimensions. */
void zorvel_plan_extended(const zorvel_plan *plan, int n[3]);
/* NX*NY*NZ. */
size_t zorvel_plan_cells(const zorvel_plan *plan);
/* The white-noise values one field takes: NX*NY*NZ in compact padding, every
 * node of the extended grid in exact padding (the field's cells first, in field
 * order, then the other nodes of the extended grid, x fastest, z slowest). An intrinsic
 * embedding takes three values more, after those: the random plane. */
size_t zorvel_plan_noise_count(const zorvel_plan *plan);
/* The options the plan runs with (threads resolved to a count). */
void zorvel_plan_options(const zorvel_plan *plan, zorvel_options *options);
/* Exact padding: the negative mass left in the embedded covariance's spectrum,
 * as a fraction of its total (0 when the embedding is non-negative definite);
 * compact padding: 0. An exact plan grows its extended grid while this is
 * above 1 % of the tolerance, up to twice the nodes of the first size. */
double zorvel_plan_negative_mass(const zorvel_plan *plan);

/* What a plan's embedding is and how far its covariance may be from the model's. */
typedef struct zorvel_embedding {
    int method;           /* ZORVEL_EMBEDDING_PERIODIC, _CUTOFF, _INTRINSIC or _COMPACT */
    int extended[3];      /* the extended grid */
    double negative_mass; /* as zorvel_plan_negative_mass */
    double error_bound;   /* the most the field's covariance (or, intrinsic, the increments'
                             semivariogram) may differ from the model's on a lag of the
                             domain, in the model's units; compact padding: not bounded (-1) */
    double shape;         /* cutoff: the exponent a of the continuation; intrinsic: its radius R
                             in diameters of the domain; otherwise 0 */
    int grown;            /* periodic: 1 when the grid grew against negative mass */
    int approximate;      /* 1 when negative mass was set to zero and the spectrum rescaled */
    double max_nodes;     /* the budget the plan was held to (0 in compact padding) */
} zorvel_embedding;
zorvel_status zorvel_plan_embedding(const zorvel_plan *plan, zorvel_embedding *embedding);
/* "periodic", "cutoff", "intrinsic", "compact" (or "unknown"). */
const char *zorvel_embedding_name(int method);

/* A standard Gaussian field (zero mean, the model's covariance) from
 * zorvel_plan_noise_count(plan) noise values. field (NX*NY*NZ values) may be
 * the noise array itself. */
zorvel_status zorvel_plan_convolve(zorvel_plan *plan, const double *noise, double *field);
/* The same with the next noise values of the stream. */
zorvel_status zorvel_plan_draw(zorvel_plan *plan, zorvel_noise *noise, double *field);
/* The zorvel_plan_noise_count(plan) noise values of the stream's next
 * realisation on this plan, in zorvel_plan_convolve's order, without moving
 * the stream: zorvel_plan_convolve of them gives zorvel_plan_draw's field
 * (the spectral stream: to rounding, about 1e-15 of its largest value). */
zorvel_status zorvel_plan_noise(const zorvel_plan *plan, const zorvel_noise *noise, double *values);
/* The spectral stream's next realisation on this plan as its filtered half
 * spectrum, for sampling the realisation anywhere: with n the extended grid
 * and h = n[0]/2 + 1, h*n[1]*n[2] complex values X as (re, im) pairs, mode
 * (u, b, c) at pair u + h*(b + n[1]*c), its signed wave vector
 * m = (u, b or b - n[1] above n[1]/2, c likewise) and wave number
 * k_d = 2 pi m_d / (n_d D_d). The field at cell (a, b, c) is the sum over the
 * full spectrum of X(m) exp(+2 pi i sum_d m_d a_d / n_d), X(-m) = conj X(m);
 * cell (a, b, c) is centred at x_d = (a_d + 1/2) D_d from the grid's corner,
 * so the realisation at a point x is that sum with a_d = x_d / D_d - 1/2 (the
 * Nyquist components of even axes, their own negatives, contribute
 * Re X cos(pi (x_d / D_d - 1/2)) there). The stream does not move. Exact
 * padding and the spectral stream only; the intrinsic embedding is refused
 * (its random plane is no part of the spectrum). */
zorvel_status zorvel_plan_spectrum(zorvel_plan *plan, const zorvel_noise *noise, double *half);
/* zorvel_plan_draw, then zorvel_field_transform(field, field, count, mean,
 * variance, kind, the plan's threads) with the same bits, done as the field is
 * taken out of the transforms: one pass over it instead of several. */
zorvel_status zorvel_plan_draw_kind(zorvel_plan *plan, zorvel_noise *noise, double mean, double variance,
                                    int kind, double *field);
/* zorvel_plan_draw_kind into a new array of NX*NY*NZ values, *field, which the
 * caller releases with free(). With the spectral stream on the FFTW transform
 * the array is the plan's own work array, the field packed within it and the
 * rest released: a field costs the work array's memory and no copy, and the
 * plan makes a new work array at its next use. *field is untouched on failure. */
zorvel_status zorvel_plan_draw_new(zorvel_plan *plan, zorvel_noise *noise, double mean, double variance, int kind,
                                   double **field);

/* ---- From the normal field to permeability ----------------------------- */

enum { ZORVEL_KIND_NORMAL = 0, ZORVEL_KIND_LOGNORMAL = 1, ZORVEL_KIND_LOG10NORMAL = 2 };

/* out = mean + sqrt(variance) * in, then exp (LOGNORMAL) or 10^ (LOG10NORMAL);
 * the documented arithmetic. in and out may be the same array. threads 0: all cores. */
zorvel_status zorvel_field_transform(const double *in, double *out, size_t count, double mean,
                                     double variance, int kind, int threads);


/* ---- First-order steady Darcy flow and the spectral derivative ---------- */

/* The field is one period of a periodic medium (the grid itself, no padding).
 * Y = ln K, Y' = Y - mean(Y), K_G = exp(mean(Y)), J the mean head gradient,
 * J = -<grad h> (the mean flux K_G J points along J); wave numbers
 * k = 2 pi m / (N D) with m folded to -N/2 .. N/2 - 1; the zero mode carries
 * nothing. With the transform Y^(k) = sum Y exp(-i k.x) (so that d/dx is i k):
 *   h' = F^-1[ -i (k.J) / |k|^2 Y'^ ],        h = -J.x + h'
 *   q' = F^-1[ K_G (J - k (k.J) / |k|^2) Y'^ ], q = K_G J + q'
 * the first-order solution of q = -K grad h, div q = 0. x = (i DX, j DY, k DZ)
 * is the position of cell (i, j, k) from cell (0, 0, 0), where h = h'. On an
 * even axis the Nyquist mode stands for both m = -N/2 and +N/2: the terms odd in
 * its wave number cancel, so the fields are real (a field that alternates cell
 * by cell along z has h' = 0, and q' = K_G Y' J in x and y, 0 in z).
 * Each output holds NX*NY*NZ values; any may be null (not computed), no two the
 * same array; an output may be lnk itself. A homogeneous field gives exactly
 * h' = 0 and q' = 0. threads 0: all cores; the result does not depend on it.
 * Refused: a bad grid, a missing field, a non-finite value or gradient
 * component, a gradient whose head overflows (zorvel_check_gradient), and
 * velocities when exp(mean ln K) overflows; a result that overflows anyway
 * is reported as a failure. */
typedef struct zorvel_darcy_fields {
    double *head_perturbation;
    double *head;
    double *velocity_perturbation[3];
    double *velocity[3];
} zorvel_darcy_fields;

zorvel_status zorvel_darcy(const double *lnk, const int cells[3], const double spacing[3],
                           const double gradient[3], int threads, const zorvel_darcy_fields *out);

/* The derivative of a periodic field (one period, as above) along the unit
 * vector of `direction` (finite, not zero), in units of the field per unit
 * length: F^-1[ i (k.u) S^ ] with the same wave numbers, the zero mode and the
 * Nyquist mode of an even axis set to zero. `derivative` (NX*NY*NZ values) may
 * be `field` itself. A constant field gives exactly zero. */
zorvel_status zorvel_derivative(const double *field, const int cells[3], const double spacing[3],
                                const double direction[3], int threads, double *derivative);

/* ---- Field files ------------------------------------------------------- */

/* Every writer writes to a temporary file in the destination's directory
 * (".NAME.*.part"), flushes it to the disk and renames it into place only when
 * it is complete: a failed or interrupted write leaves no file under the
 * destination's name that was not completely written (a file that was there
 * keeps its contents). An existing destination that is a character device or
 * a pipe (/dev/null) is written in place; a directory is refused. On failure
 * zorvel_last_error() names the file and the system's reason. */

/* VTK XML ImageData (.vti): the grid's origin and spacing, `count` cell arrays
 * named names[i] holding arrays[i] (NX*NY*NZ doubles each), raw binary
 * appended data, little-endian. Written to a temporary name and renamed into
 * place when complete. */
zorvel_status zorvel_write_vti(const char *path, const int cells[3], const double spacing[3],
                               const double origin[3], int count, const char *const *names,
                               const double *const *arrays);
/* NumPy .npy, float64 little-endian, shape (NZ, NY, NX), C order. */
zorvel_status zorvel_write_npy(const char *path, const int cells[3], const double *values);

/* Text, one value per line. FIXED: the documented "%15.10f" lines of
 * writefile, same bytes; refused as zorvel_check_fixed_text refuses. FULL:
 * "%.17g" lines, which read back (strtod, "%lf") to the same doubles. */
enum { ZORVEL_TEXT_FIXED = 0, ZORVEL_TEXT_FULL = 1 };
zorvel_status zorvel_write_text(const char *path, const double *values, size_t count, int text);
/* ZORVEL_ERR_INPUT when the field's largest finite magnitude is non-zero and
 * below 1e-5: ten decimals would keep fewer than 6 significant digits of it
 * (a field of K in m^2, about 1e-12, would be written as zeros). */
zorvel_status zorvel_check_fixed_text(const double *values, size_t count);
/* The documented binary field file: raw float64 in the machine's byte order
 * (little-endian on x86-64), no header; the same bytes as writefile_bin. */
zorvel_status zorvel_write_binary(const char *path, const double *values, size_t count);
/* Removes the temporary files of the writes in progress in this process, for a
 * signal handler that then ends the process: async-signal-safe. */
void zorvel_discard_unfinished_files(void);

/* ---- Conditioning on measured values ----------------------------------- */

/* Simple kriging with the plan's own covariance (the covariance its fields
 * have on the periodic extended grid, zero mean), and realisations conditioned
 * by kriging of the residual: z_c = z + k(d - z at the data), which honours
 * every datum to rounding.
 *
 * Data: points[3*i], points[3*i+1], points[3*i+2] are x, y, z of datum i in
 * the units of the spacing, measured from the corner of cell (0, 0, 0): cell
 * (i, j, k) covers [i*DX, (i+1)*DX) x [j*DY, (j+1)*DY) x [k*DZ, (k+1)*DZ), and
 * a datum belongs to the cell that holds it (the cell whose centre is nearest).
 * Points outside [0, NX*DX) x [0, NY*DY) x [0, NZ*DZ), or not finite, are
 * refused, naming the datum. Kriging takes values of the plan's field (zero
 * mean, the model's covariance). Conditioning is linear in the residual
 * d - z(data), so it takes the field and the values in any units m + s * field
 * alike (ln K or log10 K with the statistics of zorvel_field_transform, before
 * the exponential). Data in one cell are merged into their mean (see
 * zorvel_conditioning_merged); values that are not finite are refused.
 *
 * Two roads solve the kriging system. The dense one factors the covariance
 * between the data cells once (Cholesky: time grows as the cube of the number
 * n of data cells, memory as its square); each solve is then exact to
 * rounding. The iterative one never factors it: conjugate gradients,
 * preconditioned by each datum's nearest neighbours, with products by the
 * covariance done by its stored lower triangle while that takes at most 1 GB
 * and costs less than a convolution (n^2 against N log2 N), else as one
 * convolution on the extended grid (O(N log N), exact for the plan's
 * covariance; memory O(N + n)); ZORVEL_SOLVER_CONVOLUTION is the iterative
 * road with every product by convolution. ZORVEL_SOLVER_AUTO takes the dense
 * road while its factorisation is cheap (n^3 / 3 at most 3e9 flops: n up to
 * about 2 000) and the iterative one beyond.
 * Either way the weights are refined until no datum's residual exceeds
 * `tolerance` times the field's standard deviation, so both give the same
 * field to that tolerance. Each kriging or conditioned realisation then costs
 * its solve and one convolution. A conditioning uses the plan's work array:
 * the plan must outlive it, and neither is used while the other runs. A data
 * set whose covariance is singular, or nearly (data too close together for
 * the covariance), is refused.
 *
 * Ordinary kriging estimates an unknown constant mean beside the weights (the
 * Lagrange system; it needs at least one datum). Measurement variances (one
 * per datum, in the values' units squared, >= 0) are added to the diagonal of
 * the data's covariance: noisy data are smoothed instead of honoured. Data
 * merged into one cell then take their inverse-variance weighted mean (the
 * exact data alone when some are exact). */
typedef struct zorvel_conditioning zorvel_conditioning;

enum { ZORVEL_KRIGING_SIMPLE = 0, ZORVEL_KRIGING_ORDINARY = 1 };
enum { ZORVEL_SOLVER_AUTO = 0, ZORVEL_SOLVER_DENSE = 1, ZORVEL_SOLVER_ITERATIVE = 2, ZORVEL_SOLVER_CONVOLUTION = 3 };

typedef struct zorvel_conditioning_options {
    int method;                         /* ZORVEL_KRIGING_* (SIMPLE) */
    int solver;                         /* ZORVEL_SOLVER_* (AUTO) */
    const double *measurement_variance; /* null (exact data) or one per datum; read during create only */
    double tolerance;                   /* largest residual at a datum, fraction of the standard deviation (1e-8) */
    int neighbours;                     /* iterative road: neighbours per datum in the preconditioner, 0..200, or
                                           -1 (the default): 96 up to 30 000 data cells, 150 beyond; 48
                                           with products by the stored covariance */
    int max_iterations;                 /* iterative road: limit per solve, 0 for the default (2000) */
    int training_solves;                /* iterative road: set-up solves whose conjugate directions every later
                                           solve starts from and is deflated by, 0..100, -1 for the default (0) */
} zorvel_conditioning_options;

void zorvel_conditioning_options_init(zorvel_conditioning_options *options);

/* With the default options (zorvel_conditioning_options_init's values). */
zorvel_status zorvel_conditioning_create(zorvel_plan *plan, const double *points, size_t count,
                                         zorvel_conditioning **conditioning);
/* options may be null (the defaults). */
zorvel_status zorvel_conditioning_create_with(zorvel_plan *plan, const double *points, size_t count,
                                              const zorvel_conditioning_options *options,
                                              zorvel_conditioning **conditioning);
void zorvel_conditioning_destroy(zorvel_conditioning *conditioning);
/* The number of data, and of distinct cells holding them. */
size_t zorvel_conditioning_count(const zorvel_conditioning *conditioning);
size_t zorvel_conditioning_cells(const zorvel_conditioning *conditioning);
/* The data that share their cell with an earlier datum and were merged into
 * its mean: a warning, not a failure. */
size_t zorvel_conditioning_merged(const zorvel_conditioning *conditioning);
/* The kriged field (the conditional mean) of `count` values, NX*NY*NZ cells. */
zorvel_status zorvel_conditioning_krige(zorvel_conditioning *conditioning, const double *values,
                                        double *kriged);
/* field (a realisation of the plan) conditioned on the values; conditioned
 * may be the field array itself. */
zorvel_status zorvel_conditioning_apply(zorvel_conditioning *conditioning, const double *values,
                                        const double *field, double *conditioned);
/* `count` realisations drawn one after the other from the noise stream (as
 * zorvel_plan_draw would draw them), each conditioned on the values, into
 * fields (count * NX*NY*NZ values, realisation r at r * NX*NY*NZ): one set-up,
 * then per realisation one draw and one solve. */
zorvel_status zorvel_conditioning_draw(zorvel_conditioning *conditioning, const double *values,
                                       zorvel_noise *noise, size_t count, double *fields);
/* ZORVEL_SOLVER_DENSE or ZORVEL_SOLVER_ITERATIVE (whichever way its products are made): the road taken. */
int zorvel_conditioning_solver(const zorvel_conditioning *conditioning);
/* Iterations of the last kriging, realisation(s) or variance (0 on the dense road). */
int zorvel_conditioning_iterations(const zorvel_conditioning *conditioning);
/* The kriging variance (of the plan's field given the data, in its units
 * squared) at `count` points (as the data's points), exactly: one convolution
 * and one solve per point. */
zorvel_status zorvel_conditioning_variance_at(zorvel_conditioning *conditioning, const double *points,
                                              size_t count, double *variance);
/* The kriging variance on every cell. On the dense road exact (one
 * convolution per data cell), *exact = 1, noise unused. On the iterative road
 * estimated from `realisations` (>= 2) conditioned realisations drawn from
 * noise: the mean square of z - k(z at the data), unbiased, with relative
 * standard error sqrt(2 / realisations); *exact = 0. */
zorvel_status zorvel_conditioning_variance_field(zorvel_conditioning *conditioning, zorvel_noise *noise,
                                                 size_t realisations, double *variance, int *exact);

#ifdef __cplusplus
}
#endif

#endif
