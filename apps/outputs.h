/* outputs.h -- the files a run of zorvel writes: which, checked before any
 * computation, their size, and writing them once everything is computed. */
#ifndef ZORVEL_APPS_OUTPUTS_H
#define ZORVEL_APPS_OUTPUTS_H

#include <zorvel/zorvel.h>

#include "file_identity.h"
#include "output_formats.h"
#include "run_fields.h"
#include "run_record.h"

typedef struct {
    int entry;          /* in the filename table */
    char *name;         /* where it is written (owned) */
    file_format format;
    long long values;   /* in the file */
    double bytes;       /* estimated size */
    const double *data; /* set once computed */
} output_file;

/* The run's outputs in the order of writing; 0 after reporting why. */
int collect_outputs(const run_setup *s, const run_fields *f, output_file out[FILENAME_COUNT],
                    int *count);
/* The flow's diagnostic files, written in the working directory, and what they are called in messages. */
extern const char *const diagnostic_names[2];
extern const char *const diagnostic_roles[2];

/* The white-noise file's values once the run is sized. */
void size_noise_output(output_file *out, int count, long long values);
/* Every path writable (the diagnostic files' too), no two outputs one file
 * and no output one of the files the run read (through links too);
 * 0 after reporting the first refused. */
int check_outputs(const run_setup *s, const output_file *out, int count);

typedef struct {
    double cells, nodes; /* of the grid and of the extended grid */
    double memory, disk; /* bytes */
} run_size;

int writes_diagnostics(const run_setup *s);
run_size estimate_size(const run_setup *s, const run_fields *f, const output_file *out, int count);
void print_size(const run_setup *s, const run_fields *f, const run_size *size);
/* Every file fits in the free space of its file system; 0 after reporting the first that does not. */
int check_space(const run_setup *s, const run_fields *f, const output_file *out, int count);

/* The fixed-decimal text keeps every field written as ASCII; checked before any file is written. */
int check_text_precision(const output_file *out, int count);
int check_finite_results(const output_file *out, int count);
/* In order, each followed by its summary line, stopping at the first failure. */
int write_outputs(const run_setup *s, output_file *out, int count);

#endif
