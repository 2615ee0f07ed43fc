/* zorvel -- the command-line driver of the Zorvel library.
 *
 * Runs the file-driven pipelines: a permeability field, a flow computation on a
 * given log-permeability field, or both, from parameter files or from answers
 * given at the console. Everything that can be checked is checked before any
 * computation: the parameters, every output path, the space on the file
 * systems. The fields are computed, then every file is written complete or not
 * at all (a temporary file renamed into place), and the run ends with one
 * summary line per file written. It uses the public interface only, like any
 * outside driver program. */
#define _XOPEN_SOURCE 700 /* POSIX 2008 with realpath */

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <zorvel/geostat.h>
#include <zorvel/pressure.h>
#include <zorvel/simpio.h>
#include <zorvel/toolsIO.h>
#include <zorvel/toolsZORVEL.h>
#include <zorvel/zorvel.h>

#include "conditioning_data.h"
#include "driver_files.h"

#ifndef ZORVEL_DRIVER_VERSION
#define ZORVEL_DRIVER_VERSION "unknown"
#endif

enum { FILENAME_COUNT = 8 };
enum {
    NOISE_FILE = 0, FIELD_FILE = 1, PERTURBATION_FILE = 2, TOTAL_PRESSURE_FILE = 3,
    X_VELOCITY_FILE = 4, Y_VELOCITY_FILE = 5, Z_VELOCITY_FILE = 6, DIFFERENCE_FILE = 7
};
enum { PERMEABILITY_RUN = 0, FLOW_ON_GIVEN_FIELD = 1, PERMEABILITY_THEN_FLOW = 2 };
enum { RUN_FILE_ASCII = 0, RUN_FILE_BINARY = 1 }; /* the run file's format codes */
enum { FIELD_IS_ONE_PERIOD = 1 };
enum { EXIT_USAGE = 2 };
enum { FLOW_DOCUMENTED = 0, FLOW_DARCY = 1 }; /* --flow documented | darcy */

static const char *const file_roles[FILENAME_COUNT] = {
    "white-noise file",       "permeability file", "pressure perturbation file",
    "total pressure file",    "x-velocity file",   "y-velocity file",
    "z-velocity file",        "pressure difference file"};
/* The array names of the VTK files. */
static const char *const array_names[FILENAME_COUNT] = {
    "white_noise", "permeability", "pressure_perturbation", "pressure",
    "velocity_x",  "velocity_y",   "velocity_z",            "pressure_difference"};

static const char *const model_names[10] = {
    "", "exponential", "Gaussian", "spherical", "cardinal sine", "stable", "gamma", "cubic",
    "nugget", "power"};
/* What the help adds: the exponents the models that read one accept. */
static const char *const model_exponents[10] = {
    "", "", "", "", "", " (exponent in (0, 2])", " (exponent > 0)", "", "", " (exponent in (0, 2))"};

/* ---- output formats ---------------------------------------------------------- */

typedef enum {
    FORMAT_NONE, FORMAT_ASCII, FORMAT_ASCII17, FORMAT_BIN, FORMAT_NPY, FORMAT_VTI
} file_format;

/* Bytes a value takes in each format, for the estimate of the disk space: exact
 * for the binary ones; for the documented text, exact for values of magnitude
 * below 1000; for the full-precision text, the typical length of "%.17g". */
static const struct {
    const char *name;
    file_format format;
    const char *extension; /* replaces the name's own; NULL: the name is kept */
    double bytes_per_value;
    double header_bytes;
    const char *description;
} formats[] = {
    {"ascii", FORMAT_ASCII, NULL, 16, 0, "one value per line, \"%15.10f\" (run file code 0)"},
    {"ascii17", FORMAT_ASCII17, NULL, 22, 0,
     "one value per line, \"%.17g\": reads back to the same doubles"},
    {"bin", FORMAT_BIN, NULL, 8, 0, "raw little-endian float64, x fastest (run file code 1)"},
    {"npy", FORMAT_NPY, ".npy", 8, 128, "NumPy float64 array of shape (NZ, NY, NX)"},
    {"vti", FORMAT_VTI, ".vti", 8, 1024, "VTK XML ImageData for ParaView, one cell array"},
};
enum { FORMAT_COUNT = sizeof formats / sizeof formats[0] };

static int format_entry(file_format format)
{
    for (int i = 0; i < FORMAT_COUNT; ++i)
        if (formats[i].format == format)
            return i;
    return -1;
}

/* ---- the run ----------------------------------------------------------------- */

typedef struct {
    file_format format; /* FORMAT_NONE: as the run file says */
    int quiet;
    int diagnostics; /* ZORVEL_DIAGNOSTICS_WRITE or _NONE */
    int flow;        /* FLOW_DOCUMENTED or FLOW_DARCY */
    int padding;     /* ZORVEL_PADDING_COMPACT or _EXACT; -1: as ZORVEL_PADDING says */
    const char *condition_file; /* --condition: data the generated field honours */
} command_options;

/* Everything the parameter files or the console answers describe. */
typedef struct {
    long seed;
    grid_mod grid;
    vario_mod vario;
    statistic_mod stat;
    pressure_mod gradient;
    string filename[FILENAME_COUNT];
    int Ksolver, genere, gwnwrite, format_file, Psolver;
    realization_mod Kfield, gwnoise;
    const char *grid_source;       /* where the run options and the grid came from */
    const char *covariance_source; /* where the structures and statistics came from */
    const char *noise_data_file;   /* the data file of the white noise (noise source 1) */
    command_options options;
    conditioning_data *conditioning; /* read from options.condition_file */
} run_setup;

/* The fields one run computes, all owned by the driver. */
typedef struct {
    realization_mod Z, Y, Y1, normal, P, VX, VY, VZ;
    realization_mod perturbation, differences;
    int n[3];
    vario_mod prepared; /* the structures with axes prepared, for sizing the flow */
    zorvel_model *model; /* exact padding: the model and the plan of the generation */
    zorvel_plan *plan;
    long long noise_values; /* the values of the white noise: the cells, or every node */
} run_fields;

typedef struct {
    int entry;          /* in the filename table */
    char *name;         /* where it is written (owned) */
    file_format format;
    long long values;   /* in the file */
    double bytes;       /* estimated size */
    const double *data; /* set once computed */
} output_file;

/* ---- messages and progress ---------------------------------------------------- */

static struct {
    int shown; /* progress goes to a terminal */
    int line;  /* a progress line is on the screen */
    int done, total;
} progress;

static void clear_progress_line(void)
{
    if (progress.line)
        fputs("\r\033[K", stderr);
    progress.line = 0;
}

static void report(const char *format, ...)
{
    va_list args;
    fflush(stdout); /* a combined log then keeps the order of events */
    clear_progress_line();
    va_start(args, format);
    fputs("zorvel: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

/* A stage of the run begins: on a terminal, one line that the next stage
 * replaces, with the share of the stages done. */
static void begin_stage(const char *what, const char *name)
{
    if (!progress.shown)
        return;
    const int percent = progress.total > 0 ? 100 * progress.done / progress.total : 0;
    fprintf(stderr, "\r\033[Kzorvel: [%3d%%] %s%s%s", percent, what, name ? " " : "",
            name ? name : "");
    fflush(stderr);
    progress.line = 1;
    ++progress.done;
}

/* ---- interruption -------------------------------------------------------------- */

/* The file being written when a signal arrives, for the handler's message. */
static const char *volatile writing_now;

static void write_text(const char *text) { (void)!write(STDERR_FILENO, text, strlen(text)); }

/* Only async-signal-safe calls: the temporary files of the write in progress
 * go, a line says what was not written, and the signal then ends the process
 * as it would have. Files already renamed into place were complete. */
static void on_signal(int signal_number)
{
    zorvel_discard_unfinished_files();
    const char *name = writing_now;
    write_text("\nzorvel: interrupted by ");
    write_text(signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
    if (name) {
        write_text(" while writing ");
        write_text(name);
        write_text(": it was not written\n");
    } else {
        write_text("\n");
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

static void install_signal_handlers(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    const int stopping[] = {SIGINT, SIGTERM, SIGHUP};
    for (size_t i = 0; i < sizeof stopping / sizeof stopping[0]; ++i)
        sigaction(stopping[i], &action, NULL);
    /* Past a file-size limit a write then fails with EFBIG, which is reported,
     * instead of ending the process with a half-written temporary file. */
    signal(SIGXFSZ, SIG_IGN);
}

/* ---- help ------------------------------------------------------------------------ */

static void print_synopsis(FILE *out)
{
    fputs("usage: zorvel RUNFILE COVFILE [FLOWFILE] [DATAFILE] [OPTIONS]\n"
          "       zorvel --interactive [OPTIONS]\n"
          "       zorvel -h | --help | -V | --version\n",
          out);
}

static void print_help(void)
{
    print_synopsis(stdout);
    fputs("\n"
          "Generates a Gaussian random permeability field and/or the first-order pressure and\n"
          "velocity fields of steady flow through it, and writes the files the parameter files\n"
          "name. One item per line. A number ends at a blank or at the end of its line, so a\n"
          "comment may follow it after a blank (\"64 cells\"); \"10x0\", \"0,7\" or \"1e2\" for a\n"
          "count are refused. A file name takes its whole line.\n"
          "\n"
          "RUNFILE   run choice: 0 permeability field, 1 flow on the log-permeability field of\n"
          "          DATAFILE, 2 permeability field then flow;\n"
          "          noise source: 0 draw from the seed, 1 read from the data file;\n"
          "          noise writing: 0 write the drawn noise to the file named on the next line,\n"
          "          any other value do not (and no name line); [noise file name];\n"
          "          field file format: 0 ASCII, 1 binary, any other value none (--format\n"
          "          overrides it); flow placement: 1 the field is one period of the flow, any\n"
          "          other value the field in the corner of the padded extended grid;\n"
          "          NX, NY, NZ; DX, DY, DZ.\n"
          "COVFILE   seed (magnitude at most 2147483562); number of structures; per structure\n"
          "          12 lines: weight, model type, exponent, three correlation lengths, first\n"
          "          axis x y z, second axis x y z; mean and variance of the normal field\n"
          "          (ln K or log10 K); field type; permeability file name.\n"
          "FLOWFILE  pressure perturbation file; total pressure file; gradient x, y, z;\n"
          "          x-, y-, z-velocity files; pressure difference file (run choices 1, 2).\n"
          "DATAFILE  white noise (noise source 1; the third file when the run choice is 0) or\n"
          "          the log-permeability field for run choice 1, one value per line.\n"
          "\n"
          "Model types:",
          stdout);
    int column = 12; /* "Model types:" */
    for (int model = 1; model <= 9; ++model) {
        char entry[64];
        const int width = snprintf(entry, sizeof entry, " %d %s%s%s", model, model_names[model],
                                   model_exponents[model], model < 9 ? "," : "");
        if (column + width > 90) {
            fputs("\n ", stdout);
            column = 1;
        }
        fputs(entry, stdout);
        column += width;
    }
    fputs(".\n"
          "Field types: 0 normal, 1 lognormal (K = exp of the normal field), 2 base-10\n"
          "lognormal (K = 10 to the normal field).\n"
          "\n"
          "Options:\n"
          "  --format FORMAT   format of the field files, instead of the run file's code:\n",
          stdout);
    for (int i = 0; i < FORMAT_COUNT; ++i)
        printf("    %-8s %s%s%s\n", formats[i].name, formats[i].description,
               formats[i].extension ? ", name ends in " : "",
               formats[i].extension ? formats[i].extension : "");
    fputs("    The white-noise file is always ascii17 text: a run that reads it back as\n"
          "    its data file gives the same field bit for bit.\n"
          "  --padding MODE    the generation's padding (else ZORVEL_PADDING, else compact):\n"
          "    compact  the documented fields: noise on the field's cells, the documented sizing\n"
          "    exact    noise on every node of an extended grid large enough that the field's\n"
          "             covariance is the model's within 1 % of the sill; its white-noise file\n"
          "             holds every node's value (the field's cells first), and a data file\n"
          "             read as noise source 1 must hold as many\n"
          "  --condition FILE  make the generated field honour measured values: one per\n"
          "                    line, x y z value, x y z from the corner of cell (0, 0, 0)\n"
          "                    in the grid's units, the value in the normal field's units\n"
          "                    (ln K or log10 K for the lognormal types); data in one cell\n"
          "                    are averaged\n"
          "  --no-diagnostics  do not write the flow's realization.test and pression.test\n"
          "  --flow FLOW       documented (the default): the documented flow routines;\n"
          "                    darcy: the first-order solution of steady Darcy flow\n"
          "                    (zorvel_darcy) on the field as one period, whatever the flow\n"
          "                    placement; the gradient is the mean head gradient per unit\n"
          "                    length; the same files, holding the head for the pressure,\n"
          "                    and no diagnostic files\n"
          "  --quiet           no parameter echo, size estimate or progress\n"
          "  --interactive     ask the parameters at the console and run both pipelines\n"
          "                    (ASCII files unless --format says otherwise)\n"
          "  -h, --help        this text;  -V, --version  the version\n"
          "\n"
          "Every file is written to a temporary name beside it and renamed into place once\n"
          "complete: a failed or interrupted run leaves no file half-written. ASCII is refused\n"
          "for a field whose largest magnitude is below 1e-5 (ten decimals would keep fewer\n"
          "than 6 significant digits of it): use ascii17, bin, npy or vti. Exit status 0 on\n"
          "success, non-zero on any failure.\n",
          stdout);
}

/* ---- checking the parameters ------------------------------------------------------
 * Each check reports the first refused item, naming the file, and returns 0. */

static int check_run_options(const run_setup *s)
{
    if (s->Ksolver < PERMEABILITY_RUN || s->Ksolver > PERMEABILITY_THEN_FLOW) {
        report("%s: the run choice must be 0, 1 or 2 (read %d)", s->grid_source, s->Ksolver);
        return 0;
    }
    if (s->Ksolver != FLOW_ON_GIVEN_FIELD && s->genere != 0 && s->genere != 1) {
        report("%s: the noise source must be 0 or 1 (read %d)", s->grid_source, s->genere);
        return 0;
    }
    return 1;
}

/* The library's checks, one home for the rules of every front end; the driver
 * adds the file the item came from. */
static int accepted(zorvel_status status, const char *source)
{
    if (status == ZORVEL_OK)
        return 1;
    report("%s: %s", source, zorvel_last_error());
    return 0;
}

static int check_grid(const run_setup *s)
{
    const int cells[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
    const double spacing[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
    return accepted(zorvel_check_grid(cells, spacing), s->grid_source);
}

/* The seed matters only when the noise is drawn. */
static int check_seed(const run_setup *s)
{
    if (s->Ksolver == FLOW_ON_GIVEN_FIELD || s->genere == 1)
        return 1;
    return accepted(zorvel_check_seed(s->seed), s->covariance_source);
}

static int check_statistics(const run_setup *s)
{
    return accepted(zorvel_check_statistics(s->stat.mean[0], s->stat.variance[0], s->stat.type),
                    s->covariance_source);
}

/* The structures as the library's model takes them, validated there. */
static int check_structures(const run_setup *s)
{
    const vario_mod *v = &s->vario;
    const int count = v->Nvario;
    zorvel_structure *structures = malloc((count > 0 ? (size_t)count : 1) * sizeof *structures);
    if (!structures) {
        report("no memory for %d structures", count);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        zorvel_structure *t = &structures[i];
        t->weight = v->var[i];
        t->model = v->vario[i];
        t->exponent = v->alpha[i];
        for (int k = 0; k < 3; ++k) {
            t->length[k] = v->scf[3 * i + k];
            t->axis1[k] = v->ap[9 * i + k];
            t->axis2[k] = v->ap[9 * i + 3 + k];
        }
    }
    zorvel_model *model = NULL;
    const int ok = accepted(zorvel_model_create(structures, count, &model), s->covariance_source);
    zorvel_model_destroy(model);
    free(structures);
    return ok;
}

/* The axes are prepared on a copy, so that the generation still prepares the
 * caller's values exactly once. The third-axis slots start as NaN: a structure the
 * preparation refuses keeps them. */
static int prepare_structures(const run_setup *s, vario_mod *prepared)
{
    const int count = s->vario.Nvario;
    *prepared = s->vario;
    prepared->ap = malloc(9 * (size_t)count * sizeof(double));
    prepared->scf = malloc(3 * (size_t)count * sizeof(double));
    if (!prepared->ap || !prepared->scf) {
        report("no memory for %d structures", count);
        return 0;
    }
    memcpy(prepared->scf, s->vario.scf, 3 * (size_t)count * sizeof(double));
    for (int structure = 0; structure < count; ++structure) {
        memcpy(prepared->ap + 9 * structure, s->vario.ap + 9 * structure, 6 * sizeof(double));
        for (int slot = 6; slot < 9; ++slot)
            prepared->ap[9 * structure + slot] = NAN;
    }
    axes(prepared->ap, prepared->scf, count);
    for (int structure = 0; structure < count; ++structure)
        for (int slot = 0; slot < 9; ++slot)
            if (!isfinite(prepared->ap[9 * structure + slot])) {
                report("%s: structure %d: axes refuses the first two axes (see the message "
                       "above)", s->covariance_source, structure + 1);
                return 0;
            }
    return 1;
}

/* NX*NY*NZ, saturated at LLONG_MAX: sizes are estimated before the grid check
 * refuses counts beyond an int, and three ints can overflow even 64 bits. */
static long long cell_count(const grid_mod *grid)
{
    const int counts[3] = {grid->NX, grid->NY, grid->NZ};
    long long product = 1;
    for (int d = 0; d < 3; ++d) {
        if (counts[d] <= 0) return 0;
        if (product > LLONG_MAX / counts[d]) return LLONG_MAX;
        product *= counts[d];
    }
    return product;
}

/* The extended grid a generation (and a flow placed in its corner) works on.
 * cgrid leaves n at 0 when a dimension exceeds an int. */
static int size_extended_grid(const run_setup *s, run_fields *f)
{
    f->n[0] = f->n[1] = f->n[2] = 0;
    cgrid(f->prepared, s->grid, f->n);
    const long long plane = (long long)f->n[0] * f->n[1];
    if (f->n[0] < 1 || f->n[1] < 1 || f->n[2] < 1 || plane > INT_MAX - 1 ||
        plane * f->n[2] > INT_MAX - 1) {
        report("%s: the extended grid that these correlation lengths and cell sizes need has "
               "more than %d nodes", s->covariance_source, INT_MAX - 1);
        return 0;
    }
    return 1;
}

/* ---- exact padding: the generation through a zorvel_ plan ------------------------ */

static int new_field(realization_mod *field, int count, const char *what);

static int exact_failure(const char *what)
{
    report("%s: %s", what, zorvel_last_error());
    return 0;
}

/* The model and the plan, made before anything is computed: the plan sizes the
 * extended grid, and with it the white-noise file. One line tells the grid and
 * the negative mass its embedding keeps. */
static int make_exact_plan(const run_setup *s, run_fields *f)
{
    zorvel_options options;
    zorvel_options_init(&options);
    if (zorvel_options_from_environment(&options) != ZORVEL_OK)
        return exact_failure("the run-time settings");
    options.padding = ZORVEL_PADDING_EXACT;
    const int count = s->vario.Nvario;
    zorvel_structure *structures = calloc((size_t)count, sizeof *structures);
    if (!structures) {
        report("no memory for %d structures", count);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        structures[i].weight = s->vario.var[i];
        structures[i].model = s->vario.vario[i];
        structures[i].exponent = s->vario.alpha[i];
        for (int k = 0; k < 3; ++k) {
            structures[i].length[k] = s->vario.scf[3 * i + k];
            structures[i].axis1[k] = s->vario.ap[9 * i + k];
            structures[i].axis2[k] = s->vario.ap[9 * i + 3 + k];
        }
    }
    const int cells[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
    const double spacing[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
    int ok = zorvel_model_create(structures, count, &f->model) == ZORVEL_OK ||
             exact_failure(s->covariance_source);
    free(structures);
    ok = ok && (zorvel_plan_create(f->model, cells, spacing, &options, &f->plan) == ZORVEL_OK ||
                exact_failure("exact padding"));
    if (!ok)
        return 0;
    zorvel_plan_extended(f->plan, f->n);
    f->noise_values = (long long)zorvel_plan_noise_count(f->plan);
    printf("exact padding: extended grid of %d x %d x %d nodes, negative mass %.3g of the "
           "covariance spectrum\n",
           f->n[0], f->n[1], f->n[2], zorvel_plan_negative_mass(f->plan));
    return 1;
}

/* Every node's white noise from the data file (noise source 1), which must hold
 * one value per node: the field's cells first, then the other nodes. */
static int read_exact_noise(const run_setup *s, run_fields *f)
{
    if (!new_field(&f->Z, (int)f->noise_values, "the white noise"))
        return 0;
    FILE *fp = fopen(s->noise_data_file, "r");
    if (!fp) {
        report("the white-noise file '%s' cannot be read: %s", s->noise_data_file, strerror(errno));
        return 0;
    }
    long long read = 0;
    while (read < f->noise_values && fscanf(fp, "%lf", &f->Z.vector[read]) == 1)
        ++read;
    fclose(fp);
    if (read < f->noise_values) {
        report("the white-noise file '%s' holds %lld values; exact padding takes %lld, one per "
               "node of the extended grid", s->noise_data_file, read, f->noise_values);
        return 0;
    }
    return 1;
}

/* The normal field, then the lognormal one in place; a flow that follows gets
 * a copy of the normal field, as in the compact road. */
static int generate_exact(const run_setup *s, run_fields *f, realization_mod **log_permeability)
{
    const int cells = (int)cell_count(&s->grid);
    const int type = s->stat.type;
    const int kind = type == 1 ? ZORVEL_KIND_LOGNORMAL : type == 2 ? ZORVEL_KIND_LOG10NORMAL
                                                                   : ZORVEL_KIND_NORMAL;
    zorvel_options options;
    zorvel_plan_options(f->plan, &options);
    begin_stage("generating the permeability field", NULL);
    if (s->genere == 0) {
        zorvel_noise *stream = NULL;
        const int drawn = new_field(&f->Z, (int)f->noise_values, "the white noise") &&
                          ((zorvel_noise_create(s->seed, &stream) == ZORVEL_OK &&
                            zorvel_noise_fill(stream, f->Z.vector, (size_t)f->noise_values) == ZORVEL_OK) ||
                           exact_failure("the white noise"));
        zorvel_noise_destroy(stream);
        if (!drawn)
            return 0;
    }
    if (!new_field(&f->Y, cells, "the permeability field"))
        return 0;
    if (zorvel_plan_convolve(f->plan, f->Z.vector, f->Y.vector) != ZORVEL_OK ||
        zorvel_field_transform(f->Y.vector, f->Y.vector, (size_t)cells, s->stat.mean[0],
                               s->stat.variance[0], ZORVEL_KIND_NORMAL, options.threads) != ZORVEL_OK)
        return exact_failure("the permeability field");
    *log_permeability = &f->Y;
    if (s->conditioning && !condition_generated_field(s->conditioning, f->plan, &s->grid, &s->vario, f->Y.vector))
        return 0;
    if (kind == ZORVEL_KIND_NORMAL)
        return 1;
    if (s->Ksolver == PERMEABILITY_THEN_FLOW) {
        if (!new_field(&f->normal, cells, "a copy of the normal field"))
            return 0;
        memcpy(f->normal.vector, f->Y.vector, (size_t)cells * sizeof(double));
        *log_permeability = &f->normal;
    }
    zorvel_field_transform(f->Y.vector, f->Y.vector, (size_t)cells, 0.0, 1.0, kind, options.threads);
    return 1;
}

static int check_parameters(const run_setup *s, run_fields *f)
{
    const int exact = s->options.padding == ZORVEL_PADDING_EXACT && s->Ksolver != FLOW_ON_GIVEN_FIELD;
    f->noise_values = cell_count(&s->grid);
    return check_run_options(s) && check_grid(s) && check_seed(s) && check_statistics(s) &&
           check_structures(s) && prepare_structures(s, &f->prepared) &&
           (exact ? make_exact_plan(s, f) && (s->genere != 1 || read_exact_noise(s, f))
                  : size_extended_grid(s, f));
}

/* ---- the echo of the parameters ----------------------------------------------------- */

/* The shortest of %.15g, %.16g and %.17g that reads back as the same double. */
static void print_exact(double value)
{
    char text[40];
    for (int digits = 15; digits <= 17; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strtod(text, NULL) == value || digits == 17)
            break;
    }
    printf(" %s", text);
}

/* debuginput shows the first structure's first items only; every structure
 * follows here in full. */
static void echo_parameters(run_setup *s)
{
    debuginput(&s->seed, &s->grid, s->filename, &s->vario, &s->stat, &s->gradient, &s->Ksolver,
               &s->genere, &s->gwnwrite);
    const vario_mod *v = &s->vario;
    for (int i = 0; i < v->Nvario; ++i) {
        printf("structure %d: weight", i + 1);
        print_exact(v->var[i]);
        printf(", model %d (%s), exponent", v->vario[i],
               v->vario[i] >= 1 && v->vario[i] <= 9 ? model_names[v->vario[i]] : "unknown");
        print_exact(v->alpha[i]);
        printf(", correlation lengths");
        for (int k = 0; k < 3; ++k)
            print_exact(v->scf[3 * i + k]);
        printf(", first axis");
        for (int k = 0; k < 3; ++k)
            print_exact(v->ap[9 * i + k]);
        printf(", second axis");
        for (int k = 3; k < 6; ++k)
            print_exact(v->ap[9 * i + k]);
        printf("\n");
    }
    printf("mean");
    print_exact(s->stat.mean[0]);
    printf(", variance");
    print_exact(s->stat.variance[0]);
    printf(", field type %d\n\n", s->stat.type);
    fflush(stdout);
}

/* ---- the files a run writes ---------------------------------------------------------- */

static file_format field_format(const run_setup *s)
{
    if (s->options.format != FORMAT_NONE)
        return s->options.format;
    if (s->format_file == RUN_FILE_ASCII)
        return FORMAT_ASCII;
    return s->format_file == RUN_FILE_BINARY ? FORMAT_BIN : FORMAT_NONE;
}

/* The name as given, or with its extension replaced by the format's. */
static char *output_name(const char *given, file_format format)
{
    return name_with_extension(given, formats[format_entry(format)].extension);
}

static int add_output(output_file *out, int *count, int entry, const char *given,
                      file_format format, long long values)
{
    output_file *o = &out[*count];
    const int row = format_entry(format);
    o->entry = entry;
    o->format = format;
    o->values = values;
    o->bytes = formats[row].header_bytes + formats[row].bytes_per_value * (double)values;
    o->data = NULL;
    o->name = output_name(given, format);
    if (!o->name) {
        report("no memory for the output names");
        return 0;
    }
    ++*count;
    return 1;
}

/* The white noise is always written as full-precision text: the data file it
 * becomes is text, and read back it gives the same field bit for bit. */
static int collect_outputs(const run_setup *s, const run_fields *f, output_file out[FILENAME_COUNT],
                           int *count)
{
    const long long cells = cell_count(&s->grid);
    const file_format format = field_format(s);
    const int generates = s->Ksolver != FLOW_ON_GIVEN_FIELD;
    *count = 0;
    if (generates && s->genere == 0 && s->gwnwrite == 0 &&
        !add_output(out, count, NOISE_FILE, s->filename[NOISE_FILE], FORMAT_ASCII17, f->noise_values))
        return 0;
    if (format == FORMAT_NONE)
        return 1;
    if (generates && !add_output(out, count, FIELD_FILE, s->filename[FIELD_FILE], format, cells))
        return 0;
    if (s->Ksolver == PERMEABILITY_RUN)
        return 1;
    for (int entry = PERTURBATION_FILE; entry <= DIFFERENCE_FILE; ++entry) {
        /* In the grid formats the differences take the grid's shape, see write_output. */
        const int on_grid = format == FORMAT_NPY || format == FORMAT_VTI;
        const long long values = entry == DIFFERENCE_FILE && !on_grid ? cells - 1 : cells;
        if (!add_output(out, count, entry, s->filename[entry], format, values))
            return 0;
    }
    return 1;
}

/* The directory a file name is in, as a new string. */
static char *directory_of(const char *name)
{
    const char *slash = strrchr(name, '/');
    const size_t length = !slash ? 1 : slash == name ? 1 : (size_t)(slash - name);
    char *directory = malloc(length + 1);
    if (!directory)
        return NULL;
    if (!slash)
        strcpy(directory, ".");
    else {
        memcpy(directory, name, length);
        directory[length] = '\0';
    }
    return directory;
}

/* The directory's real path and the file's own name, so that "./k.bin" and
 * "k.bin" are one file. NULL when the directory does not exist. */
static char *canonical_name(const char *name)
{
    char *directory = directory_of(name);
    char *real = directory ? realpath(directory, NULL) : NULL;
    free(directory);
    if (!real)
        return NULL;
    const char *slash = strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    char *joined = malloc(strlen(real) + strlen(base) + 2);
    if (joined)
        sprintf(joined, "%s/%s", real, base);
    free(real);
    return joined;
}

/* A file that exists must be a regular file, a device or a pipe, and writable;
 * a new one needs a directory it can be created in. */
static int check_output_path(const output_file *o)
{
    const char *role = file_roles[o->entry];
    struct stat existing;
    if (o->name[0] == '\0') {
        report("the name of the %s is empty", role);
        return 0;
    }
    if (stat(o->name, &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            report("the %s '%s' cannot be written: it is a directory", role, o->name);
            return 0;
        }
        if (!S_ISREG(existing.st_mode) && !S_ISCHR(existing.st_mode) &&
            !S_ISFIFO(existing.st_mode)) {
            report("the %s '%s' cannot be written: it is not a regular file", role, o->name);
            return 0;
        }
        if (access(o->name, W_OK) != 0) {
            report("the %s '%s' cannot be written: %s", role, o->name, strerror(errno));
            return 0;
        }
        if (!S_ISREG(existing.st_mode))
            return 1; /* a device or a pipe is written in place */
    }
    /* The temporary file goes beside it, so the directory must take new files. */
    char *directory = directory_of(o->name);
    const int writable = directory && access(directory, W_OK | X_OK) == 0;
    const int error_number = errno;
    free(directory);
    if (!writable) {
        report("the %s '%s' cannot be written: %s", role, o->name, strerror(error_number));
        return 0;
    }
    return 1;
}

/* Checked before any computation: a run that cannot write its results should not
 * start, and two results in one file would make its summary describe the wrong field. */
static int check_outputs(const output_file *out, int count)
{
    for (int i = 0; i < count; ++i)
        if (!check_output_path(&out[i]))
            return 0;
    for (int i = 0; i < count; ++i) {
        char *mine = canonical_name(out[i].name);
        for (int j = 0; j < i && mine; ++j) {
            char *theirs = canonical_name(out[j].name);
            const int same = theirs && strcmp(mine, theirs) == 0;
            free(theirs);
            if (same) {
                report("the %s and the %s are both named '%s'", file_roles[out[j].entry],
                       file_roles[out[i].entry], out[i].name);
                free(mine);
                return 0;
            }
        }
        free(mine);
    }
    return 1;
}

/* ---- size of the run ------------------------------------------------------------------ */

/* The flow's two diagnostic files hold one "%f" line, about 10 bytes, per node
 * of the extended grid. */
static const double diagnostic_bytes_per_node = 10.0;

static int writes_diagnostics(const run_setup *s)
{
    return s->Ksolver != PERMEABILITY_RUN && s->options.flow == FLOW_DOCUMENTED &&
           s->options.diagnostics == ZORVEL_DIAGNOSTICS_WRITE;
}

typedef struct {
    double cells, nodes; /* of the grid and of the extended grid */
    double memory, disk; /* bytes */
} run_size;

/* Peak memory: the fields the driver holds (8 bytes a cell each) and the work of
 * the largest step, the generation's three extended-grid arrays of the reference
 * transform (24 bytes a node) or the flow's five complex ones (80 bytes a node);
 * the Darcy flow: a copy of ln K and two half spectra of the grid (32 bytes a cell). */
static run_size estimate_size(const run_setup *s, const run_fields *f, const output_file *out,
                              int count)
{
    run_size size;
    size.cells = (double)cell_count(&s->grid);
    size.nodes = (double)f->n[0] * f->n[1] * f->n[2];
    const int generates = s->Ksolver != FLOW_ON_GIVEN_FIELD;
    const int flows = s->Ksolver != PERMEABILITY_RUN;
    const double field_bytes = 8.0 * size.cells;
    const double generation = generates ? 3 * field_bytes + 24.0 * size.nodes : 0.0;
    const double flow_work = s->options.flow == FLOW_DARCY ? 32.0 * size.cells : 80.0 * size.nodes;
    const double flow = flows ? 3 * field_bytes + flow_work : 0.0;
    const double held = (generates ? 3 : 1) * field_bytes + (flows ? 6 * field_bytes : 0.0);
    size.memory = fmax(fmax(generation, flow), held);
    size.disk = 0.0;
    for (int i = 0; i < count; ++i)
        size.disk += out[i].bytes;
    if (writes_diagnostics(s))
        size.disk += 2 * diagnostic_bytes_per_node * size.nodes;
    return size;
}

static void print_size(const run_setup *s, const run_fields *f, const run_size *size)
{
    const double gib = 1024.0 * 1024.0 * 1024.0;
    fflush(stdout);
    fprintf(stderr,
            "zorvel: %.0f cells (%d x %d x %d), extended grid %d x %d x %d; about %.1f GiB of "
            "memory and %.1f GiB of files\n",
            size->cells, s->grid.NX, s->grid.NY, s->grid.NZ, f->n[0], f->n[1], f->n[2],
            size->memory / gib, size->disk / gib);
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0 && size->memory > (double)pages * (double)page)
        fprintf(stderr, "zorvel: warning: this machine has %.1f GiB of memory\n",
                (double)pages * (double)page / gib);
}

/* One file system's account: its free space, less what the files written on it
 * take, plus what the files they replace gave back. */
typedef struct {
    dev_t device;
    double free_bytes;
    const char *first_name;
} file_system;

static int charge(file_system *systems, int *count, const char *name, double bytes)
{
    char *directory = directory_of(name);
    struct stat where;
    struct statvfs space;
    const int known = directory && stat(directory, &where) == 0 && statvfs(directory, &space) == 0;
    free(directory);
    if (!known)
        return 1; /* checked with the paths already; nothing to estimate */
    struct stat existing;
    double replaced = 0.0;
    if (stat(name, &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            return 1; /* a device or a pipe takes no space */
        replaced = (double)existing.st_size;
    }
    int i = 0;
    while (i < *count && systems[i].device != where.st_dev)
        ++i;
    if (i == *count) {
        systems[i].device = where.st_dev;
        systems[i].free_bytes = (double)space.f_bavail * (double)space.f_frsize;
        systems[i].first_name = name;
        ++*count;
    }
    if (bytes > systems[i].free_bytes) {
        report("not enough space for '%s': the run needs about %.0f MB more on its file system "
               "than the %.0f MB free", name, (bytes - systems[i].free_bytes) / 1e6 + 1,
               fmax(systems[i].free_bytes, 0.0) / 1e6);
        return 0;
    }
    systems[i].free_bytes += replaced - bytes;
    return 1;
}

/* In the order of writing: the flow's diagnostic files, then the outputs. */
static int check_space(const run_setup *s, const run_fields *f, const output_file *out, int count)
{
    file_system systems[FILENAME_COUNT + 2];
    int system_count = 0;
    const double nodes = (double)f->n[0] * f->n[1] * f->n[2];
    if (writes_diagnostics(s)) {
        if (!charge(systems, &system_count, "realization.test", diagnostic_bytes_per_node * nodes) ||
            !charge(systems, &system_count, "pression.test", diagnostic_bytes_per_node * nodes))
            return 0;
    }
    for (int i = 0; i < count; ++i)
        if (!charge(systems, &system_count, out[i].name, out[i].bytes))
            return 0;
    return 1;
}

/* ---- the pipelines --------------------------------------------------------------------- */

static int holds_values(const realization_mod *field, int count)
{
    return field->vector != NULL && field->n == count;
}

static int new_field(realization_mod *field, int count, const char *what)
{
    field->vector = malloc((size_t)count * sizeof(double));
    if (!field->vector) {
        report("no memory for the %s", what);
        return 0;
    }
    field->n = count;
    field->code = 1;
    return 1;
}

static void release_field(realization_mod *field)
{
    free(field->vector);
    field->vector = NULL;
    field->n = 0;
}

/* The flow needs the normal field, which kgeneration2 turns into the lognormal one
 * in place. When a flow follows a lognormal generation, the generation therefore
 * stops at the normal field and the transform is done here, by the same routine:
 * the permeability has the same bits as a generation on its own, and the flow
 * gets the normal field exactly. kgeneration2 writes no file: the driver writes
 * them all once everything is computed. */
static int generate_permeability(run_setup *s, run_fields *f, realization_mod **log_permeability)
{
    const int lognormal = s->stat.type == 1 || s->stat.type == 2;
    const int keep_normal = (s->Ksolver == PERMEABILITY_THEN_FLOW || s->conditioning) && lognormal;
    const int cells = (int)cell_count(&s->grid);
    statistic_mod stat = s->stat;
    int no_files = -1, no_noise_file = 1;
    if (keep_normal)
        stat.type = 0;
    if (s->genere == 1)
        s->gwnoise.n = cells;
    begin_stage("generating the permeability field", NULL);
    kgeneration2(s->seed, s->grid, stat, s->vario, s->filename, &f->Z, &f->Y, &f->Y1, f->n,
                 &s->genere, &no_noise_file, &s->gwnoise, &no_files);
    release_field(&f->Y1);
    if (!holds_values(&f->Y, cells)) {
        report("the permeability field could not be generated (see the message above)");
        return 0;
    }
    *log_permeability = &f->Y;
    if (s->conditioning && !condition_generated_field(s->conditioning, NULL, &s->grid, &s->vario, f->Y.vector))
        return 0;
    if (keep_normal) {
        if (!new_field(&f->normal, cells, "a copy of the normal field"))
            return 0;
        memcpy(f->normal.vector, f->Y.vector, (size_t)cells * sizeof(double));
        nor2log(&f->Y, s->stat.type + 2, &f->Y);
        *log_permeability = &f->normal;
    }
    return 1;
}

/* The pressure-difference field: each cell's total minus the one before it in
 * storage order. The last cell has no next one: in the grid formats it holds
 * NaN; the documented formats hold one value fewer than the grid has cells. */
static void fill_differences(const realization_mod *total, realization_mod *differences, int cells)
{
    for (int m = 0; m + 1 < cells; ++m)
        differences->vector[m] = total->vector[m + 1] - total->vector[m];
    differences->vector[cells - 1] = NAN;
}

/* --flow darcy: zorvel_darcy on the field as one period, the flow file's gradient
 * as the mean head gradient J, into the fields of the documented flow: the head
 * perturbation, the total head, the total velocities and the differences. A
 * base-10 field is taken to ln K first. */
static int run_darcy_flow(run_setup *s, run_fields *f, const realization_mod *log_permeability)
{
    const int cells = (int)cell_count(&s->grid);
    begin_stage("computing the Darcy flow", NULL);
    realization_mod lnk = {0, 0, NULL};
    if (!new_field(&lnk, cells, "the Darcy flow's ln K") ||
        !new_field(&f->perturbation, cells, "the head perturbation") ||
        !new_field(&f->P, cells, "the head") || !new_field(&f->VX, cells, "the x-velocity") ||
        !new_field(&f->VY, cells, "the y-velocity") || !new_field(&f->VZ, cells, "the z-velocity") ||
        !new_field(&f->differences, cells, "the head differences")) {
        release_field(&lnk);
        return 0;
    }
    const double to_natural = s->stat.type == 2 ? log(10.0) : 1.0;
    for (int c = 0; c < cells; ++c)
        lnk.vector[c] = to_natural * log_permeability->vector[c];
    const int counts[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
    const double spacing[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
    const double gradient[3] = {s->gradient.x, s->gradient.y, s->gradient.z};
    const zorvel_darcy_fields out = {f->perturbation.vector, f->P.vector, {NULL, NULL, NULL},
                                     {f->VX.vector, f->VY.vector, f->VZ.vector}};
    const zorvel_status status = zorvel_darcy(lnk.vector, counts, spacing, gradient, 0, &out);
    release_field(&lnk);
    if (status != ZORVEL_OK) {
        report("the Darcy flow could not be computed: %s", zorvel_last_error());
        return 0;
    }
    fill_differences(&f->P, &f->differences, cells);
    return 1;
}

/* The steps of pgeneration2, with the files left to the driver: the
 * perturbations, a copy of the pressure perturbation, the total fields, and the
 * differences of the total pressure between consecutive cells. In placement
 * mode 1 the field is one whole period of the flow: the extended grid is the
 * grid itself, the only size for which the field covers it. */
static int run_flow(run_setup *s, run_fields *f, realization_mod *log_permeability)
{
    if (s->options.flow == FLOW_DARCY)
        return run_darcy_flow(s, f, log_permeability);
    const int cells = (int)cell_count(&s->grid);
    int n[3] = {f->n[0], f->n[1], f->n[2]};
    if (s->Psolver == FIELD_IS_ONE_PERIOD) {
        n[0] = s->grid.NX;
        n[1] = s->grid.NY;
        n[2] = s->grid.NZ;
    }
    begin_stage("computing the flow", NULL);
    log_permeability->n = cells;
    FFTPressure2(n, s->grid, log_permeability, s->stat, s->gradient, &f->P, &f->VX, &f->VY,
                 &f->VZ, s->Psolver, s->options.diagnostics);
    if (!holds_values(&f->P, cells) || !holds_values(&f->VX, cells) ||
        !holds_values(&f->VY, cells) || !holds_values(&f->VZ, cells)) {
        report("the flow fields could not be computed (see the message above)");
        return 0;
    }
    if (!new_field(&f->perturbation, cells, "the pressure perturbation") ||
        !new_field(&f->differences, cells, "the pressure differences"))
        return 0;
    memcpy(f->perturbation.vector, f->P.vector, (size_t)cells * sizeof(double));
    total_pressure(s->grid, s->gradient, &f->P);
    total_velocity(s->grid, s->stat.mean[0], 1, s->gradient, &f->VX);
    total_velocity(s->grid, s->stat.mean[0], 2, s->gradient, &f->VY);
    total_velocity(s->grid, s->stat.mean[0], 3, s->gradient, &f->VZ);
    fill_differences(&f->P, &f->differences, cells);
    return 1;
}

static int run_pipelines(run_setup *s, run_fields *f)
{
    realization_mod *log_permeability = &s->Kfield;
    if (s->Ksolver != FLOW_ON_GIVEN_FIELD &&
        !(f->plan ? generate_exact(s, f, &log_permeability) : generate_permeability(s, f, &log_permeability)))
        return 0;
    return s->Ksolver == PERMEABILITY_RUN || run_flow(s, f, log_permeability);
}

static const double *computed_values(const run_fields *f, int entry)
{
    const realization_mod *fields[FILENAME_COUNT] = {&f->Z,  &f->Y,  &f->perturbation, &f->P,
                                                     &f->VX, &f->VY, &f->VZ, &f->differences};
    return fields[entry]->vector;
}

/* ---- writing ----------------------------------------------------------------------------- */

/* Checked before any file is written, so that a refused run writes nothing. */
static int check_text_precision(const output_file *out, int count)
{
    for (int i = 0; i < count; ++i) {
        if (out[i].format != FORMAT_ASCII ||
            zorvel_check_fixed_text(out[i].data, (size_t)out[i].values) == ZORVEL_OK)
            continue;
        report("the %s '%s' is not written as ASCII: %s; choose --format ascii17, bin, npy or "
               "vti", file_roles[out[i].entry], out[i].name, zorvel_last_error());
        return 0;
    }
    return 1;
}

static zorvel_status write_output(const run_setup *s, const output_file *o)
{
    const int cells[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
    const double spacing[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
    const double origin[3] = {s->grid.Xo, s->grid.Yo, s->grid.Zo};
    const size_t values = (size_t)o->values;
    switch (o->format) {
    case FORMAT_ASCII: return zorvel_write_text(o->name, o->data, values, ZORVEL_TEXT_FIXED);
    case FORMAT_ASCII17: return zorvel_write_text(o->name, o->data, values, ZORVEL_TEXT_FULL);
    case FORMAT_BIN: return zorvel_write_binary(o->name, o->data, values);
    case FORMAT_NPY: return zorvel_write_npy(o->name, cells, o->data);
    case FORMAT_VTI:
        return zorvel_write_vti(o->name, cells, spacing, origin, 1, &array_names[o->entry],
                                &o->data);
    case FORMAT_NONE: break;
    }
    return ZORVEL_OK;
}

/* The summary of the values the file holds; a NaN (the grid formats' last
 * pressure difference) counts as a value and stays out of the statistics. */
static void print_summary(const output_file *o)
{
    long long counted = 0;
    double sum = 0.0, minimum = 0.0, maximum = 0.0;
    for (long long i = 0; i < o->values; ++i) {
        const double value = o->data[i];
        if (isnan(value))
            continue;
        if (counted == 0 || value < minimum)
            minimum = value;
        if (counted == 0 || value > maximum)
            maximum = value;
        sum += value;
        ++counted;
    }
    if (counted == 0)
        printf("wrote %s: %lld values\n", o->name, o->values);
    else
        printf("wrote %s: %lld values, min %.12g, mean %.12g, max %.12g\n", o->name, o->values,
               minimum, sum / (double)counted, maximum);
}

/* In order, stopping at the first failure; the files written before it are complete. */
static int write_outputs(const run_setup *s, output_file *out, int count)
{
    for (int i = 0; i < count; ++i) {
        begin_stage("writing", out[i].name);
        writing_now = out[i].name;
        const zorvel_status status = write_output(s, &out[i]);
        writing_now = NULL;
        if (status != ZORVEL_OK) {
            report("the %s was not written: %s", file_roles[out[i].entry], zorvel_last_error());
            return 0;
        }
        print_summary(&out[i]);
    }
    return 1;
}

/* ---- one run ------------------------------------------------------------------------------ */

static void release_fields(run_fields *f)
{
    realization_mod *fields[] = {&f->Z,  &f->Y,  &f->Y1, &f->normal,       &f->P,
                                 &f->VX, &f->VY, &f->VZ, &f->perturbation, &f->differences};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        release_field(fields[i]);
    free(f->prepared.ap);
    free(f->prepared.scf);
    zorvel_plan_destroy(f->plan);
    zorvel_model_destroy(f->model);
}

/* A run whose memory or files reach this size shows its estimate first. */
static const double large_run_bytes = 512.0 * 1024.0 * 1024.0;

static int run(run_setup *s)
{
    run_fields fields;
    memset(&fields, 0, sizeof fields);
    output_file outputs[FILENAME_COUNT];
    int output_count = 0;
    int ok = check_parameters(s, &fields) && collect_outputs(s, &fields, outputs, &output_count) &&
             check_outputs(outputs, output_count);
    if (ok && s->options.condition_file)
        ok = (s->conditioning = read_conditioning_data(s->options.condition_file)) != NULL;
    if (ok) {
        const run_size size = estimate_size(s, &fields, outputs, output_count);
        if (!s->options.quiet) {
            echo_parameters(s);
            if (size.memory >= large_run_bytes || size.disk >= large_run_bytes)
                print_size(s, &fields, &size);
        }
        ok = check_space(s, &fields, outputs, output_count);
    }
    if (ok) {
        progress.shown = !s->options.quiet && isatty(STDERR_FILENO);
        progress.total = (s->Ksolver != FLOW_ON_GIVEN_FIELD) + (s->Ksolver != PERMEABILITY_RUN) +
                         output_count;
        install_signal_handlers();
        ok = run_pipelines(s, &fields);
        for (int i = 0; ok && i < output_count; ++i)
            outputs[i].data = computed_values(&fields, outputs[i].entry);
        ok = ok && check_text_precision(outputs, output_count) &&
             write_outputs(s, outputs, output_count);
        clear_progress_line();
    }
    for (int i = 0; i < output_count; ++i)
        free(outputs[i].name);
    release_fields(&fields);
    return ok;
}

/* ---- where the parameters come from --------------------------------------------------------- */

static void read_parameter_files(run_setup *s, const char *program, char **files, int count)
{
    /* The reader ends the process with a message naming any file it needs and
     * cannot open or that ends early, any number item it cannot read, and any
     * file name missing from its list. */
    string argv[6] = {(string)program, files[0], files[1], count > 2 ? files[2] : NULL,
                      count > 3 ? files[3] : NULL, NULL};
    readdata3(&s->seed, &s->grid, s->filename, &s->vario, &s->stat, &s->gradient, &s->Ksolver,
              &s->genere, &s->gwnwrite, &s->format_file, &s->Psolver, &s->Kfield, &s->gwnoise,
              argv);
    s->grid_source = files[0];
    s->covariance_source = files[1];
    s->noise_data_file = s->Ksolver == PERMEABILITY_RUN ? argv[3] : argv[4];
}

/* The dialogue asks every file name but the pressure difference file's; that one is
 * asked here, in the same manner. The run draws and writes the noise and writes
 * ASCII files, padded for the flow as generated. */
static int read_console_answers(run_setup *s)
{
    inputdata(&s->seed, &s->grid, s->filename, &s->vario, &s->stat, &s->gradient);
    printf("output filename for pressure gradient realization: \n");
    fflush(stdout);
    s->filename[DIFFERENCE_FILE] = GetLine();
    if (!s->filename[DIFFERENCE_FILE]) {
        report("the console input ended before the pressure difference file name");
        return 0;
    }
    s->Ksolver = PERMEABILITY_THEN_FLOW;
    s->genere = 0;
    s->gwnwrite = 0;
    s->format_file = RUN_FILE_ASCII;
    s->Psolver = 0;
    s->grid_source = "console input";
    s->covariance_source = "console input";
    return 1;
}

static void release_setup(run_setup *s)
{
    for (int i = 0; i < FILENAME_COUNT; ++i)
        FreeBlock(s->filename[i]);
    release_parameter_records(&s->vario, &s->stat);
    release_field(&s->Kfield);
    release_field(&s->gwnoise);
    release_conditioning_data(s->conditioning);
}

/* ---- the command line ------------------------------------------------------------------------- */

typedef struct {
    command_options options;
    int help, version, interactive;
    char *files[5];
    int file_count;
} command_line;

static int usage_error(const char *format, const char *item)
{
    report(format, item);
    print_synopsis(stderr);
    fputs("zorvel --help describes the options and the parameter files.\n", stderr);
    return 0;
}

static int parse_format(const char *text, command_options *options)
{
    for (int i = 0; i < FORMAT_COUNT; ++i) {
        if (strcmp(text, formats[i].name) == 0) {
            options->format = formats[i].format;
            return 1;
        }
    }
    return usage_error("unknown format '%s' (ascii, ascii17, bin, npy or vti)", text);
}

static int parse_flow(const char *text, command_options *options)
{
    if (strcmp(text, "documented") == 0)
        options->flow = FLOW_DOCUMENTED;
    else if (strcmp(text, "darcy") == 0)
        options->flow = FLOW_DARCY;
    else
        return usage_error("unknown flow '%s' (documented or darcy)", text);
    return 1;
}

/* "exact" or "compact"; the environment's ZORVEL_PADDING when no option says. */
static int parse_padding(const char *text, const char *source, command_options *options)
{
    if (strcmp(text, "exact") == 0)
        options->padding = ZORVEL_PADDING_EXACT;
    else if (strcmp(text, "compact") == 0)
        options->padding = ZORVEL_PADDING_COMPACT;
    else
        return usage_error(source, text);
    return 1;
}

static int parse_command_line(int argc, char **argv, command_line *c)
{
    memset(c, 0, sizeof *c);
    c->options.format = FORMAT_NONE;
    c->options.diagnostics = ZORVEL_DIAGNOSTICS_WRITE;
    c->options.padding = -1;
    static const char *const padding_option = "--padding takes exact or compact, not '%s'";
    int options_end = 0;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (options_end || a[0] != '-' || a[1] == '\0') {
            if (c->file_count == 4)
                return usage_error("%s", "expected a run file and a covariance file, and at "
                                         "most two more files");
            c->files[c->file_count++] = argv[i];
        } else if (strcmp(a, "--") == 0) {
            options_end = 1;
        } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            c->help = 1;
        } else if (strcmp(a, "-V") == 0 || strcmp(a, "--version") == 0) {
            c->version = 1;
        } else if (strcmp(a, "--interactive") == 0) {
            c->interactive = 1;
        } else if (strcmp(a, "--quiet") == 0) {
            c->options.quiet = 1;
        } else if (strcmp(a, "--no-diagnostics") == 0) {
            c->options.diagnostics = ZORVEL_DIAGNOSTICS_NONE;
        } else if (strcmp(a, "--condition") == 0) {
            if (i + 1 == argc)
                return usage_error("%s", "--condition needs a data file");
            c->options.condition_file = argv[++i];
        } else if (strncmp(a, "--format=", 9) == 0) {
            if (!parse_format(a + 9, &c->options))
                return 0;
        } else if (strncmp(a, "--flow=", 7) == 0) {
            if (!parse_flow(a + 7, &c->options))
                return 0;
        } else if (strcmp(a, "--flow") == 0) {
            if (i + 1 == argc)
                return usage_error("%s", "--flow needs a flow (documented or darcy)");
            if (!parse_flow(argv[++i], &c->options))
                return 0;
        } else if (strncmp(a, "--padding=", 10) == 0) {
            if (!parse_padding(a + 10, padding_option, &c->options))
                return 0;
        } else if (strcmp(a, "--padding") == 0) {
            if (i + 1 == argc)
                return usage_error("%s", "--padding needs exact or compact");
            if (!parse_padding(argv[++i], padding_option, &c->options))
                return 0;
        } else if (strcmp(a, "--format") == 0) {
            if (i + 1 == argc)
                return usage_error("%s", "--format needs a format (ascii, ascii17, bin, npy or vti)");
            if (!parse_format(argv[++i], &c->options))
                return 0;
        } else {
            return usage_error("unknown option '%s'", a);
        }
    }
    if (c->help || c->version)
        return 1;
    const char *setting = getenv("ZORVEL_PADDING");
    if (c->options.padding < 0 && setting && *setting &&
        !parse_padding(setting, "ZORVEL_PADDING=%s is not a known setting; expected exact or compact",
                       &c->options))
        return 0;
    if (c->options.padding < 0)
        c->options.padding = ZORVEL_PADDING_COMPACT;
    /* The library's run-time settings (ZORVEL_FFT, ZORVEL_THREADS, ZORVEL_PADDING):
     * a value it does not know is refused here, before anything is read or written. */
    zorvel_options settings;
    zorvel_options_init(&settings);
    if (zorvel_options_from_environment(&settings) != ZORVEL_OK)
        return usage_error("%s", zorvel_last_error());
    if (c->interactive && c->file_count > 0)
        return usage_error("%s", "--interactive takes no parameter files");
    if (!c->interactive && c->file_count < 2)
        return usage_error("%s", "expected a run file and a covariance file, and at most two "
                                 "more files");
    return 1;
}

int main(int argc, char **argv)
{
    command_line c;
    if (!parse_command_line(argc, argv, &c))
        return EXIT_USAGE;
    if (c.help) {
        print_help();
        return EXIT_SUCCESS;
    }
    if (c.version) {
        printf("zorvel %s\n", ZORVEL_DRIVER_VERSION);
        return EXIT_SUCCESS;
    }
    run_setup setup;
    memset(&setup, 0, sizeof setup);
    setup.options = c.options;
    int ok;
    if (c.interactive) {
        ok = read_console_answers(&setup) && run(&setup);
    } else {
        read_parameter_files(&setup, argv[0], c.files, c.file_count);
        ok = run(&setup);
    }
    release_setup(&setup);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
