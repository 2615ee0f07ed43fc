/* Generation through the zorvel_ interface (plan made and drawn), the
 * documented flow (FFTPressure) and the documented derivative (derivReal),
 * from several threads at once: every thread gets the bits a lone call gets.
 * CI also runs it under ThreadSanitizer (ZORVEL_TSAN), which reports any data
 * race, for instance two threads inside FFTW's planner at once.
 *
 * The documented routines print their progress and write diagnostic files in
 * the working directory: standard output is discarded, and the test runs in a
 * directory of its own. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zorvel/geostat.h>
#include <zorvel/pressure.h>
#include <zorvel/zorvel.h>

enum { kThreads = 4, kRounds = 2, NX = 20, NY = 12, NZ = 6, kCells = NX * NY * NZ };

static const int kGridCells[3] = {NX, NY, NZ};
static const double kSpacing[3] = {1.0, 1.5, 2.0};

typedef struct {
    double field[kCells];       /* drawn from the model */
    double pressure[kCells];    /* FFTPressure's pressure perturbation */
    double velocity_x[kCells];  /* ... and its x velocity */
    double derivative[kCells];  /* derivReal along (1, 2, 0) */
} Results;

typedef struct {
    const zorvel_model *model; /* shared: a model is immutable */
    Results results;
    int failed;
} Work;

static int fail_with(Work *work, const char *what) {
    fprintf(stderr, "%s failed: %s\n", what, zorvel_last_error());
    work->failed = 1;
    return 0;
}

static int draw_field(Work *work) {
    zorvel_options options;
    zorvel_plan *plan = NULL;
    zorvel_noise *noise = NULL;
    int ok;
    zorvel_options_init(&options);
    options.threads = 2; /* each plan splits its own work too */
    options.padding = ZORVEL_PADDING_COMPACT;
    if (zorvel_plan_create(work->model, kGridCells, kSpacing, &options, &plan) != ZORVEL_OK)
        return fail_with(work, "zorvel_plan_create");
    ok = zorvel_noise_create(2024, &noise) == ZORVEL_OK &&
         zorvel_plan_draw(plan, noise, work->results.field) == ZORVEL_OK;
    zorvel_noise_destroy(noise);
    zorvel_plan_destroy(plan);
    return ok ? 1 : fail_with(work, "zorvel_plan_draw");
}

static void take_vector(realization_mod *record, double *into) {
    if (record->vector != NULL && record->n == kCells) memcpy(into, record->vector, sizeof(double) * kCells);
    free(record->vector);
}

static int flow_and_derivative(Work *work) {
    grid_mod grid = {NX, NY, NZ, 1.0, 1.5, 2.0, 0.0, 0.0, 0.0};
    realization_mod lnk = {kCells, 1, work->results.field};
    realization_mod p = {0, 0, NULL}, vx = {0, 0, NULL}, vy = {0, 0, NULL}, vz = {0, 0, NULL};
    realization_mod dz = {0, 0, NULL};
    double mean[1] = {0.0}, variance[1] = {1.0};
    statistic_mod stat = {1, 1, mean, 1, variance};
    pressure_mod gradient = {1.0, 0.5, 0.0};
    int n[3] = {2 * NX, 2 * NY, 2 * NZ};
    /* The derivative prepares this thread's own structure arrays in place. */
    int type[1] = {1};
    double alpha[1] = {1.0}, weight[1] = {1.0}, scf[3] = {4.0, 3.0, 2.0};
    double ap[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    vario_mod vario = {1, type, alpha, ap, scf, weight};
    double direction[3] = {1.0, 2.0, 0.0};

    FFTPressure(n, grid, &lnk, stat, gradient, &p, &vx, &vy, &vz, 0);
    if (p.n != kCells || vx.n != kCells) work->failed = 1;
    take_vector(&p, work->results.pressure);
    take_vector(&vx, work->results.velocity_x);
    free(vy.vector);
    free(vz.vector);
    derivReal(&lnk, &dz, direction, &grid, vario);
    if (dz.n != kCells) work->failed = 1;
    take_vector(&dz, work->results.derivative);
    return !work->failed;
}

static void *run(void *argument) {
    Work *work = argument;
    for (int round = 0; round < kRounds && !work->failed; ++round)
        if (draw_field(work)) flow_and_derivative(work);
    return NULL;
}

int main(void) {
    const zorvel_structure structures[2] = {
        {0.7, ZORVEL_MODEL_EXPONENTIAL, 1.0, {6.0, 3.0, 2.0}, {1.0, 1.0, 0.0}, {-1.0, 1.0, 0.0}},
        {0.3, ZORVEL_MODEL_GAUSSIAN, 1.0, {4.0, 4.0, 3.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},
    };
    zorvel_model *model = NULL;
    static Work lone, works[kThreads];
    pthread_t threads[kThreads];
    int failures = 0;

    if (freopen("/dev/null", "w", stdout) == NULL) return 2;
    if (zorvel_model_create(structures, 2, &model) != ZORVEL_OK) {
        fprintf(stderr, "zorvel_model_create: %s\n", zorvel_last_error());
        return 1;
    }
    lone.model = model;
    run(&lone);
    for (int t = 0; t < kThreads; ++t) {
        works[t].model = model;
        if (pthread_create(&threads[t], NULL, run, &works[t]) != 0) return 2;
    }
    for (int t = 0; t < kThreads; ++t) pthread_join(threads[t], NULL);
    zorvel_model_destroy(model);

    if (lone.failed) failures = 1;
    for (int t = 0; t < kThreads; ++t) {
        if (works[t].failed || memcmp(&works[t].results, &lone.results, sizeof lone.results) != 0) {
            fprintf(stderr, "thread %d: results differ from the lone run's\n", t);
            failures = 1;
        }
    }
    fprintf(stderr, "%d threads: %s\n", kThreads, failures ? "FAILED" : "same bits as a lone run");
    return failures;
}
