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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <zorvel/zorvel.h>

#include "command_line.h"
#include "conditioning_data.h"
#include "diagnostic_staging.h"
#include "driver_messages.h"
#include "flow.h"
#include "generation.h"
#include "interruption.h"
#include "outputs.h"
#include "run_checks.h"
#include "run_fields.h"
#include "run_record.h"
#include "tune.h"

#ifndef ZORVEL_DRIVER_VERSION
#define ZORVEL_DRIVER_VERSION "unknown"
#endif

/* The plan goes once the field is made: the flow then has its memory. */
static int run_pipelines(run_setup *s, run_fields *f)
{
    realization_mod *log_permeability = &s->Kfield;
    if (s->Ksolver != FLOW_ON_GIVEN_FIELD && !generate_permeability(s, f, &log_permeability))
        return 0;
    if (!keep_spectral_noise(s, f))
        return 0;
    zorvel_plan_destroy(f->plan);
    f->plan = NULL;
    return s->Ksolver == PERMEABILITY_RUN || run_flow(s, f, log_permeability);
}

/* A run whose memory or files reach this size shows its estimate first. */
static const double large_run_bytes = 512.0 * 1024.0 * 1024.0;

static int run(run_setup *s)
{
    run_fields fields;
    memset(&fields, 0, sizeof fields);
    output_file outputs[FILENAME_COUNT];
    int output_count = 0;
    /* Every output path is checked before the plan computes anything. */
    int ok = check_parameters(s, &fields) && collect_outputs(s, &fields, outputs, &output_count) &&
             check_outputs(s, outputs, output_count) && size_run(s, &fields);
    if (ok)
        size_noise_output(outputs, output_count, fields.noise_values);
    if (ok && s->options.condition_file)
        ok = (s->conditioning = read_conditioning_data(s->options.condition_file)) != NULL;
    if (ok && s->conditioning)
        set_conditioning_kriging(s->conditioning, s->options.kriging_method, s->options.kriging_solver);
    if (ok) {
        const run_size size = estimate_size(s, &fields, outputs, output_count);
        if (!s->options.quiet) {
            echo_parameters(s);
            if (size.memory >= large_run_bytes || size.disk >= large_run_bytes)
                print_size(s, &fields, &size);
        }
        print_generation(s, &fields);
        ok = check_space(s, &fields, outputs, output_count);
    }
    if (ok) {
        start_progress(!s->options.quiet && isatty(STDERR_FILENO),
                       (s->Ksolver != FLOW_ON_GIVEN_FIELD) + (s->Ksolver != PERMEABILITY_RUN) +
                           output_count);
        install_signal_handlers();
        ok = run_pipelines(s, &fields);
        for (int i = 0; ok && i < output_count; ++i)
            outputs[i].data = computed_values(&fields, outputs[i].entry);
        ok = ok && check_finite_results(outputs, output_count) && check_text_precision(outputs, output_count) &&
             write_outputs(s, outputs, output_count);
        discard_diagnostics(); /* held back from a run that failed */
        clear_progress_line();
        if (!s->options.quiet && s->options.settings.effort != ZORVEL_EFFORT_ESTIMATE)
            report_wisdom_trouble();
    }
    for (int i = 0; i < output_count; ++i)
        free(outputs[i].name);
    release_fields(&fields);
    return ok;
}

int main(int argc, char **argv)
{
    /* A run file named "tune" is given as ./tune. */
    if (argc > 1 && strcmp(argv[1], "tune") == 0)
        return run_tune(argc - 1, argv + 1);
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
    release_conditioning_data(setup.conditioning);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
