/* Writing the outputs once everything is computed, each followed by its summary line. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "diagnostic_staging.h"
#include "driver_messages.h"
#include "generation.h"
#include "interruption.h"
#include "outputs.h"

/* A result that overflowed is an error, never a file: checked before any file
 * is written. The grid formats' last pressure difference is NaN by design. */
int check_finite_results(const output_file *out, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!out[i].data)
            continue; /* the seed's noise, drawn again as it is written: deviates are finite */
        const int last_is_nan = out[i].entry == DIFFERENCE_FILE &&
                                (out[i].format == FORMAT_NPY || out[i].format == FORMAT_VTI);
        const size_t checked = (size_t)out[i].values - (last_is_nan ? 1 : 0);
        if (zorvel_check_finite("value", out[i].data, checked) == ZORVEL_OK)
            continue;
        report("the %s '%s' is not written: %s (the computation overflowed)", file_roles[out[i].entry],
               out[i].name, zorvel_last_error());
        return 0;
    }
    return 1;
}

/* Checked before any file is written, so that a refused run writes nothing. */
int check_text_precision(const output_file *out, int count)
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

/* The values scaled by 2^-64 sum without overflow (fewer than 2^63 of them,
 * each below 2^1024); the scaling is exact for all but values below 2^-958,
 * which matter only when the plain sum, finite then, is the one taken. */
static const double summing_scale = 0x1p-64;

/* The mean of a sum of `count` values, and of the same values scaled: the plain
 * sum's bits when it is finite, else the scaled one's (a field of 1e308). */
static double mean_of(double sum, double scaled_sum, long long count)
{
    return isfinite(sum) ? sum / (double)count : scaled_sum / (double)count / summing_scale;
}

/* The summary of the values the file holds; a NaN (the grid formats' last
 * pressure difference) counts as a value and stays out of the statistics. */
static void print_summary(const output_file *o)
{
    clear_progress_line(); /* the summary takes the progress line's place */
    long long counted = 0;
    double sum = 0.0, scaled_sum = 0.0, minimum = 0.0, maximum = 0.0;
    for (long long i = 0; i < o->values; ++i) {
        const double value = o->data[i];
        if (isnan(value))
            continue;
        if (counted == 0 || value < minimum)
            minimum = value;
        if (counted == 0 || value > maximum)
            maximum = value;
        sum += value;
        scaled_sum += value * summing_scale;
        ++counted;
    }
    if (counted == 0)
        printf("wrote %s: %lld values\n", o->name, o->values);
    else
        printf("wrote %s: %lld values, min %.12g, mean %.12g, max %.12g\n", o->name, o->values,
               minimum, mean_of(sum, scaled_sum, counted), maximum);
}

/* The drawn white noise, drawn again from a fresh stream of the seed (the same
 * values) when its file is written: the generation draws straight into the
 * plan and never holds the noise beside it. NULL after reporting why. */
static double *redrawn_noise(const run_setup *s, const output_file *o)
{
    double *noise = malloc((size_t)o->values * sizeof(double));
    zorvel_noise *stream = NULL;
    zorvel_status status = noise ? seed_stream(s, &stream) : ZORVEL_ERR_MEMORY;
    if (status == ZORVEL_OK)
        status = zorvel_noise_fill(stream, noise, (size_t)o->values);
    zorvel_noise_destroy(stream);
    if (status == ZORVEL_OK)
        return noise;
    if (noise)
        report("the %s was not written: %s", file_roles[o->entry], zorvel_last_error());
    else
        report("the %s was not written: No memory available for its %lld values",
               file_roles[o->entry], o->values);
    free(noise);
    return NULL;
}

/* In order, stopping at the first failure; the files written before it are complete. */
int write_outputs(const run_setup *s, output_file *out, int count)
{
    if (!publish_diagnostics())
        return 0;
    for (int i = 0; i < count; ++i) {
        begin_stage("writing", out[i].name);
        double *noise = NULL;
        if (out[i].entry == NOISE_FILE && !out[i].data) {
            if (!(noise = redrawn_noise(s, &out[i])))
                return 0;
            out[i].data = noise;
        }
        set_file_being_written(out[i].name);
        const zorvel_status status = write_output(s, &out[i]);
        set_file_being_written(NULL);
        if (status != ZORVEL_OK) {
            report("the %s was not written: %s", file_roles[out[i].entry], zorvel_last_error());
            free(noise);
            return 0;
        }
        print_summary(&out[i]);
        if (noise) {
            free(noise);
            out[i].data = NULL;
        }
    }
    return 1;
}
