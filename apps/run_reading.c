/* Reading a run: the parameter files through the documented reader, or the
 * console dialogue; the echo of what was read. */
#include "run_record.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zorvel/genlib.h>
#include <zorvel/simpio.h>
#include <zorvel/toolsIO.h>

#include "driver_messages.h"
#include "file_order.h"

const char *const file_roles[FILENAME_COUNT] = {
    "white-noise file",       "permeability file", "pressure perturbation file",
    "total pressure file",    "x-velocity file",   "y-velocity file",
    "z-velocity file",        "pressure difference file"};
/* The array names of the VTK files. */
const char *const array_names[FILENAME_COUNT] = {
    "white_noise", "permeability", "pressure_perturbation", "pressure",
    "velocity_x",  "velocity_y",   "velocity_z",            "pressure_difference"};

const char *const model_names[10] = {
    "", "exponential", "Gaussian", "spherical", "cardinal sine", "stable", "gamma", "cubic",
    "nugget", "power"};
/* What the help adds: the exponents the models that read one accept. */
const char *const model_exponents[10] = {
    "", "", "", "", "", " (exponent in (0, 2])", " (exponent > 0)", "", "", " (exponent in (0, 2))"};


static void add_input(run_setup *s, const char *role, const char *name)
{
    s->inputs[s->input_count].role = role;
    s->inputs[s->input_count++].name = name;
}

/* The files the reader opened, as its run choice and noise source have it
 * open them: no output may replace one of them. */
static void list_inputs(run_setup *s, string *argv)
{
    s->input_count = 0;
    add_input(s, "run file", argv[1]);
    add_input(s, "covariance file", argv[2]);
    if (s->Ksolver != PERMEABILITY_RUN)
        add_input(s, "flow file", argv[3]);
    if (s->Ksolver == FLOW_ON_GIVEN_FIELD)
        add_input(s, "log-permeability data file", argv[4]);
    else if (s->genere == 1)
        add_input(s, "white-noise data file", s->noise_data_file);
}

/* While the reader reads, the files it was given and what it has read of the
 * run choice, for the line that follows its own when it ends the process. */
static struct {
    char *const *files;
    int count;
    const run_setup *setup;
} reading;

static const char *given_role(int place)
{
    const int choice = reading.setup->Ksolver;
    if (place == 0)
        return "run file";
    if (place == 1)
        return "covariance file";
    if (place == 2)
        return choice == PERMEABILITY_RUN ? "white-noise data file" : "flow file";
    return choice == FLOW_ON_GIVEN_FIELD ? "log-permeability data file" : "white-noise data file";
}

/* The reader's line for a file it cannot open keeps its documented words
 * (scripts match them); this one follows it in the driver's words. */
static void explain_unopened_file(void)
{
    if (!reading.files)
        return;
    for (int i = 0; i < reading.count; ++i) {
        FILE *stream = fopen(reading.files[i], "r");
        if (stream) {
            fclose(stream);
            continue;
        }
        const int reason = errno;
        static const char *const ordinals[] = {"first", "second", "third", "fourth"};
        report("%s: cannot open the %s (the %s file given): %s", reading.files[i], given_role(i),
               ordinals[i < 4 ? i : 3], strerror(reason));
        return;
    }
}

void read_parameter_files(run_setup *s, const char *program, char **files, int count)
{
    if (!check_file_order(files, count))
        exit(EXIT_FAILURE);
    static int hook_set;
    if (!hook_set)
        hook_set = atexit(explain_unopened_file) == 0;
    reading.files = files;
    reading.count = count;
    reading.setup = s;
    /* The reader ends the process with a message naming any file it needs and
     * cannot open or that ends early, any number item it cannot read, and any
     * file name missing from its list. */
    string argv[6] = {(string)program, files[0], files[1], count > 2 ? files[2] : NULL,
                      count > 3 ? files[3] : NULL, NULL};
    readdata3(&s->seed, &s->grid, s->filename, &s->vario, &s->stat, &s->gradient, &s->Ksolver,
              &s->genere, &s->gwnwrite, &s->format_file, &s->Psolver, &s->Kfield, &s->gwnoise,
              argv);
    reading.files = NULL;
    s->grid_source = files[0];
    s->covariance_source = files[1];
    s->noise_data_file = s->Ksolver == PERMEABILITY_RUN ? argv[3] : argv[4];
    s->flow_source = argv[3];
    s->field_data_file = argv[4];
    list_inputs(s, argv);
}

/* The dialogue asks every file name but the pressure difference file's; that one is
 * asked here, in the same manner. The run draws and writes the noise and writes
 * ASCII files, padded for the flow as generated. */
int read_console_answers(run_setup *s)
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
    s->flow_source = "console input";
    return 1;
}

zorvel_status read_run_settings(int padding, int threads, int noise, zorvel_options *settings)
{
    zorvel_options_init(settings);
    settings->padding = ZORVEL_PADDING_COMPACT;
    settings->noise = ZORVEL_NOISE_DOCUMENTED;
    const zorvel_status status = zorvel_options_from_environment(settings);
    if (padding >= 0)
        settings->padding = padding;
    if (threads >= 0)
        settings->threads = threads;
    if (noise >= 0)
        settings->noise = noise;
    return status;
}

int check_noise_choice(const zorvel_options *settings, long seed, const char *source)
{
    if (settings->noise == ZORVEL_NOISE_SPECTRAL && settings->padding == ZORVEL_PADDING_COMPACT) {
        report("the spectral noise draws on every node of the extended grid, which compact padding leaves "
               "empty: run it with --padding exact, or take --noise counter or documented");
        return 0;
    }
    if (settings->noise != ZORVEL_NOISE_DOCUMENTED) {
        if (seed >= 0)
            return 1;
        report("%s: the seed is %ld; the %s noise takes seeds from 0 up", source, seed,
               settings->noise == ZORVEL_NOISE_SPECTRAL ? "spectral" : "counter");
        return 0;
    }
    if (zorvel_check_seed(seed) == ZORVEL_OK)
        return 1;
    report("%s: %s", source, zorvel_last_error());
    return 0;
}

/* Releases the arrays of the structures and statistics read from the
 * parameter files (FreeBlock ignores null ones). */
static void release_parameter_records(vario_mod *vario, statistic_mod *stat)
{
    FreeBlock(vario->vario);
    FreeBlock(vario->alpha);
    FreeBlock(vario->ap);
    FreeBlock(vario->scf);
    FreeBlock(vario->var);
    FreeBlock(stat->mean);
    FreeBlock(stat->variance);
}

void release_setup(run_setup *s)
{
    for (int i = 0; i < FILENAME_COUNT; ++i)
        FreeBlock(s->filename[i]);
    release_parameter_records(&s->vario, &s->stat);
    free(s->Kfield.vector);
    s->Kfield.vector = NULL;
    s->Kfield.n = 0;
    free(s->gwnoise.vector);
    s->gwnoise.vector = NULL;
    s->gwnoise.n = 0;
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
void echo_parameters(run_setup *s)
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

file_format field_format(const run_setup *s)
{
    if (s->options.format != FORMAT_NONE)
        return s->options.format;
    if (s->format_file == RUN_FILE_ASCII)
        return FORMAT_ASCII;
    return s->format_file == RUN_FILE_BINARY ? FORMAT_BIN : FORMAT_NONE;
}

/* NX*NY*NZ, saturated at LLONG_MAX: sizes are estimated before the grid check
 * refuses counts beyond an int, and three ints can overflow even 64 bits. */
long long cell_count(const grid_mod *grid)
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
