/* generation.h -- the permeability field of a run of zorvel, through a zorvel_ plan. */
#ifndef ZORVEL_APPS_GENERATION_H
#define ZORVEL_APPS_GENERATION_H

#include "run_fields.h"
#include "run_record.h"

/* Before anything is computed: the plan of the run's padding (it sizes the
 * extended grid, and with it the white-noise file) on f->model, and in exact
 * padding the noise of a data file (noise source 1). 0 after reporting why. */
int make_plan(const run_setup *s, run_fields *f, int padding);
int read_exact_noise(const run_setup *s, run_fields *f);
/* A fresh stream of the run's seed, of the noise its settings select (the
 * documented one takes s and -s alike; the counter one seeds from 0 up,
 * checked with the parameters). */
zorvel_status seed_stream(const run_setup *s, zorvel_noise **stream);
/* The white-noise file of the compact road holds no more than one value per cell. */
int check_compact_noise(const run_setup *s);

/* The field, conditioned when the run has data; *log_permeability is then the
 * normal field a flow takes. 0 after reporting why. */
/* Which padding, extended grid, white noise and threads the run uses, on standard output. */
void print_generation(const run_setup *s, const run_fields *f);
int generate_permeability(const run_setup *s, run_fields *f, realization_mod **log_permeability);
/* "spectral", "counter" or "documented". */
const char *stream_name(int noise);
/* A run that writes the spectral stream's noise computes it on the plan, into
 * f->Z, before the plan is released; 0 after reporting a failure. */
int keep_spectral_noise(const run_setup *s, run_fields *f);

#endif
