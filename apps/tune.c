/* zorvel tune SHAPE: makes the plan a later run of that grid uses, with
 * measured FFTW planning, so that its wisdom is in the wisdom file before the
 * runs: they then plan at once, with the same algorithms (and bits). */
#include "tune.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <zorvel/zorvel.h>

#include "command_line.h"
#include "driver_messages.h"
#include "run_record.h"

static void print_tune_help(FILE *out)
{
    fputs("usage: zorvel tune SHAPE [--effort measure|patient] [--threads N] [--padding MODE]\n"
          "                  [--length L]\n"
          "\n"
          "Plans the transforms of the field of SHAPE cells (NXxNYxNZ, or N for N x N x N)\n"
          "with measured FFTW planning and keeps what it learns in the wisdom file\n"
          "(ZORVEL_WISDOM, a file or off; else $XDG_CACHE_HOME/zorvel/, else\n"
          "~/.cache/zorvel/). Runs with --effort measure (or patient) of the same grid\n"
          "then plan at once and give the same files as each other.\n"
          "\n"
          "  --effort EFFORT  measure (the default) or patient (longer, sometimes faster)\n"
          "  --threads N      threads of the measurement (the plans are the same for any N)\n"
          "  --padding MODE   the runs' padding: compact (the default) or exact\n"
          "  --length L       the practical length, in cells, of the runs' covariance (an\n"
          "                   exponential, the same along every axis): the extended grid,\n"
          "                   and so the transforms, grow with it; default the longest side / 8\n"
          "\n"
          "It prints the extended grid it planned: a run plans the same transforms when its\n"
          "extended grid (the run's verbose output) is the same. It exits with 1, saying\n"
          "why, when no wisdom could be kept (the file off, not written, or refused: the\n"
          "cache's directory and files must be the user's own and not writable by others).\n",
          out);
}

static int tune_usage(const char *message, const char *item)
{
    report(message, item);
    fputs("zorvel tune --help describes its options.\n", stderr);
    return 0;
}

/* "64x64x32", "64,64,32" or "64": one or three cell counts from 1, and nothing after. */
static int parse_shape(const char *text, int cells[3])
{
    int count = 0;
    const char *at = text;
    for (;;) {
        char *end = NULL;
        errno = 0;
        const long n = *at >= '0' && *at <= '9' ? strtol(at, &end, 10) : -1;
        if (n == 0)
            return tune_usage("tune: SHAPE's cell counts are from 1, not 0 as in '%s'", text);
        if (errno != 0 || end == NULL || n < 1 || n > 1000000000L)
            return tune_usage("tune: SHAPE is NXxNYxNZ or N, cell counts from 1, not '%s'", text);
        if (count == 3)
            return tune_usage("tune: SHAPE has three cell counts (NXxNYxNZ) or one (N), not more as in '%s'",
                              text);
        cells[count++] = (int)n;
        if (*end == '\0')
            break;
        if (*end != 'x' && *end != ',')
            return tune_usage("tune: SHAPE is NXxNYxNZ or N, cell counts from 1, not '%s'", text);
        at = end + 1;
    }
    if (count == 1)
        cells[1] = cells[2] = cells[0];
    else if (count != 3)
        return tune_usage("tune: SHAPE has three cell counts (NXxNYxNZ) or one (N), not '%s'", text);
    return 1;
}

static int parse_length(const char *text, double *length)
{
    char *end = NULL;
    errno = 0;
    const double value = strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(value > 0.0) || !isfinite(value))
        return tune_usage("tune: --length takes a positive number of cells, not '%s'", text);
    *length = value;
    return 1;
}

typedef struct {
    int cells[3];
    int effort, padding, threads;
    double length;
    int help;
} tune_request;

/* The value of an option given as "--name value" or "--name=value". */
static const char *option_value(const char *a, const char *name, int argc, char **argv, int *i)
{
    const size_t n = strlen(name);
    if (strncmp(a, name, n) != 0)
        return NULL;
    if (a[n] == '=')
        return a + n + 1;
    if (a[n] == '\0' && *i + 1 < argc)
        return argv[++*i];
    return a[n] == '\0' ? "" : NULL;
}

static int parse_tune(int argc, char **argv, tune_request *r)
{
    memset(r, 0, sizeof *r);
    r->effort = ZORVEL_EFFORT_MEASURE;
    r->padding = -1;
    r->threads = -1;
    int shapes = 0;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *value;
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            r->help = 1;
        } else if ((value = option_value(a, "--effort", argc, argv, &i)) != NULL) {
            if (!parse_effort(value, &r->effort))
                return 0;
            if (r->effort == ZORVEL_EFFORT_ESTIMATE)
                return tune_usage("tune: --effort takes measure or patient (estimate has nothing to keep), not '%s'",
                                  value);
        } else if ((value = option_value(a, "--threads", argc, argv, &i)) != NULL) {
            if (!parse_threads(value, &r->threads))
                return 0;
        } else if ((value = option_value(a, "--padding", argc, argv, &i)) != NULL) {
            if (!parse_padding(value, &r->padding))
                return 0;
        } else if ((value = option_value(a, "--length", argc, argv, &i)) != NULL) {
            if (!parse_length(value, &r->length))
                return 0;
        } else if (a[0] == '-') {
            return tune_usage("tune: unknown option '%s'", a);
        } else if (shapes++ == 0) {
            if (!parse_shape(a, r->cells))
                return 0;
        } else {
            return tune_usage("tune: one SHAPE only, not also '%s'", a);
        }
    }
    if (!r->help && shapes == 0)
        return tune_usage("%s", "tune: needs a SHAPE (NXxNYxNZ or N)");
    return 1;
}

static double seconds_now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* What became of the wisdom: 1 when the file holds the plans (saved now or
 * held already), else 0 with the reason on standard error. */
static int print_wisdom(void)
{
    zorvel_wisdom w;
    zorvel_wisdom_get(&w);
    if (w.file[0] == '\0') {
        report("%s", "tune: the wisdom file is off (ZORVEL_WISDOM=off, or no home directory): nothing kept");
        return 0;
    }
    if (w.refused || w.failed) {
        report("tune: no wisdom kept: %s", w.reason[0] != '\0' ? w.reason : "the wisdom file could not be written");
        return 0;
    }
    if (w.ignored)
        printf("wisdom: %s\n", w.reason);
    if (w.saved)
        printf("wisdom: saved to %s\n", w.file);
    else
        printf("wisdom: %s already held these plans\n", w.file);
    return 1;
}

void report_wisdom_trouble(void)
{
    zorvel_wisdom w;
    zorvel_wisdom_get(&w);
    if (w.refused)
        report("%s", w.reason);
    else if (w.ignored && w.failed)
        report("%s; the measured plans were not kept", w.reason);
    else if (w.ignored)
        report("%s", w.reason);
    else if (w.failed)
        report("%s", w.reason[0] != '\0' ? w.reason : "the wisdom file could not be written");
}

int run_tune(int argc, char **argv)
{
    tune_request r;
    if (!parse_tune(argc, argv, &r))
        return EXIT_USAGE;
    if (r.help) {
        print_tune_help(stdout);
        return EXIT_SUCCESS;
    }
    zorvel_options options;
    if (read_run_settings(r.padding, r.threads, -1, &options) != ZORVEL_OK) {
        report("%s", zorvel_last_error());
        return EXIT_USAGE;
    }
    options.effort = r.effort;
    const int longest = r.cells[0] > r.cells[1] ? (r.cells[0] > r.cells[2] ? r.cells[0] : r.cells[2])
                                                : (r.cells[1] > r.cells[2] ? r.cells[1] : r.cells[2]);
    const double length = r.length > 0.0 ? r.length : (longest / 8.0 > 1.0 ? longest / 8.0 : 1.0);
    const zorvel_structure structure = {1.0, ZORVEL_MODEL_EXPONENTIAL, 0.0, {length, length, length},
                                        {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
    const double spacing[3] = {1.0, 1.0, 1.0};
    zorvel_model *model = NULL;
    zorvel_plan *plan = NULL;
    const double start = seconds_now();
    if (zorvel_model_create(&structure, 1, &model) != ZORVEL_OK ||
        zorvel_plan_create(model, r.cells, spacing, &options, &plan) != ZORVEL_OK) {
        report("tune: %s", zorvel_last_error());
        zorvel_model_destroy(model);
        return EXIT_FAILURE;
    }
    const double seconds = seconds_now() - start;
    int n[3];
    zorvel_plan_extended(plan, n);
    zorvel_options used;
    zorvel_plan_options(plan, &used);
    printf("tuned %dx%dx%d (extended grid %dx%dx%d, %s padding, exponential length %g): %s planning on %d "
           "thread%s in %.2f s\n",
           r.cells[0], r.cells[1], r.cells[2], n[0], n[1], n[2],
           used.padding == ZORVEL_PADDING_EXACT ? "exact" : "compact", length,
           r.effort == ZORVEL_EFFORT_PATIENT ? "patient" : "measure", used.threads, used.threads == 1 ? "" : "s",
           seconds);
    int kept = 0;
    if (used.transform != ZORVEL_TRANSFORM_FFTW)
        report("%s", "tune: the transform is not FFTW (ZORVEL_FFT=fourt, or built without it): nothing kept");
    else
        kept = print_wisdom();
    zorvel_plan_destroy(plan);
    zorvel_model_destroy(model);
    return kept ? EXIT_SUCCESS : EXIT_FAILURE;
}
