/* The permeability field: white noise of the seed (or of a data file) convolved
 * by a zorvel_ plan, in compact padding (the documented sizing, the documented
 * field's bits) or exact padding; then the statistics, the conditioning and the
 * lognormal transform. */
#include "generation.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conditioning_data.h"
#include "driver_messages.h"

/* Reports the library's failure; memory that ran out in the documented words. */
static int failure(const char *what, zorvel_status status)
{
    if (status == ZORVEL_ERR_MEMORY)
        report("%s: No memory available (%s)", what, zorvel_last_error());
    else
        report("%s: %s", what, zorvel_last_error());
    return 0;
}

int make_plan(const run_setup *s, run_fields *f, int padding)
{
    zorvel_options options = s->options.settings;
    options.padding = padding;
    if (s->Ksolver == FLOW_ON_GIVEN_FIELD)
        options.noise = ZORVEL_NOISE_DEFAULT; /* the flow's plan draws nothing */
    const int cells[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
    const double spacing[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
    const zorvel_status status = zorvel_plan_create(f->model, cells, spacing, &options, &f->plan);
    if (status == ZORVEL_ERR_SIZE && padding == ZORVEL_PADDING_COMPACT) {
        report("%s: the extended grid that these correlation lengths and cell sizes need has "
               "more than %d nodes", s->covariance_source, INT_MAX - 1);
        return 0;
    }
    if (status != ZORVEL_OK)
        return failure(padding == ZORVEL_PADDING_EXACT ? "exact padding" : s->covariance_source, status);
    zorvel_plan_extended(f->plan, f->n);
    f->noise_values = (long long)zorvel_plan_noise_count(f->plan);
    return 1;
}

/* Exactly `count` finite values separated by white space, after a UTF-8
 * byte-order mark if the file starts with one, into `values` (or only checked
 * when it is NULL). `takes` says what the run takes them for. */
static int read_noise_values(const char *path, long long count, double *values, const char *takes)
{
    FILE *fp = fopen(path, "r");
    if (!fp) {
        report("the white-noise file '%s' cannot be read: %s", path, strerror(errno));
        return 0;
    }
    static const unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
    unsigned char start[3];
    if (fread(start, 1, 3, fp) != 3 || memcmp(start, mark, 3) != 0)
        rewind(fp);
    long long read = 0;
    int ok = 1;
    for (double value; ok && read < count; ++read) {
        const int converted = fscanf(fp, "%lf", &value);
        if (converted == EOF)
            break;
        if (converted != 1 || !isfinite(value)) {
            report("the white-noise file '%s': value %lld is %s", path, read + 1,
                   converted != 1 ? "not a number" : "not finite");
            ok = 0;
        } else if (values)
            values[read] = value;
    }
    if (ok && read < count) {
        report("the white-noise file '%s' holds %lld values; %s %lld", path, read, takes, count);
        ok = 0;
    }
    int next = EOF;
    while (ok && (next = fgetc(fp)) != EOF && isspace(next))
        ;
    if (ok && next != EOF) {
        report("the white-noise file '%s' holds more than %lld values; %s %lld", path, count, takes, count);
        ok = 0;
    }
    fclose(fp);
    return ok;
}

/* Every node's white noise from the data file (noise source 1), which must hold
 * one value per node: the field's cells first, then the other nodes. */
int read_exact_noise(const run_setup *s, run_fields *f)
{
    if (!new_field(&f->Z, (int)f->noise_values, "the white noise"))
        return 0;
    return read_noise_values(s->noise_data_file, f->noise_values, f->Z.vector,
                             "exact padding takes one per node of the extended grid,");
}

/* The documented reader took the noise of the grid's cells from the file; one
 * holding more (or any fault after them) is refused, as the exact road does. */
int check_compact_noise(const run_setup *s)
{
    return read_noise_values(s->noise_data_file, cell_count(&s->grid), NULL,
                             "compact padding takes one per cell,");
}

zorvel_status seed_stream(const run_setup *s, zorvel_noise **stream)
{
    if (s->options.settings.noise == ZORVEL_NOISE_SPECTRAL)
        return zorvel_noise_create_spectral((uint64_t)s->seed, stream);
    if (s->options.settings.noise == ZORVEL_NOISE_COUNTER)
        return zorvel_noise_create_counter((uint64_t)s->seed, stream);
    return zorvel_noise_create(s->seed, stream);
}

const char *stream_name(int noise)
{
    return noise == ZORVEL_NOISE_SPECTRAL ? "spectral" : noise == ZORVEL_NOISE_COUNTER ? "counter" : "documented";
}

/* The spectral stream's white noise lives on the plan's spectrum: a run that
 * writes it keeps it in f->Z (every node's real noise) before the plan goes. */
int keep_spectral_noise(const run_setup *s, run_fields *f)
{
    if (s->options.settings.noise != ZORVEL_NOISE_SPECTRAL || s->genere != 0 || s->gwnwrite != 0 ||
        s->Ksolver == FLOW_ON_GIVEN_FIELD)
        return 1;
    if (!new_field(&f->Z, (int)zorvel_plan_noise_count(f->plan), "the white noise"))
        return 0;
    zorvel_noise *stream = NULL;
    zorvel_status status = seed_stream(s, &stream);
    if (status == ZORVEL_OK)
        status = zorvel_plan_noise(f->plan, stream, f->Z.vector);
    zorvel_noise_destroy(stream);
    if (status == ZORVEL_OK)
        return 1;
    report("the white noise could not be computed: %s", zorvel_last_error());
    return 0;
}

/* The standard field into f->Y: the noise of the data file convolved, or a
 * fresh stream of the seed drawn straight into the plan (the noise file, when
 * the run writes one, is drawn again from the seed as it is written). */
static int convolve_noise(const run_setup *s, run_fields *f)
{
    const int cells = (int)cell_count(&s->grid);
    if (!new_field(&f->Y, cells, "the permeability field"))
        return 0;
    zorvel_status status;
    if (s->genere == 1) {
        /* exact padding: every node's, read before; compact: the cells', as the reader gave them */
        status = zorvel_plan_convolve(f->plan, f->Z.vector ? f->Z.vector : s->gwnoise.vector,
                                      f->Y.vector);
    } else {
        zorvel_noise *stream = NULL;
        status = seed_stream(s, &stream);
        if (status == ZORVEL_OK)
            status = zorvel_plan_draw(f->plan, stream, f->Y.vector);
        zorvel_noise_destroy(stream);
    }
    return status == ZORVEL_OK || failure("the permeability field", status);
}

/* The normal field (the statistics imposed unless they are mean 0 and variance
 * 1, as the documented generation skips them), conditioned, then the
 * permeability in place; a flow that follows gets a copy of the normal field. */
int generate_permeability(const run_setup *s, run_fields *f, realization_mod **log_permeability)
{
    const size_t cells = (size_t)cell_count(&s->grid);
    const int type = s->stat.type;
    const int kind = type == 1 ? ZORVEL_KIND_LOGNORMAL : type == 2 ? ZORVEL_KIND_LOG10NORMAL
                                                                   : ZORVEL_KIND_NORMAL;
    const double mean = s->stat.mean[0], variance = s->stat.variance[0];
    const int threads = s->options.settings.threads;
    begin_stage("generating the permeability field", NULL);
    if (!convolve_noise(s, f))
        return 0;
    zorvel_status status = ZORVEL_OK;
    if (!(mean == 0.0 && variance == 1.0))
        status = zorvel_field_transform(f->Y.vector, f->Y.vector, cells, mean, variance,
                                        ZORVEL_KIND_NORMAL, threads);
    if (status != ZORVEL_OK)
        return failure("the permeability field", status);
    *log_permeability = &f->Y;
    const int grid_cells[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
    const double spacing[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
    if (s->conditioning &&
        !condition_generated_field(s->conditioning, f->plan, s->stat.variance[0], grid_cells, spacing, f->Y.vector))
        return 0;
    if (kind == ZORVEL_KIND_NORMAL)
        return 1;
    if (s->Ksolver == PERMEABILITY_THEN_FLOW) {
        if (!new_field(&f->normal, (int)cells, "a copy of the normal field"))
            return 0;
        memcpy(f->normal.vector, f->Y.vector, cells * sizeof(double));
        *log_permeability = &f->normal;
    }
    status = zorvel_field_transform(f->Y.vector, f->Y.vector, cells, 0.0, 1.0, kind, threads);
    return status == ZORVEL_OK || failure("the permeability field", status);
}

void print_generation(const run_setup *s, const run_fields *f)
{
    if (s->Ksolver == FLOW_ON_GIVEN_FIELD) {
        if (s->Psolver == FIELD_IS_ONE_PERIOD)
            printf("flow on the given field: the field is one period of the flow\n");
        else
            printf("flow on the given field: extended grid of %d x %d x %d nodes (compact padding)\n",
                   f->n[0], f->n[1], f->n[2]);
        return;
    }
    zorvel_options options;
    zorvel_plan_options(f->plan, &options);
    zorvel_embedding embedding;
    if (options.padding == ZORVEL_PADDING_EXACT) {
        printf("exact padding: extended grid of %d x %d x %d nodes, negative mass %.3g of the "
               "covariance spectrum\n",
               f->n[0], f->n[1], f->n[2], zorvel_plan_negative_mass(f->plan));
        if (zorvel_plan_embedding(f->plan, &embedding) == ZORVEL_OK)
            printf("exact padding: %s embedding, covariance error bound %.3g%s\n",
                   zorvel_embedding_name(embedding.method), embedding.error_bound,
                   embedding.approximate ? " (approximate: negative mass set to zero, variance rescaled)" : "");
    } else
        printf("compact padding: extended grid of %d x %d x %d nodes\n", f->n[0], f->n[1], f->n[2]);
    if (s->genere == 1)
        printf("white noise: read from %s\n", s->noise_data_file);
    else
        printf("white noise: the %s stream of seed %ld\n",
               stream_name(s->options.settings.noise), s->seed);
    printf("threads: %d (the field's bits do not depend on them)\n", options.threads);
    fflush(stdout);
}
