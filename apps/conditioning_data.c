/* zorvel --condition FILE: the data file, and the conditioning of the
 * generated field through the zorvel_ interface. */
#define _POSIX_C_SOURCE 200809L /* getline */

#include "conditioning_data.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zorvel/zorvel.h>

struct conditioning_data {
    const char *path;
    double *points, *values, *variances; /* variances: null until a line gives one */
    size_t count, capacity;
    int method, solver;
};

static void complain(const char *path, const char *format, const char *detail, long line)
{
    fflush(stdout);
    fprintf(stderr, "zorvel: %s", path);
    if (line > 0)
        fprintf(stderr, ", line %ld", line);
    fputs(": ", stderr);
    fprintf(stderr, format, detail);
    fputc('\n', stderr);
}

static int add_datum(conditioning_data *d, const double item[5], int has_variance)
{
    if (has_variance && !d->variances) {
        d->variances = calloc(d->capacity ? d->capacity : 1, sizeof(double));
        if (!d->variances)
            return 0;
    }
    if (d->count == d->capacity) {
        const size_t capacity = d->capacity ? 2 * d->capacity : 256;
        double *points = realloc(d->points, 3 * capacity * sizeof(double));
        if (!points)
            return 0;
        d->points = points;
        double *values = realloc(d->values, capacity * sizeof(double));
        if (!values)
            return 0;
        d->values = values;
        if (d->variances) {
            double *variances = realloc(d->variances, capacity * sizeof(double));
            if (!variances)
                return 0;
            memset(variances + d->capacity, 0, (capacity - d->capacity) * sizeof(double));
            d->variances = variances;
        }
        d->capacity = capacity;
    }
    memcpy(d->points + 3 * d->count, item, 3 * sizeof(double));
    if (d->variances)
        d->variances[d->count] = has_variance ? item[4] : 0.0;
    d->values[d->count++] = item[3];
    return 1;
}

/* Four or five numbers and nothing else on each line that is not blank or a comment;
 * lines of any length, so that no part of a comment is ever read as a datum. */
static int read_data(const char *path, conditioning_data *d)
{
    FILE *fp = fopen(path, "r");
    if (!fp) {
        complain(path, "cannot be read: %s", strerror(errno), 0);
        return 0;
    }
    char *line = NULL;
    size_t size = 0;
    long number = 0;
    int ok = 1;
    ssize_t length;
    while (ok && (length = getline(&line, &size, fp)) >= 0) {
        ++number;
        if (strlen(line) != (size_t)length) {
            complain(path, "%s", "holds a NUL byte", number);
            ok = 0;
            break;
        }
        const char *p = line + strspn(line, " \t\r\n");
        if (*p == '\0' || *p == '#')
            continue;
        double item[5] = {0, 0, 0, 0, 0};
        char *end = NULL;
        int read = 0;
        for (; read < 5; ++read) {
            item[read] = strtod(p, &end);
            if (end == p)
                break;
            p = end;
        }
        if (read < 4 || p[strspn(p, " \t\r\n")] != '\0')
            ok = 0;
        if (!ok)
            complain(path, "%s", "expected four numbers (x y z value) or five (x y z value variance)", number);
        else if (!add_datum(d, item, read == 5)) {
            complain(path, "%s", "no memory for the data", number);
            ok = 0;
        }
    }
    if (ok && ferror(fp)) {
        complain(path, "cannot be read: %s", strerror(errno), number);
        ok = 0;
    }
    free(line);
    fclose(fp);
    return ok;
}

conditioning_data *read_conditioning_data(const char *path)
{
    conditioning_data *d = calloc(1, sizeof *d);
    if (!d) {
        complain(path, "%s", "no memory for the data", 0);
        return NULL;
    }
    d->path = path;
    if (!read_data(path, d)) {
        release_conditioning_data(d);
        return NULL;
    }
    return d;
}

void release_conditioning_data(conditioning_data *d)
{
    if (!d)
        return;
    free(d->points);
    free(d->values);
    free(d->variances);
    free(d);
}

void set_conditioning_kriging(conditioning_data *d, int method, int solver)
{
    d->method = method;
    d->solver = solver;
}

/* The cell holding a coordinate along one axis (the library has placed every
 * datum inside the grid before this is asked). */
static size_t cell_along(double x, int cells, double size)
{
    const double index = floor(x / size);
    return index >= cells ? (size_t)cells - 1 : (size_t)index;
}

/* The largest distance between a datum and the conditioned field in its cell:
 * rounding for exact data in cells of their own, more where data share a cell
 * or carry a measurement variance. */
static double largest_misfit(const conditioning_data *d, const int cells[3], const double spacing[3],
                             const double *field)
{
    double largest = 0.0;
    for (size_t i = 0; i < d->count; ++i) {
        const double *p = d->points + 3 * i;
        const size_t index = cell_along(p[0], cells[0], spacing[0]) +
                             (size_t)cells[0] * (cell_along(p[1], cells[1], spacing[1]) +
                                                 (size_t)cells[1] * cell_along(p[2], cells[2], spacing[2]));
        const double misfit = fabs(field[index] - d->values[i]);
        if (misfit > largest)
            largest = misfit;
    }
    return largest;
}

static const char *const method_names[] = {"simple", "ordinary"};          /* ZORVEL_KRIGING_* */
static const char *const solver_names[] = {"auto", "dense", "iterative", "convolution"}; /* ZORVEL_SOLVER_* */

/* One line of the run's log: what the field was conditioned on, and how. */
static void log_conditioning(const conditioning_data *d, const zorvel_conditioning *conditioning,
                             const int cells[3], const double spacing[3], const double *field)
{
    const int road = zorvel_conditioning_solver(conditioning);
    printf("conditioned on %zu data (%zu cells) of %s: %s kriging, %s road (--solver %s", d->count,
           zorvel_conditioning_cells(conditioning), d->path, method_names[d->method != 0],
           road == ZORVEL_SOLVER_DENSE ? "dense" : "iterative",
           d->solver >= 0 && d->solver <= 3 ? solver_names[d->solver] : "auto");
    if (road != ZORVEL_SOLVER_DENSE)
        printf(", %d iterations", zorvel_conditioning_iterations(conditioning));
    printf("); largest |field - datum| at the data %.3g\n", largest_misfit(d, cells, spacing, field));
    fflush(stdout);
}

int condition_generated_field(const conditioning_data *d, zorvel_plan *plan, double variance, const int cells[3],
                              const double spacing[3], double *field)
{
    zorvel_conditioning *conditioning = NULL;
    zorvel_conditioning_options options;
    zorvel_conditioning_options_init(&options);
    options.method = d->method;
    options.solver = d->solver;
    /* The library takes variances in the units of the structures' field. */
    double *scaled = NULL;
    if (d->variances) {
        scaled = malloc((d->count ? d->count : 1) * sizeof(double));
        if (!scaled) {
            complain(d->path, "%s", "no memory for the measurement variances", 0);
            return 0;
        }
        /* A refused variance reaches the library as written, so that its message quotes it. */
        for (size_t i = 0; i < d->count; ++i) {
            const double v = d->variances[i];
            scaled[i] = isfinite(v) && v >= 0.0 && variance > 0.0 ? v / variance : v;
        }
    }
    options.measurement_variance = scaled;
    const int ok = zorvel_conditioning_create_with(plan, d->points, d->count, &options, &conditioning) == ZORVEL_OK &&
                   zorvel_conditioning_apply(conditioning, d->values, field, field) == ZORVEL_OK;
    free(scaled);
    if (!ok)
        complain(d->path, "%s", zorvel_last_error(), 0);
    if (ok)
        log_conditioning(d, conditioning, cells, spacing, field);
    if (ok && zorvel_conditioning_merged(conditioning) > 0) {
        char detail[64];
        snprintf(detail, sizeof detail, "%zu", zorvel_conditioning_merged(conditioning));
        complain(d->path, "warning: %s data share a cell with an earlier datum; each cell takes the mean", detail, 0);
    }
    zorvel_conditioning_destroy(conditioning);
    return ok;
}
