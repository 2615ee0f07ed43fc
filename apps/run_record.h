/* run_record.h -- one run of the drivers: what the parameter files or the
 * console answers describe, and the options of the command line. Shared by
 * zorvel and zorvel-mpi. */
#ifndef ZORVEL_APPS_RUN_RECORD_H
#define ZORVEL_APPS_RUN_RECORD_H

#include <zorvel/geostat.h>
#include <zorvel/pressure.h>
#include <zorvel/zorvel.h>

#include "output_formats.h"

enum { FILENAME_COUNT = 8 };
enum {
    NOISE_FILE = 0, FIELD_FILE = 1, PERTURBATION_FILE = 2, TOTAL_PRESSURE_FILE = 3,
    X_VELOCITY_FILE = 4, Y_VELOCITY_FILE = 5, Z_VELOCITY_FILE = 6, DIFFERENCE_FILE = 7
};
enum { PERMEABILITY_RUN = 0, FLOW_ON_GIVEN_FIELD = 1, PERMEABILITY_THEN_FLOW = 2 };
enum { RUN_FILE_ASCII = 0, RUN_FILE_BINARY = 1 }; /* the run file's format codes */
enum { FIELD_IS_ONE_PERIOD = 1 };
enum { FLOW_DOCUMENTED = 0, FLOW_DARCY = 1 }; /* --flow documented | darcy */

/* What each entry of the filename table holds, and the array names of its VTK file. */
extern const char *const file_roles[FILENAME_COUNT];
extern const char *const array_names[FILENAME_COUNT];
/* The model types 1 to 9 by name, and what the help adds about their exponents. */
extern const char *const model_names[10];
extern const char *const model_exponents[10];

typedef struct {
    file_format format; /* FORMAT_NONE: as the run file says */
    int quiet;
    int diagnostics; /* ZORVEL_DIAGNOSTICS_WRITE or _NONE */
    int flow;        /* FLOW_DOCUMENTED or FLOW_DARCY */
    /* The run-time settings: the environment's (ZORVEL_FFT, ZORVEL_THREADS,
     * ZORVEL_PADDING, ZORVEL_NOISE; compact padding and the documented noise unless
     * they say), then --padding's, --threads' and --noise's. */
    zorvel_options settings;
    const char *condition_file; /* --condition: data the generated field honours */
    int kriging_method;         /* --kriging: ZORVEL_KRIGING_SIMPLE (0) or _ORDINARY */
    int kriging_solver;         /* --solver: ZORVEL_SOLVER_AUTO (0), _DENSE or _ITERATIVE */
} command_options;

struct conditioning_data;

/* A file the run reads, and what it is called in messages. */
typedef struct {
    const char *role;
    const char *name;
} run_input;
enum { RUN_INPUT_LIMIT = 4 }; /* run, covariance, flow and data files */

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
    const char *flow_source;       /* where the gradient came from */
    const char *field_data_file;   /* the data file of the log-permeability (run choice 1) */
    run_input inputs[RUN_INPUT_LIMIT]; /* the parameter and data files read (none from the console) */
    int input_count;
    command_options options;
    struct conditioning_data *conditioning; /* read from options.condition_file */
} run_setup;

/* The documented reader on files[0..count-1] (run, covariance, flow, data files).
 * It ends the process with a message naming any file it needs and cannot open
 * or that ends early, any number item it cannot read, and any file name missing
 * from its list. */
void read_parameter_files(run_setup *s, const char *program, char **files, int count);
/* The console dialogue; 0 after reporting why when the input ends early. */
int read_console_answers(run_setup *s);
/* The parameters as read, on standard output. */
void echo_parameters(run_setup *s);
/* Releases what the reading allocated (not the conditioning data). */
void release_setup(run_setup *s);

/* The settings of a run: the library's defaults with compact padding (the
 * documented sizing) and the documented noise, then the environment's, then
 * `padding`, `threads` and `noise` unless they are -1. ZORVEL_ERR_INPUT
 * (zorvel_last_error() says why) for a setting the library does not know. */
zorvel_status read_run_settings(int padding, int threads, int noise, zorvel_options *settings);
/* The white noise settings chose, for a run drawing from `seed` (read from
 * `source`): 0 after reporting a refusal (the spectral noise in compact
 * padding, a negative seed of the counter or spectral noise, a seed the
 * documented generator refuses). Both drivers' one rule. */
int check_noise_choice(const zorvel_options *settings, long seed, const char *source);


/* The field file format: --format's, else the run file's code's (FORMAT_NONE: no field files). */
file_format field_format(const run_setup *s);

/* NX*NY*NZ, saturated at LLONG_MAX: sizes are estimated before the grid check
 * refuses counts beyond an int, and three ints can overflow even 64 bits. */
long long cell_count(const grid_mod *grid);

#endif
