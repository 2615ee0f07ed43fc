/* Checking the parameters of a run, with the library's checks (one home for
 * the rules of every front end), and sizing its extended grid. */
#include "run_checks.h"

#include <zorvel/zorvel.h>

#include "driver_messages.h"
#include "generation.h"
#include "structures.h"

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
    return check_noise_choice(&s->options.settings, s->seed, s->covariance_source);
}

static int check_statistics(const run_setup *s)
{
    return accepted(zorvel_check_statistics(s->stat.mean[0], s->stat.variance[0], s->stat.type),
                    s->covariance_source);
}

/* A head that overflows over the grid is refused before any file is written
 * (the documented flow writes its diagnostic files as it goes). */
static int check_gradient(const run_setup *s)
{
    if (s->Ksolver == PERMEABILITY_RUN)
        return 1;
    const int cells[3] = {s->grid.NX, s->grid.NY, s->grid.NZ};
    const double spacing[3] = {s->grid.DX, s->grid.DY, s->grid.DZ};
    const double gradient[3] = {s->gradient.x, s->gradient.y, s->gradient.z};
    return accepted(zorvel_check_gradient(gradient, cells, spacing), s->flow_source);
}

/* A given log-permeability whose permeability overflows (ln K of 1e308) is
 * refused by the rule of the lognormal statistics, value by value. */
static int check_given_field(const run_setup *s)
{
    if (s->Ksolver != FLOW_ON_GIVEN_FIELD || !s->Kfield.vector)
        return 1;
    const int kind = s->stat.type == 2 ? ZORVEL_KIND_LOG10NORMAL : ZORVEL_KIND_LOGNORMAL;
    const long long cells = cell_count(&s->grid);
    for (long long c = 0; c < cells; ++c)
        if (zorvel_check_statistics(s->Kfield.vector[c], 0.0, kind) != ZORVEL_OK) {
            report("%s: the value of cell %lld is %g: its permeability is beyond the range of a double",
                   s->field_data_file, c, s->Kfield.vector[c]);
            return 0;
        }
    return 1;
}

/* The model checks the structures. */
int check_parameters(const run_setup *s, run_fields *f)
{
    f->noise_values = cell_count(&s->grid);
    return check_run_options(s) && check_grid(s) && check_seed(s) && check_statistics(s) &&
           check_gradient(s) && check_given_field(s) &&
           make_model(&s->vario, s->covariance_source, &f->model);
}

/* The plan sizes the extended grid of the generation and of a flow placed in
 * its corner. A flow on a given field sees the extended grid a generation with
 * the same covariance file would: the compact plan's, kept only for its size. */
int size_run(const run_setup *s, run_fields *f)
{
    const int generates = s->Ksolver != FLOW_ON_GIVEN_FIELD;
    const int padding = generates ? s->options.settings.padding : ZORVEL_PADDING_COMPACT;
    if (!make_plan(s, f, padding))
        return 0;
    if (!generates) {
        zorvel_plan_destroy(f->plan);
        f->plan = NULL;
    }
    if (!generates || s->genere != 1)
        return 1;
    return padding == ZORVEL_PADDING_EXACT ? read_exact_noise(s, f) : check_compact_noise(s);
}
