/* zorvel-mpi -- the permeability field of the zorvel driver's parameter files,
 * generated across the ranks of an MPI run:
 *
 *     mpirun -np P zorvel-mpi RUNFILE COVFILE [--padding compact|exact]
 *                             [--noise documented|counter|spectral]
 *                             [--format ascii|ascii17|bin|npy|vti] [--timings]
 *                             [--timeout SECONDS]
 *
 * Each rank holds one slab of the extended grid; the white noise of every cell
 * is the deviate one process gives it (with the spectral noise each rank draws
 * the modes of its slab of the spectrum), and the files are those the one-process
 * driver writes for the same parameters, written by all ranks at once. It uses
 * the public interface only (zorvel.h, zorvel_mpi.h and the documented
 * parameter reader). */
#define _POSIX_C_SOURCE 200809L

#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <time.h>
#include <mpi.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <zorvel/zorvel.h>
#include <zorvel/zorvel_mpi.h>

#include "driver_messages.h"
#include "file_order.h"
#include "file_identity.h"
#include "output_formats.h"
#include "run_record.h"
#include "structures.h"

#ifndef ZORVEL_DRIVER_VERSION
#define ZORVEL_DRIVER_VERSION "unknown"
#endif

enum { EXIT_USAGE = 2 };

typedef struct {
    char *files[2];     /* the run file and the covariance file */
    int padding;        /* ZORVEL_PADDING_*, or -1: ZORVEL_PADDING's or compact */
    int noise;          /* ZORVEL_NOISE_*, or -1: ZORVEL_NOISE's or documented */
    file_format format; /* FORMAT_NONE: the run file's */
    int timings;
    double timeout;     /* seconds a rank waits for the others at a step; 0: no limit, -1: the default */
} arguments;

static int rank = 0;

/* The distributed writer's code of a format. */
static int mpi_format(file_format format)
{
    switch (format) {
    case FORMAT_ASCII: return ZORVEL_MPI_TEXT_FIXED;
    case FORMAT_ASCII17: return ZORVEL_MPI_TEXT_FULL;
    case FORMAT_BIN: return ZORVEL_MPI_BINARY;
    case FORMAT_NPY: return ZORVEL_MPI_NPY;
    case FORMAT_VTI: return ZORVEL_MPI_VTI;
    case FORMAT_NONE: break;
    }
    return -1;
}

static void print_synopsis(FILE *out)
{
    fputs("usage: mpirun -np P zorvel-mpi RUNFILE COVFILE [--padding compact|exact]\n"
          "                [--noise documented|counter|spectral] [--format ascii|ascii17|bin|npy|vti]\n"
          "                [--timings] [--timeout SECONDS]\n"
          "       zorvel-mpi --help | --version\n",
          out);
}

static void print_help(void)
{
    print_synopsis(stdout);
    fputs("\n"
          "Generates the permeability field of the zorvel driver's run and covariance files\n"
          "(run choice 0, noise source 0) across the ranks of an MPI run: the extended grid\n"
          "is cut into slabs along z, one per rank, and every cell takes the white-noise\n"
          "deviate that one process gives it. The files are those the one-process driver\n"
          "writes: the white noise (noise writing 0) as ascii17 text, every value the field\n"
          "takes (the other nodes too with exact padding), and the field in the run file's\n"
          "format (0 ascii, 1 bin; any other value: no field file) or --format's.\n"
          "\n"
          "--padding compact|exact  extended-grid sizing (default: ZORVEL_PADDING, else compact)\n"
          "--noise documented|counter|spectral  the white noise (default: ZORVEL_NOISE, else\n"
          "                         documented): counter, the counter stream: each rank computes\n"
          "                         its own nodes' deviates, seeds from 0 up; spectral (exact\n"
          "                         padding only), the noise drawn on the spectrum: each rank\n"
          "                         draws the modes of its slab and one inverse transform makes\n"
          "                         the field, seeds from 0 up; its noise file is the real white\n"
          "                         noise whose convolution is the field\n"
          "--format FORMAT          the field file: ascii (\"%15.10f\"), ascii17 (\"%.17g\"),\n"
          "                         bin (x fastest, little-endian float64, no header),\n"
          "                         npy (NumPy, shape (NZ, NY, NX)) or vti (VTK ImageData)\n"
          "--timings                seconds per stage and peak memory of every rank, on stderr\n"
          "--timeout SECONDS        end the run (every rank, status 1, no file left) when some\n"
          "                         rank has not reached a step within SECONDS, or a step of\n"
          "                         the run lasts longer (a rank stopped or gone); 0: no limit.\n"
          "                         Default: 600 s + 4 us per cell per rank + 0.2 us per byte\n"
          "                         of the files, far beyond a step's time on a working machine;\n"
          "                         the log states the limit\n"
          "ZORVEL_THREADS=N         threads per rank for the noise and the covariance (default 1)\n"
          "Every rank runs with rank 0's settings (its options and ZORVEL_ variables, threads\n"
          "aside): a rank whose own differ ends the run on every rank, naming the setting.\n"
          "Exit status 0 on success, 1 on any failure (on every rank), 2 for a usage error\n"
          "(on any rank).\n",
          stdout);
}

/* The value of "--option VALUE" or "--option=VALUE" at argv[*i], or NULL. */
static const char *option_value(int argc, char **argv, int *i, const char *option)
{
    const size_t length = strlen(option);
    if (strncmp(argv[*i], option, length) != 0)
        return NULL;
    if (argv[*i][length] == '=')
        return argv[*i] + length + 1;
    if (argv[*i][length] == '\0' && *i + 1 < argc)
        return argv[++*i];
    return NULL;
}

/* 1 when parsed, 0 for a usage error (reported), -1 when --help or --version was answered. */
static int parse_arguments(int argc, char **argv, arguments *args)
{
    int positional = 0;
    memset(args, 0, sizeof *args);
    args->padding = -1;
    args->noise = -1;
    args->format = FORMAT_NONE;
    args->timeout = -1.0;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *value;
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            if (rank == 0)
                print_help();
            return -1;
        } else if (strcmp(a, "--version") == 0 || strcmp(a, "-V") == 0) {
            if (rank == 0)
                printf("zorvel-mpi %s\n", ZORVEL_DRIVER_VERSION);
            return -1;
        } else if (strcmp(a, "--timings") == 0) {
            args->timings = 1;
        } else if ((value = option_value(argc, argv, &i, "--padding"))) {
            if (strcmp(value, "compact") == 0)
                args->padding = ZORVEL_PADDING_COMPACT;
            else if (strcmp(value, "exact") == 0)
                args->padding = ZORVEL_PADDING_EXACT;
            else {
                report("--padding takes exact or compact, not '%s'", value);
                return 0;
            }
        } else if ((value = option_value(argc, argv, &i, "--noise"))) {
            if (strcmp(value, "documented") == 0)
                args->noise = ZORVEL_NOISE_DOCUMENTED;
            else if (strcmp(value, "counter") == 0)
                args->noise = ZORVEL_NOISE_COUNTER;
            else if (strcmp(value, "spectral") == 0)
                args->noise = ZORVEL_NOISE_SPECTRAL;
            else {
                report("--noise takes documented, counter or spectral, not '%s'", value);
                return 0;
            }
        } else if ((value = option_value(argc, argv, &i, "--timeout"))) {
            char *end = NULL;
            args->timeout = strtod(value, &end);
            if (end == value || *end != '\0' || !(args->timeout >= 0.0) || !isfinite(args->timeout)) {
                report("--timeout takes a number of seconds (0: no limit), not '%s'", value);
                return 0;
            }
        } else if ((value = option_value(argc, argv, &i, "--format"))) {
            if ((args->format = format_named(value)) == FORMAT_NONE) {
                report("unknown format '%s' (ascii, ascii17, bin, npy or vti)", value);
                return 0;
            }
        } else if (a[0] == '-') {
            report("unknown option or option without its value: '%s'", a);
            return 0;
        } else if (positional < 2) {
            args->files[positional++] = argv[i];
        } else {
            report("expected a run file and a covariance file only, got also '%s'", a);
            return 0;
        }
    }
    if (positional < 2) {
        report("expected a run file and a covariance file");
        return 0;
    }
    return 1;
}

/* The run choice, the run file's first item, read ahead: the reader would go on
 * to ask for the flow file of a flow run, which zorvel-mpi takes none of.
 * 0 when it cannot be read: the reader then says why. */
static int peek_run_choice(const char *run_file)
{
    FILE *fp = fopen(run_file, "r");
    if (!fp)
        return 0;
    char line[256];
    int choice = 0;
    if (fgets(line, sizeof line, fp)) {
        /* A UTF-8 byte-order mark is skipped, as the reader skips it. */
        const char *text = strncmp(line, "\xEF\xBB\xBF", 3) == 0 ? line + 3 : line;
        char *end = NULL;
        const long value = strtol(text, &end, 10);
        if (end != text && value >= INT_MIN && value <= INT_MAX)
            choice = (int)value;
    }
    fclose(fp);
    return choice;
}

static int check_run_choice(const arguments *args, int choice)
{
    if (choice != 0) {
        report("%s: the run choice is %d; zorvel-mpi generates the permeability field only "
               "(run choice 0); the flow runs with the one-process driver zorvel",
               args->files[0], choice);
        return 0;
    }
    return 1;
}

static int check_noise_source(const arguments *args, const run_setup *s)
{
    if (s->genere != 0) {
        report("%s: the noise source is %d; zorvel-mpi draws the white noise from the seed "
               "(noise source 0) and reads no noise file",
               args->files[0], s->genere);
        return 0;
    }
    return 1;
}

/* The options and ZORVEL_ settings of this rank's environment; an unknown
 * value is a usage error, as in zorvel. */
static int chosen_settings(const arguments *args, zorvel_options *options)
{
    if (read_run_settings(args->padding, -1, args->noise, options) != ZORVEL_OK) {
        report("%s", zorvel_last_error());
        return 0;
    }
    return 1;
}

/* Collective. Whether every rank's own checks passed (`ok`): otherwise every
 * rank fails, and rank 0 tells the first failing rank's message, unless it is
 * its own (told already). A rank that went on alone would wait for the others
 * in a step they never come to. */
static int all_ranks_ok(int ok)
{
    if (zorvel_mpi_agree(MPI_COMM_WORLD, ok ? ZORVEL_OK : ZORVEL_ERR_INPUT, last_report()) == ZORVEL_OK)
        return 1;
    if (ok)
        report("%s", zorvel_last_error());
    return 0;
}

/* Collective. The outcome of the command line (as parse_arguments'), the same
 * on every rank: a usage error on any rank ends every rank with its message;
 * --help or --version on any rank ends every rank quietly. */
static int agreed_arguments(int parsed)
{
    if (!all_ranks_ok(parsed != 0))
        return 0;
    if (zorvel_mpi_agree(MPI_COMM_WORLD, parsed < 0 ? ZORVEL_ERR_INTERRUPTED : ZORVEL_OK, "") != ZORVEL_OK)
        return -1;
    return 1;
}

/* Collective. Every rank runs with rank 0's settings, or none runs: ranks
 * that size or draw differently would exchange parts of different grids. */
static int agreed_settings(const zorvel_options *options)
{
    if (zorvel_mpi_check_options(MPI_COMM_WORLD, options) != ZORVEL_OK) {
        report("%s", zorvel_last_error());
        return 0;
    }
    return 1;
}

static int check_outputs(const run_setup *s, const char *noise_name, const char *field_name)
{
    const char *roles[2], *names[2];
    int count = 0;
    if (noise_name) {
        roles[count] = "white-noise file";
        names[count++] = noise_name;
    }
    if (field_name) {
        roles[count] = "permeability file";
        names[count++] = field_name;
    }
    int distinct = count < 2 || distinct_files(roles[0], names[0], roles[1], names[1]);
    if (!all_ranks_ok(distinct && outputs_spare_inputs(s, roles, names, count)))
        return 0;
    for (int i = 0; i < count; ++i)
        if (zorvel_mpi_check_output(MPI_COMM_WORLD, names[i], roles[i]) != ZORVEL_OK) {
            report("%s", zorvel_last_error());
            return 0;
        }
    return 1;
}

static void print_summary(const char *name, const zorvel_mpi_summary *summary)
{
    if (rank == 0) {
        printf("wrote %s: %llu values, min %.12g, mean %.12g, max %.12g\n", name,
               (unsigned long long)summary->count, summary->minimum, summary->mean, summary->maximum);
        fflush(stdout); /* a log read as the run goes sees each file as it is in place */
    }
}

static void print_plan(const zorvel_mpi_plan *plan, const run_setup *s, int padding)
{
    int n[3], size = 1;
    zorvel_mpi_plan_extended(plan, n);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (rank != 0)
        return;
    printf("zorvel-mpi: %d rank%s, grid %d x %d x %d, %s padding: extended grid of %d x %d x %d nodes",
           size, size == 1 ? "" : "s", s->grid.NX, s->grid.NY, s->grid.NZ,
           padding == ZORVEL_PADDING_EXACT ? "exact" : "compact", n[0], n[1], n[2]);
    if (padding == ZORVEL_PADDING_EXACT)
        printf(", negative mass %.3g of the covariance spectrum", zorvel_mpi_plan_negative_mass(plan));
    printf("\n");
    fflush(stdout);
}

/* Seconds per stage and peak resident memory of every rank, gathered on rank 0. */
static void print_timings(const zorvel_mpi_plan *plan)
{
    enum { COLUMNS = ZORVEL_MPI_STAGES + 2 };
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    double mine[COLUMNS];
    zorvel_mpi_plan_stage_seconds(plan, mine);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    mine[ZORVEL_MPI_STAGES] = (double)usage.ru_maxrss / 1024.0; /* kB to MB */
    mine[ZORVEL_MPI_STAGES + 1] = (double)zorvel_mpi_plan_bytes(plan) / (1024.0 * 1024.0);
    double *all = rank == 0 ? malloc(sizeof(double) * COLUMNS * (size_t)size) : NULL;
    MPI_Gather(mine, COLUMNS, MPI_DOUBLE, all, COLUMNS, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    if (rank == 0 && all) {
        fprintf(stderr, "rank  spectrum_s  noise_s  transforms_s  write_s  peak_MB  arrays_MB\n");
        for (int r = 0; r < size; ++r) {
            const double *t = all + COLUMNS * r;
            fprintf(stderr, "%4d  %10.3f  %7.3f  %12.3f  %7.3f  %7.1f  %9.1f\n", r, t[0], t[1], t[2],
                    t[3], t[4], t[5]);
        }
    }
    free(all);
}

static double cells_of(const run_setup *s)
{
    return (double)s->grid.NX * s->grid.NY * s->grid.NZ;
}

/* The bytes of the files about: binary doubles or text lines of up to 25 bytes. */
static double output_bytes(const run_setup *s, int with_field)
{
    const double field = with_field ? (field_format(s) == FORMAT_BIN || field_format(s) == FORMAT_NPY ||
                                               field_format(s) == FORMAT_VTI ? 8.0 : 25.0)
                                     : 0.0;
    return cells_of(s) * (field + (s->gwnwrite == 0 ? 25.0 : 0.0));
}

/* The default limit of one step of the run, when --timeout is not given:
 * far beyond what the step takes on a working machine (a 512^3 draw on one
 * rank takes about 20 s, its 1 GiB file about 6 s), so that it only ends a
 * run whose ranks can no longer meet: 10 minutes, plus 4 microseconds per
 * cell of one rank's share, plus 0.2 microseconds per byte of the files. */
static double default_step_limit(const run_setup *s, int ranks)
{
    return 600.0 + 4e-6 * cells_of(s) / ranks + 2e-7 * output_bytes(s, field_format(s) != FORMAT_NONE);
}

/* The size of the run, once planned: the plan's arrays per rank (checked
 * against each rank's and each node's memory before any was allocated),
 * summed over the ranks of each node, and the files. */
static void print_size(const zorvel_mpi_plan *plan, const run_setup *s, const char *field_name)
{
    const double gib = 1024.0 * 1024.0 * 1024.0;
    MPI_Comm node;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    const double mine = (double)zorvel_mpi_plan_bytes(plan);
    double on_node = 0.0, busiest = 0.0, largest = 0.0;
    MPI_Allreduce(&mine, &on_node, 1, MPI_DOUBLE, MPI_SUM, node);
    MPI_Comm_free(&node);
    MPI_Allreduce(&on_node, &busiest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    MPI_Allreduce(&mine, &largest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    const double files = output_bytes(s, field_name != NULL);
    if (rank == 0 && (busiest >= 512.0 * 1024.0 * 1024.0 || files >= 512.0 * 1024.0 * 1024.0)) {
        fprintf(stderr, "zorvel-mpi: %.0f cells; about %.1f GiB of memory on the largest rank, %.1f GiB on "
                "the busiest node, and %.1f GiB of files\n", cells_of(s), largest / gib, busiest / gib, files / gib);
    }
}

/* The end of a run: the ranks meet, idly (a blocking barrier would keep the
 * waiting ranks' cores busy for ever if one rank is stopped), and a rank that
 * does not come within the wait limit ends the job. */
static void meet_at_the_end(void)
{
    if (zorvel_mpi_agree(MPI_COMM_WORLD, ZORVEL_OK, NULL) != ZORVEL_OK) {
        fprintf(stderr, "zorvel-mpi: %s: ending the job\n", zorvel_last_error());
        fflush(stderr);
        MPI_Abort(MPI_COMM_WORLD, EXIT_FAILURE);
    }
}

/* The watchdog of --timeout: a rank inside a collective transform keeps
 * polling for a rank that is stopped, at full speed and for ever, and only a
 * thread beside it can end the wait. Each step of the run restarts its clock;
 * a step that lasts longer than the timeout ends the process (its temporary
 * files removed), and mpirun then ends the other ranks. */
static pthread_mutex_t watch_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t watch_wake = PTHREAD_COND_INITIALIZER;
static const char *watched_step = NULL; /* NULL: the watchdog stops */
static unsigned long step_number = 0;
static double watch_seconds = 0.0;
static int watch_by_default = 0; /* the limit is the default one, not --timeout's */

static void *watch_steps(void *unused)
{
    (void)unused;
    pthread_mutex_lock(&watch_lock);
    while (watched_step) {
        const unsigned long step = step_number;
        struct timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        const double whole = floor(watch_seconds);
        deadline.tv_sec += (time_t)whole;
        deadline.tv_nsec += (long)((watch_seconds - whole) * 1e9);
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        int timed_out = 0;
        while (watched_step && step == step_number && !timed_out)
            timed_out = pthread_cond_timedwait(&watch_wake, &watch_lock, &deadline) != 0;
        if (watched_step && step == step_number) {
            if (watch_by_default)
                fprintf(stderr, "zorvel-mpi: rank %d: %s has taken more than %.0f s (the default limit for "
                        "this run's size; --timeout SECONDS sets another, 0 none): a rank is stopped or gone; "
                        "ending the job\n", rank, watched_step, watch_seconds);
            else
                fprintf(stderr, "zorvel-mpi: rank %d: %s has taken more than %g s (--timeout): a rank is "
                        "stopped or gone; ending the job\n", rank, watched_step, watch_seconds);
            fflush(stderr);
            zorvel_discard_unfinished_files();
            _exit(EXIT_FAILURE);
        }
    }
    pthread_mutex_unlock(&watch_lock);
    return NULL;
}

/* The next step of the run, watched when --timeout is given; NULL ends the watch. */
static pthread_t watchdog;
static int watching = 0;

static void begin_step(const char *step)
{
    if (!watching)
        return;
    pthread_mutex_lock(&watch_lock);
    watched_step = step;
    ++step_number;
    pthread_cond_signal(&watch_wake);
    pthread_mutex_unlock(&watch_lock);
    if (!step) {
        pthread_join(watchdog, NULL);
        watching = 0;
    }
}

static void start_watchdog(double seconds, int by_default)
{
    watch_seconds = seconds;
    watch_by_default = by_default;
    watched_step = "starting";
    watching = seconds > 0.0 && pthread_create(&watchdog, NULL, watch_steps, NULL) == 0;
}

/* The log says how long a step may take before the run ends, once. */
static void print_step_limit(void)
{
    if (rank != 0)
        return;
    if (watch_seconds <= 0.0)
        printf("zorvel-mpi: no step limit (--timeout 0): a stopped rank keeps the others waiting\n");
    else if (watch_by_default)
        printf("zorvel-mpi: step limit %.0f s (the default for this run's size; --timeout SECONDS sets "
               "another, 0 none)\n", watch_seconds);
    else
        printf("zorvel-mpi: step limit %g s (--timeout)\n", watch_seconds);
    fflush(stdout);
}

/* A step that some rank did not reach within the timeout leaves the ranks
 * unable to go on together: the job ends. */
static void end_if_ranks_lost(void)
{
    if (strstr(zorvel_last_error(), "(a rank is stopped or gone)")) {
        fflush(stdout);
        fflush(stderr);
        MPI_Abort(MPI_COMM_WORLD, EXIT_FAILURE);
    }
}

static int write_failure(const char *role)
{
    report("the %s was not written: %s", role, zorvel_last_error());
    return 0;
}

/* The run after the parameters are read; 1 on success. */
static int generate(const arguments *args, const run_setup *s, zorvel_options options)
{
    const file_format format = field_format(s);
    const int cells[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
    const double spacing[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
    const int kind = s->stat.type;
    char *noise_name = s->gwnwrite == 0 ? output_name(s->filename[NOISE_FILE], FORMAT_ASCII17) : NULL;
    char *field_name = format != FORMAT_NONE ? output_name(s->filename[FIELD_FILE], format) : NULL;
    zorvel_model *model = NULL;
    zorvel_mpi_plan *plan = NULL;
    zorvel_noise *noise = NULL;
    zorvel_mpi_summary summary;
    int ok = check_run_choice(args, s->Ksolver) && check_noise_source(args, s);
    if (ok && ((s->gwnwrite == 0 && !noise_name) || (format != FORMAT_NONE && !field_name))) {
        report("no memory for the output names");
        ok = 0;
    }
    ok = ok && check_noise_choice(&options, s->seed, args->files[1]);
    if (ok && zorvel_check_statistics(s->stat.mean[0], s->stat.variance[0], kind) != ZORVEL_OK) {
        report("%s: %s", args->files[1], zorvel_last_error());
        ok = 0;
    }
    /* The documented records take a correlation length of 0 as a length of 1. */
    ok = ok && make_model(&s->vario, args->files[1], &model);
    /* Each rank read the files itself: one outcome for all before the first collective step. */
    ok = all_ranks_ok(ok);
    begin_step("checking the outputs");
    ok = ok && check_outputs(s, noise_name, field_name);
    begin_step("planning");
    if (ok && zorvel_mpi_plan_create(model, cells, spacing, &options, MPI_COMM_WORLD, &plan) != ZORVEL_OK) {
        report("%s", zorvel_last_error());
        ok = 0;
    }
    if (ok) {
        print_size(plan, s, field_name);
        print_plan(plan, s, options.padding);
        print_step_limit();
    }
    if (ok) {
        const zorvel_status made =
            options.noise == ZORVEL_NOISE_SPECTRAL  ? zorvel_noise_create_spectral((uint64_t)s->seed, &noise)
            : options.noise == ZORVEL_NOISE_COUNTER ? zorvel_noise_create_counter((uint64_t)s->seed, &noise)
                                                    : zorvel_noise_create(s->seed, &noise);
        if (made != ZORVEL_OK) {
            report("%s", zorvel_last_error());
            ok = 0;
        }
    }
    /* The field first, then every file: a field that the fixed-decimal text
     * would not keep is refused before any file is written. The noise file is
     * drawn again (the spectral noise: computed from the modes) from a copy of
     * the stream as it was before the draw. */
    zorvel_noise *before_draw = NULL;
    begin_step("the draw of the field");
    if (ok && (zorvel_noise_clone(noise, &before_draw) != ZORVEL_OK ||
               zorvel_mpi_plan_draw(plan, noise, NULL) != ZORVEL_OK)) {
        report("%s", zorvel_last_error());
        ok = 0;
    }
    if (ok && field_name && format == FORMAT_ASCII &&
        zorvel_mpi_plan_check_fixed_text(plan, s->stat.mean[0], s->stat.variance[0], kind) != ZORVEL_OK) {
        report("the permeability file '%s' is not written as ASCII: %s; choose --format ascii17, bin, npy "
               "or vti", field_name, zorvel_last_error());
        ok = 0;
    }
    begin_step("writing the files");
    if (ok && noise_name) {
        ok = zorvel_mpi_plan_write_noise(plan, before_draw, noise_name, "white-noise file", ZORVEL_MPI_TEXT_FULL,
                                         &summary) == ZORVEL_OK ||
             write_failure("white-noise file");
        if (ok)
            print_summary(noise_name, &summary);
    }
    if (ok && field_name) {
        ok = zorvel_mpi_plan_write(plan, field_name, "permeability file", "permeability", mpi_format(format),
                                   s->stat.mean[0], s->stat.variance[0], kind, &summary) == ZORVEL_OK ||
             write_failure("permeability file");
        if (ok)
            print_summary(field_name, &summary);
    }
    if (!ok)
        end_if_ranks_lost();
    zorvel_noise_destroy(before_draw);
    if (plan && args->timings)
        print_timings(plan);
    zorvel_noise_destroy(noise);
    zorvel_mpi_plan_destroy(plan);
    zorvel_model_destroy(model);
    free(noise_name);
    free(field_name);
    return ok;
}

/* Only async-signal-safe calls: the temporary files of the writes in progress
 * go, and the signal then ends the process as it would have. */
static void on_signal(int signal_number)
{
    zorvel_discard_unfinished_files();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

int main(int argc, char **argv)
{
    /* A file-size limit then makes a write fail, which every rank hears of,
     * instead of ending one rank by a signal. */
    signal(SIGXFSZ, SIG_IGN);
    /* Open MPI's busy polls (inside the distributed transforms too) give the
     * core away between polls, unless the user chose otherwise: a rank
     * waiting for a stopped one does not hold its core from other work. */
    setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    set_message_program("zorvel-mpi", rank != 0); /* every rank knows every failure; rank 0 tells it */
    /* mpirun hands SIGINT and SIGTERM on to the ranks. */
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    /* Until the run's size is known, the ranks wait for each other at most the default's base. */
    zorvel_mpi_set_wait_limit(600.0);
    arguments args;
    zorvel_options options;
    int parsed = parse_arguments(argc, argv, &args);
    if (parsed > 0 && !chosen_settings(&args, &options))
        parsed = 0;
    parsed = agreed_arguments(parsed);
    double limit = parsed > 0 && args.timeout >= 0.0 ? args.timeout : 600.0;
    int status = parsed < 0 ? EXIT_SUCCESS : EXIT_USAGE;
    if (parsed > 0 && !agreed_settings(&options)) {
        status = EXIT_FAILURE;
    } else if (parsed > 0 && !all_ranks_ok(check_file_order(args.files, 2))) {
        status = EXIT_FAILURE;
    } else if (parsed > 0 && !all_ranks_ok(check_run_choice(&args, peek_run_choice(args.files[0])))) {
        status = EXIT_FAILURE;
    } else if (parsed > 0) {
        run_setup setup;
        memset(&setup, 0, sizeof setup);
        /* Every rank reads the files itself (they are small). */
        read_parameter_files(&setup, argv[0], args.files, 2);
        setup.options.format = args.format;
        int ranks = 1;
        MPI_Comm_size(MPI_COMM_WORLD, &ranks);
        if (args.timeout < 0.0)
            limit = default_step_limit(&setup, ranks);
        zorvel_mpi_set_wait_limit(limit);
        start_watchdog(limit, args.timeout < 0.0);
        status = generate(&args, &setup, options) ? EXIT_SUCCESS : EXIT_FAILURE;
        release_setup(&setup);
    } else if (parsed == 0 && rank == 0) {
        print_synopsis(stderr);
    }
    fflush(stdout);
    begin_step("the end of the run");
    zorvel_mpi_set_wait_limit(limit);
    meet_at_the_end();
    begin_step(NULL);
    MPI_Finalize();
    return status;
}
