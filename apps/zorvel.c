/* zorvel -- the command-line driver of the Zorvel library.
 *
 * Runs the file-driven pipelines: a permeability field, a flow computation on a
 * given log-permeability field, or both, from parameter files or from answers
 * given at the console, and ends with one summary line per field file written.
 * It uses the public interface only, like any outside driver program. */
#define _POSIX_C_SOURCE 200809L /* access() */

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "geostat.h"
#include "pressure.h"
#include "simpio.h"
#include "toolsIO.h"
#include "toolsZORVEL.h"
#include "zorvel/zorvel.h"

#ifndef ZORVEL_DRIVER_VERSION
#define ZORVEL_DRIVER_VERSION "unknown"
#endif

enum { FILENAME_COUNT = 8 };
enum { NOISE_FILE = 0, FIELD_FILE = 1, PERTURBATION_FILE = 2, DIFFERENCE_FILE = 7 };
enum { PERMEABILITY_RUN = 0, FLOW_ON_GIVEN_FIELD = 1, PERMEABILITY_THEN_FLOW = 2 };
enum { ASCII_FILES = 0, BINARY_FILES = 1, NO_FILES = 2 };
enum { FIELD_IS_ONE_PERIOD = 1 };
enum { EXIT_USAGE = 2 };
enum { DOCUMENTED_FLOW = 0, DARCY_FLOW = 1 };

static const char *const file_roles[FILENAME_COUNT] = {
    "white-noise file",       "permeability file", "pressure perturbation file",
    "total pressure file",    "x-velocity file",   "y-velocity file",
    "z-velocity file",        "pressure difference file"};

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
    int flow_kind;                 /* DOCUMENTED_FLOW or DARCY_FLOW (--flow darcy) */
} run_setup;

/* The fields one run computes, all owned by the driver. */
typedef struct {
    realization_mod Z, Y, Y1, normal, P, VX, VY, VZ;
    int n[3];
    vario_mod prepared; /* the structures with axes prepared, for sizing the flow */
} run_fields;

typedef struct {
    const char *role;
    const char *name;
    int binary;
    int count;
} output_file;

static void report(const char *format, ...)
{
    va_list args;
    fflush(stdout); /* a combined log then keeps the order of events */
    va_start(args, format);
    fputs("zorvel: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

static void print_synopsis(FILE *out)
{
    fputs("usage: zorvel RUNFILE COVFILE [FLOWFILE] [DATAFILE]\n"
          "       zorvel --flow documented|darcy RUNFILE COVFILE [FLOWFILE] [DATAFILE]\n"
          "       zorvel --interactive | --help | --version\n",
          out);
}

static void print_help(void)
{
    print_synopsis(stdout);
    fputs("\n"
          "Generates a Gaussian random permeability field and/or the first-order pressure and\n"
          "velocity fields of steady flow through it, and writes the files the parameter files\n"
          "name. One item per line; numbers are read from the start of their line, so a comment\n"
          "may follow a number; a file name takes its whole line.\n"
          "\n"
          "RUNFILE   run choice (0 permeability, 1 flow on the field of DATAFILE, 2 both);\n"
          "          noise source (0 draw, 1 read from the data file); noise writing (0 write\n"
          "          to the file named on the next line, 1 do not); [noise file name];\n"
          "          field file format (0 ASCII, 1 binary, other none); flow placement mode\n"
          "          (1 the field is one period of the flow, other: padded as generated);\n"
          "          NX, NY, NZ; DX, DY, DZ.\n"
          "COVFILE   seed; number of structures; per structure 12 lines: weight, model type,\n"
          "          exponent, three correlation lengths, first axis x y z, second axis x y z;\n"
          "          mean and variance of the normal field (ln K or log10 K); field type\n"
          "          (0 normal, 1 lognormal, 2 base-10 lognormal); permeability file name.\n"
          "FLOWFILE  pressure perturbation file; total pressure file; gradient x, y, z;\n"
          "          x-, y-, z-velocity files; pressure difference file (run choices 1, 2).\n"
          "DATAFILE  white noise (noise source 1; the third file when the run choice is 0) or\n"
          "          the log-permeability field for run choice 1, one value per line.\n"
          "\n"
          "--flow darcy computes the flow with zorvel_darcy instead: the first-order solution\n"
          "          of steady Darcy flow on the field as one period (the placement mode is not\n"
          "          read), the gradient taken as the mean head gradient per unit length; the same\n"
          "          files, with head for pressure and no diagnostic files.\n"
          "--interactive asks the parameters at the console and runs both pipelines,\n"
          "writing ASCII files. Exit status 0 on success, non-zero on any failure.\n",
          stdout);
}

/* ---- checking the parameters ------------------------------------------------ */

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

static int check_grid(const run_setup *s)
{
    const int counts[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
    const double sizes[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
    const char axis_names[3] = {'x', 'y', 'z'};
    long long cells = 1;
    for (int a = 0; a < 3; ++a) {
        if (counts[a] < 1) {
            report("%s: the number of cells along %c must be at least 1 (read %d)",
                   s->grid_source, axis_names[a], counts[a]);
            return 0;
        }
        if (!(isfinite(sizes[a]) && sizes[a] > 0.0)) {
            report("%s: the cell length along %c must be positive (read %g)", s->grid_source,
                   axis_names[a], sizes[a]);
            return 0;
        }
        cells *= counts[a];
        if (cells > INT_MAX) {
            report("%s: the grid has more than %d cells", s->grid_source, INT_MAX);
            return 0;
        }
    }
    return 1;
}

/* The axes are prepared on a copy, so that the generation still prepares the
 * caller's values exactly once. The third-axis slots start as NaN: a structure the
 * preparation refuses keeps them, and zero-length axes turn into NaN as well. */
static int prepare_structures(const run_setup *s, vario_mod *prepared)
{
    const int count = s->vario.Nvario;
    if (count < 1) {
        report("%s: the number of structures must be at least 1 (read %d)",
               s->covariance_source, count);
        return 0;
    }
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
    for (int structure = 0; structure < count; ++structure) {
        for (int slot = 0; slot < 9; ++slot) {
            if (!isfinite(prepared->ap[9 * structure + slot])) {
                report("%s: structure %d: the first two axes must be non-zero and "
                       "orthogonal, and the correlation lengths finite",
                       s->covariance_source, structure + 1);
                return 0;
            }
        }
    }
    return 1;
}

static int cell_count(const grid_mod *grid) { return grid->NX * grid->NY * grid->NZ; }

/* A generation sizes its extended grid after drawing, and perhaps writing, the
 * white noise; sized here first, a grid the generator cannot take is refused
 * before any file is written. cgrid leaves n at 0 when a dimension exceeds an int. */
static int check_extended_grid(const run_setup *s, const vario_mod *prepared)
{
    if (s->Ksolver == FLOW_ON_GIVEN_FIELD)
        return 1;
    int n[3] = {0, 0, 0};
    cgrid(*prepared, s->grid, n);
    const long long plane = (long long)n[0] * n[1];
    if (n[0] < 1 || n[1] < 1 || n[2] < 1 || plane > INT_MAX - 1 || plane * n[2] > INT_MAX - 1) {
        report("%s: the extended grid that these correlation lengths and cell sizes need has "
               "more than %d nodes", s->covariance_source, INT_MAX - 1);
        return 0;
    }
    return 1;
}

/* ---- the files a run writes ---------------------------------------------------- */

static int collect_outputs(const run_setup *s, output_file out[FILENAME_COUNT])
{
    const int cells = cell_count(&s->grid);
    const int writes_fields = s->format_file == ASCII_FILES || s->format_file == BINARY_FILES;
    const int binary = s->format_file == BINARY_FILES;
    const int generates = s->Ksolver != FLOW_ON_GIVEN_FIELD;
    int count = 0;
    if (generates && s->genere == 0 && s->gwnwrite == 0)
        out[count++] = (output_file){file_roles[NOISE_FILE], s->filename[NOISE_FILE], 0, cells};
    if (generates && writes_fields)
        out[count++] = (output_file){file_roles[FIELD_FILE], s->filename[FIELD_FILE], binary, cells};
    if (s->Ksolver != PERMEABILITY_RUN && writes_fields) {
        for (int entry = PERTURBATION_FILE; entry <= DIFFERENCE_FILE; ++entry) {
            const int values = entry == DIFFERENCE_FILE ? cells - 1 : cells;
            out[count++] = (output_file){file_roles[entry], s->filename[entry], binary, values};
        }
    }
    return count;
}

/* A file that exists must be writable; a new one needs a writable directory. */
static int can_create(const char *name)
{
    if (access(name, F_OK) == 0)
        return access(name, W_OK) == 0;
    const char *slash = strrchr(name, '/');
    if (!slash)
        return access(".", W_OK | X_OK) == 0;
    const size_t length = slash == name ? 1 : (size_t)(slash - name);
    char *directory = malloc(length + 1);
    if (!directory)
        return 0;
    memcpy(directory, name, length);
    directory[length] = '\0';
    const int writable = access(directory, W_OK | X_OK) == 0;
    free(directory);
    return writable;
}

/* Checked before any computation: a run that cannot write its results should not
 * start, and two results in one file would make its summary describe the wrong field. */
static int check_outputs(const output_file *out, int count)
{
    for (int i = 0; i < count; ++i) {
        if (out[i].name[0] == '\0') {
            report("the name of the %s is empty", out[i].role);
            return 0;
        }
        if (!can_create(out[i].name)) {
            report("the %s '%s' cannot be written: %s", out[i].role, out[i].name, strerror(errno));
            return 0;
        }
        for (int j = 0; j < i; ++j) {
            if (strcmp(out[i].name, out[j].name) == 0) {
                report("the %s and the %s are both named '%s'", out[j].role, out[i].role,
                       out[i].name);
                return 0;
            }
        }
    }
    return 1;
}

/* ---- the pipelines ------------------------------------------------------------- */

static int holds_values(const realization_mod *field, int count)
{
    return field->vector != NULL && field->n == count;
}

static int copy_field(const realization_mod *from, realization_mod *to)
{
    to->vector = malloc((size_t)from->n * sizeof(double));
    if (!to->vector) {
        report("no memory for a copy of the permeability field");
        return 0;
    }
    memcpy(to->vector, from->vector, (size_t)from->n * sizeof(double));
    to->n = from->n;
    to->code = from->code;
    return 1;
}

static void write_field(string name, realization_mod *field, int format)
{
    if (format == ASCII_FILES)
        writefile(name, field);
    else if (format == BINARY_FILES)
        writefile_bin(name, field);
}

/* The flow needs the normal field, which kgeneration2 turns into the lognormal one
 * in place. When a flow follows a lognormal generation, the generation therefore
 * stops at the normal field, and the transform and the field file are done here,
 * by the same routines and in the same order: the file holds the same bits as a
 * generation on its own, and the flow gets the normal field exactly. */
static int generate_permeability(run_setup *s, run_fields *f, realization_mod **log_permeability)
{
    const int lognormal = s->stat.type == 1 || s->stat.type == 2;
    const int keep_normal = s->Ksolver == PERMEABILITY_THEN_FLOW && lognormal;
    statistic_mod stat = s->stat;
    int format = s->format_file;
    if (keep_normal) {
        stat.type = 0;
        format = NO_FILES;
    }
    if (s->genere == 1)
        s->gwnoise.n = cell_count(&s->grid);
    kgeneration2(s->seed, s->grid, stat, s->vario, s->filename, &f->Z, &f->Y, &f->Y1, f->n,
                 &s->genere, &s->gwnwrite, &s->gwnoise, &format);
    if (!holds_values(&f->Y, cell_count(&s->grid))) {
        report("the permeability field could not be generated (see the message above)");
        return 0;
    }
    *log_permeability = &f->Y;
    if (keep_normal) {
        if (!copy_field(&f->Y, &f->normal))
            return 0;
        nor2log(&f->Y, s->stat.type + 2, &f->Y);
        write_field(s->filename[FIELD_FILE], &f->Y, s->format_file);
        *log_permeability = &f->normal;
    }
    return 1;
}

/* A given field gets the extended grid a generation with the same structures would
 * have, so that its flow is padded as in a combined run. */
static void size_flow_on_given_field(run_setup *s, run_fields *f,
                                     realization_mod **log_permeability)
{
    f->n[0] = f->n[1] = f->n[2] = 0;
    cgrid(f->prepared, s->grid, f->n);
    s->Kfield.n = cell_count(&s->grid);
    *log_permeability = &s->Kfield;
}

static void release_field(realization_mod *field);

static int allocate_field(realization_mod *field, int count)
{
    field->vector = malloc((size_t)count * sizeof(double));
    field->n = count;
    field->code = 1;
    return field->vector != NULL;
}

/* --flow darcy: zorvel_darcy on the field as one period, the flow file's gradient
 * as the mean head gradient J. The files are those of the documented flow: head
 * perturbation, total head, total velocities, and the total head of each cell
 * minus that of the cell before it in storage order. A base-10 field is taken to
 * ln K first. */
static int run_darcy_flow(run_setup *s, run_fields *f, const realization_mod *log_permeability)
{
    const int cells = cell_count(&s->grid);
    realization_mod lnk = {0, 0, NULL}, perturbation = {0, 0, NULL}, difference = {0, 0, NULL};
    int ok = allocate_field(&lnk, cells) && allocate_field(&perturbation, cells) &&
             allocate_field(&difference, cells - 1 > 0 ? cells - 1 : 1) && allocate_field(&f->P, cells) &&
             allocate_field(&f->VX, cells) && allocate_field(&f->VY, cells) && allocate_field(&f->VZ, cells);
    if (!ok)
        report("no memory for the Darcy flow fields");
    if (ok) {
        const double to_natural = s->stat.type == 2 ? log(10.0) : 1.0;
        for (int c = 0; c < cells; ++c)
            lnk.vector[c] = to_natural * log_permeability->vector[c];
        const int counts[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
        const double spacing[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
        const double gradient[3] = {s->gradient.x, s->gradient.y, s->gradient.z};
        const zorvel_darcy_fields out = {perturbation.vector, f->P.vector,
                                         {NULL, NULL, NULL},
                                         {f->VX.vector, f->VY.vector, f->VZ.vector}};
        ok = zorvel_darcy(lnk.vector, counts, spacing, gradient, 0, &out) == ZORVEL_OK;
        if (!ok)
            report("the Darcy flow could not be computed: %s", zorvel_last_error());
    }
    if (ok) {
        difference.n = cells - 1;
        for (int c = 0; c < cells - 1; ++c)
            difference.vector[c] = f->P.vector[c + 1] - f->P.vector[c];
        realization_mod *files[] = {&perturbation, &f->P, &f->VX, &f->VY, &f->VZ, &difference};
        for (int i = 0; i < 6; ++i)
            write_field(s->filename[PERTURBATION_FILE + i], files[i], s->format_file);
    }
    release_field(&lnk);
    release_field(&perturbation);
    release_field(&difference);
    return ok;
}

/* In placement mode 1 the field is one whole period of the flow: the extended grid
 * is the grid itself, the only size for which the field covers it. */
static int run_flow(run_setup *s, run_fields *f, realization_mod *log_permeability)
{
    if (s->flow_kind == DARCY_FLOW)
        return run_darcy_flow(s, f, log_permeability);
    int n[3] = {f->n[0], f->n[1], f->n[2]};
    if (s->Psolver == FIELD_IS_ONE_PERIOD) {
        n[0] = s->grid.NX;
        n[1] = s->grid.NY;
        n[2] = s->grid.NZ;
    }
    pgeneration2(n, s->grid, s->stat, s->vario, s->filename, s->gradient, log_permeability,
                 &f->P, &f->VX, &f->VY, &f->VZ, s->Psolver, s->format_file);
    const int cells = cell_count(&s->grid);
    if (!holds_values(&f->P, cells) || !holds_values(&f->VX, cells) ||
        !holds_values(&f->VY, cells) || !holds_values(&f->VZ, cells)) {
        report("the flow fields could not be computed (see the message above)");
        return 0;
    }
    return 1;
}

/* ---- summaries, read back from the files as written ------------------------------- */

typedef struct {
    long count;
    double sum, minimum, maximum;
} value_summary;

static void add_value(value_summary *summary, double value)
{
    if (summary->count == 0 || value < summary->minimum)
        summary->minimum = value;
    if (summary->count == 0 || value > summary->maximum)
        summary->maximum = value;
    summary->sum += value;
    ++summary->count;
}

static void read_binary_values(FILE *fp, value_summary *summary)
{
    double chunk[4096];
    size_t got;
    while ((got = fread(chunk, sizeof(double), sizeof chunk / sizeof chunk[0], fp)) > 0)
        for (size_t i = 0; i < got; ++i)
            add_value(summary, chunk[i]);
}

static void read_ascii_values(FILE *fp, value_summary *summary)
{
    double value;
    while (fscanf(fp, "%lf", &value) == 1)
        add_value(summary, value);
}

static int summarise_output(const output_file *out)
{
    FILE *fp = fopen(out->name, out->binary ? "rb" : "r");
    if (!fp) {
        report("the %s '%s' was not written: %s", out->role, out->name, strerror(errno));
        return 0;
    }
    value_summary summary = {0, 0.0, 0.0, 0.0};
    if (out->binary)
        read_binary_values(fp, &summary);
    else
        read_ascii_values(fp, &summary);
    fclose(fp);
    if (summary.count != out->count) {
        report("the %s '%s' holds %ld values instead of %d", out->role, out->name, summary.count,
               out->count);
        return 0;
    }
    if (summary.count == 0)
        printf("wrote %s: 0 values\n", out->name);
    else
        printf("wrote %s: %ld values, min %.12g, mean %.12g, max %.12g\n", out->name,
               summary.count, summary.minimum, summary.sum / (double)summary.count,
               summary.maximum);
    return 1;
}

/* ---- one run ------------------------------------------------------------------- */

static void release_field(realization_mod *field)
{
    free(field->vector);
    field->vector = NULL;
    field->n = 0;
}

static void release_fields(run_fields *f)
{
    realization_mod *fields[] = {&f->Z, &f->Y, &f->Y1, &f->normal, &f->P, &f->VX, &f->VY, &f->VZ};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        release_field(fields[i]);
    free(f->prepared.ap);
    free(f->prepared.scf);
}

static int run_pipelines(run_setup *s, run_fields *f)
{
    realization_mod *log_permeability = NULL;
    if (s->Ksolver == FLOW_ON_GIVEN_FIELD)
        size_flow_on_given_field(s, f, &log_permeability);
    else if (!generate_permeability(s, f, &log_permeability))
        return 0;
    return s->Ksolver == PERMEABILITY_RUN || run_flow(s, f, log_permeability);
}

static int run(run_setup *s)
{
    run_fields fields;
    memset(&fields, 0, sizeof fields);
    output_file outputs[FILENAME_COUNT];
    int ok = check_run_options(s) && check_grid(s) && prepare_structures(s, &fields.prepared) &&
             check_extended_grid(s, &fields.prepared);
    int output_count = 0;
    if (ok) {
        debuginput(&s->seed, &s->grid, s->filename, &s->vario, &s->stat, &s->gradient,
                   &s->Ksolver, &s->genere, &s->gwnwrite);
        output_count = collect_outputs(s, outputs);
        ok = check_outputs(outputs, output_count) && run_pipelines(s, &fields);
    }
    for (int i = 0; ok && i < output_count; ++i)
        ok = summarise_output(&outputs[i]);
    release_fields(&fields);
    return ok;
}

/* ---- where the parameters come from --------------------------------------------- */

static void read_parameter_files(run_setup *s, int argc, char **argv)
{
    /* The reader ends the process with a message naming any file it needs and
     * cannot open or that ends early, and any file name missing from its list. */
    string files[6] = {argv[0], argv[1], argv[2], argc > 3 ? argv[3] : NULL,
                       argc > 4 ? argv[4] : NULL, NULL};
    readdata3(&s->seed, &s->grid, s->filename, &s->vario, &s->stat, &s->gradient, &s->Ksolver,
              &s->genere, &s->gwnwrite, &s->format_file, &s->Psolver, &s->Kfield, &s->gwnoise,
              files);
    s->grid_source = argv[1];
    s->covariance_source = argv[2];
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
    s->format_file = ASCII_FILES;
    s->Psolver = 0;
    s->grid_source = "console input";
    s->covariance_source = "console input";
    return 1;
}

static void release_setup(run_setup *s)
{
    for (int i = 0; i < FILENAME_COUNT; ++i)
        FreeBlock(s->filename[i]);
    FreeBlock(s->vario.vario);
    FreeBlock(s->vario.alpha);
    FreeBlock(s->vario.ap);
    FreeBlock(s->vario.scf);
    FreeBlock(s->vario.var);
    FreeBlock(s->stat.mean);
    FreeBlock(s->stat.variance);
    release_field(&s->Kfield);
    release_field(&s->gwnoise);
}

int main(int argc, char **argv)
{
    const char *first = argc > 1 ? argv[1] : "";
    if (argc == 2 && strcmp(first, "--help") == 0) {
        print_help();
        return EXIT_SUCCESS;
    }
    if (argc == 2 && strcmp(first, "--version") == 0) {
        printf("zorvel %s\n", ZORVEL_DRIVER_VERSION);
        return EXIT_SUCCESS;
    }
    run_setup setup;
    memset(&setup, 0, sizeof setup);
    if (argc >= 3 && strcmp(first, "--flow") == 0) {
        if (strcmp(argv[2], "darcy") == 0) {
            setup.flow_kind = DARCY_FLOW;
        } else if (strcmp(argv[2], "documented") != 0) {
            report("unknown flow '%s': expected 'documented' or 'darcy'", argv[2]);
            print_synopsis(stderr);
            return EXIT_USAGE;
        }
        argv[2] = argv[0]; /* the parameter files follow; the program name stays first */
        argv += 2;
        argc -= 2;
        first = argc > 1 ? argv[1] : "";
    }
    int ok;
    if (argc == 2 && strcmp(first, "--interactive") == 0) {
        ok = read_console_answers(&setup) && run(&setup);
    } else if (argc >= 3 && argc <= 5 && first[0] != '-') {
        read_parameter_files(&setup, argc, argv);
        ok = run(&setup);
    } else {
        if (first[0] == '-')
            report("unknown option '%s'", first);
        else
            report("expected a run file and a covariance file, and at most two more files");
        print_synopsis(stderr);
        fputs("zorvel --help describes the parameter files.\n", stderr);
        return EXIT_USAGE;
    }
    release_setup(&setup);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
