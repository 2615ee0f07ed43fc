/* The command line of zorvel: its options, the environment's settings, and the help. */
#define _POSIX_C_SOURCE 200809L /* setenv */

#include "command_line.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zorvel/pressure.h>
#include <zorvel/zorvel.h>

#include "driver_messages.h"
#include "output_formats.h"

static void print_synopsis(FILE *out)
{
    fputs("usage: zorvel RUNFILE COVFILE [FLOWFILE] [DATAFILE] [OPTIONS]\n"
          "       zorvel --interactive [OPTIONS]\n"
          "       zorvel tune SHAPE [--effort measure|patient] [--threads N] [--padding MODE]\n"
          "                   [--length L]   (zorvel tune --help)\n"
          "       zorvel -h | --help | -V | --version\n",
          out);
}

void print_help(void)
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
          "  --noise STREAM    the white noise drawn from the seed (else ZORVEL_NOISE, else\n"
          "                    documented):\n"
          "    documented  the documented generator: the documented fields and noise files\n"
          "    counter     the counter stream (Philox4x32-10): every seed from 0 up its own\n"
          "                stream, the same noise for any thread or rank count\n"
          "    spectral    exact padding only: the white noise drawn on the extended grid's\n"
          "                spectrum, one transform a field; every seed from 0 up, the same\n"
          "                field for any thread count; its noise file is the real white noise\n"
          "                whose convolution is the field\n"
          "  --condition FILE  make the generated field honour measured values: one per\n"
          "                    line, x y z value, x y z from the corner of cell (0, 0, 0)\n"
          "                    in the grid's units, the value in the normal field's units\n"
          "                    (ln K or log10 K for the lognormal types), and optionally\n"
          "                    a fifth number, the value's measurement variance (its units\n"
          "                    squared): noisy data are smoothed, not honoured; data in one\n"
          "                    cell are averaged\n"
          "  --kriging METHOD  the kriging of --condition: simple (the mean of the run file,\n"
          "                    the default) or ordinary (an unknown constant mean)\n"
          "  --solver SOLVER   the kriging system's solve: auto (the default: dense up to\n"
          "                    some 2 000 data cells, iterative beyond), dense (a Cholesky\n"
          "                    factor, memory as the square of the data) or iterative\n"
          "                    (conjugate gradients, by the stored covariance of the data\n"
          "                    up to 1 GB, else by FFT with memory as the grid)\n"
          "  --effort EFFORT   FFTW's planning of the field's transforms (else ZORVEL_EFFORT,\n"
          "                    else estimate): estimate, no timing runs, the same files on\n"
          "                    every machine and run; measure or patient, algorithms timed\n"
          "                    here (patient the longer) and kept as FFTW wisdom in\n"
          "                    ZORVEL_WISDOM (a file, or off), else $XDG_CACHE_HOME/zorvel/,\n"
          "                    else ~/.cache/zorvel/: the fields may differ from estimate's\n"
          "                    in the last digits, the same for any N and for every run\n"
          "                    that plans from the same wisdom (see zorvel tune)\n"
          "  --threads N       threads for every stage, 1 to 4096 (else ZORVEL_THREADS, else\n"
          "                    the cores the process may use); the files are the same for any N\n"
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
          "success, non-zero on any failure. An output that is a symbolic link is written only\n"
          "when the link leads to a file in its own directory, or to a device or a pipe.\n"
          "\n"
          "Environment: ZORVEL_THREADS=N (as --threads), ZORVEL_PADDING=compact|exact (as\n"
          "--padding), ZORVEL_NOISE=documented|counter|spectral (as --noise), ZORVEL_FFT=fftw|fourt\n"
          "(the transform; the same files either way), ZORVEL_EFFORT=estimate|measure|patient\n"
          "(as --effort), ZORVEL_WISDOM=FILE|off (the wisdom file of --effort).\n",
          stdout);
}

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

/* "estimate", "measure" or "patient". */
int parse_effort(const char *text, int *effort)
{
    if (strcmp(text, "estimate") == 0)
        *effort = ZORVEL_EFFORT_ESTIMATE;
    else if (strcmp(text, "measure") == 0)
        *effort = ZORVEL_EFFORT_MEASURE;
    else if (strcmp(text, "patient") == 0)
        *effort = ZORVEL_EFFORT_PATIENT;
    else
        return usage_error("--effort takes estimate, measure or patient, not '%s'", text);
    return 1;
}

/* "documented", "counter" or "spectral"; the environment's ZORVEL_NOISE when no option says. */
static int parse_noise(const char *text, int *noise)
{
    if (strcmp(text, "documented") == 0)
        *noise = ZORVEL_NOISE_DOCUMENTED;
    else if (strcmp(text, "counter") == 0)
        *noise = ZORVEL_NOISE_COUNTER;
    else if (strcmp(text, "spectral") == 0)
        *noise = ZORVEL_NOISE_SPECTRAL;
    else
        return usage_error("--noise takes documented, counter or spectral, not '%s'", text);
    return 1;
}

int parse_padding(const char *text, int *padding)
{
    if (strcmp(text, "exact") == 0)
        *padding = ZORVEL_PADDING_EXACT;
    else if (strcmp(text, "compact") == 0)
        *padding = ZORVEL_PADDING_COMPACT;
    else
        return usage_error("--padding takes exact or compact, not '%s'", text);
    return 1;
}

/* A count of threads from 1 to 4096, digits only. */
int parse_threads(const char *text, int *threads)
{
    char *end = NULL;
    errno = 0;
    const long count = text[0] >= '0' && text[0] <= '9' ? strtol(text, &end, 10) : 0;
    if (errno != 0 || end == NULL || *end != '\0' || count < 1 || count > 4096)
        return usage_error("--threads takes a count from 1 to 4096, not '%s'", text);
    *threads = (int)count;
    return 1;
}

/* One of `count` names, its index into *choice; else a usage error. */
static int parse_choice(const char *text, const char *const *names, int count, const char *message, int *choice)
{
    for (int i = 0; i < count; ++i) {
        if (strcmp(text, names[i]) == 0) {
            *choice = i;
            return 1;
        }
    }
    return usage_error(message, text);
}

static const char *const kriging_methods[] = {"simple", "ordinary"};         /* ZORVEL_KRIGING_* */
static const char *const kriging_solvers[] = {"auto", "dense", "iterative"}; /* ZORVEL_SOLVER_* */

int parse_command_line(int argc, char **argv, command_line *c)
{
    memset(c, 0, sizeof *c);
    c->options.format = FORMAT_NONE;
    c->options.diagnostics = ZORVEL_DIAGNOSTICS_WRITE;
    int padding = -1, threads = -1, noise = -1, effort = -1;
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
        } else if (strcmp(a, "--kriging") == 0 || strncmp(a, "--kriging=", 10) == 0) {
            const char *value = a[9] == '=' ? a + 10 : (i + 1 < argc ? argv[++i] : NULL);
            if (!value)
                return usage_error("%s", "--kriging needs simple or ordinary");
            if (!parse_choice(value, kriging_methods, 2, "--kriging takes simple or ordinary, not '%s'",
                              &c->options.kriging_method))
                return 0;
        } else if (strcmp(a, "--solver") == 0 || strncmp(a, "--solver=", 9) == 0) {
            const char *value = a[8] == '=' ? a + 9 : (i + 1 < argc ? argv[++i] : NULL);
            if (!value)
                return usage_error("%s", "--solver needs auto, dense or iterative");
            if (!parse_choice(value, kriging_solvers, 3, "--solver takes auto, dense or iterative, not '%s'",
                              &c->options.kriging_solver))
                return 0;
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
        } else if (strncmp(a, "--noise=", 8) == 0) {
            if (!parse_noise(a + 8, &noise))
                return 0;
        } else if (strcmp(a, "--noise") == 0) {
            if (i + 1 == argc)
                return usage_error("%s", "--noise needs documented, counter or spectral");
            if (!parse_noise(argv[++i], &noise))
                return 0;
        } else if (strcmp(a, "--effort") == 0 || strncmp(a, "--effort=", 9) == 0) {
            const char *value = a[8] == '=' ? a + 9 : (i + 1 < argc ? argv[++i] : NULL);
            if (!value)
                return usage_error("%s", "--effort needs estimate, measure or patient");
            if (!parse_effort(value, &effort))
                return 0;
        } else if (strncmp(a, "--padding=", 10) == 0) {
            if (!parse_padding(a + 10, &padding))
                return 0;
        } else if (strcmp(a, "--padding") == 0) {
            if (i + 1 == argc)
                return usage_error("%s", "--padding needs exact or compact");
            if (!parse_padding(argv[++i], &padding))
                return 0;
        } else if (strncmp(a, "--threads=", 10) == 0) {
            if (!parse_threads(a + 10, &threads))
                return 0;
        } else if (strcmp(a, "--threads") == 0) {
            if (i + 1 == argc)
                return usage_error("%s", "--threads needs a count");
            if (!parse_threads(argv[++i], &threads))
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
    /* The library's run-time settings (ZORVEL_FFT, ZORVEL_THREADS, ZORVEL_PADDING,
     * ZORVEL_NOISE): a value it does not know is refused here, before anything is
     * read or written. */
    if (read_run_settings(padding, threads, noise, &c->options.settings) != ZORVEL_OK)
        return usage_error("%s", zorvel_last_error());
    if (effort >= 0)
        c->options.settings.effort = effort;
    if (threads > 0) {
        /* The documented flow routines take their settings from the environment. */
        char count[16];
        snprintf(count, sizeof count, "%d", threads);
        setenv("ZORVEL_THREADS", count, 1);
    }
    if (c->interactive && c->file_count > 0)
        return usage_error("%s", "--interactive takes no parameter files");
    if (!c->interactive && c->file_count < 2)
        return usage_error("%s", "expected a run file and a covariance file, and at most two "
                                 "more files");
    return 1;
}
