// The zorvel_mpi_ entry points: thin translations of handles and statuses over
// the distributed plan and the collective files.
#include <cstring>
#include <memory>
#include <variant>

#include "base/failure.h"
#include "engine/plan_options.h"
#include "handles/handles.h"
#include "model/checks.h"
#include "mpi/agreement.h"
#include "mpi/collective_file.h"
#include "mpi/distributed_plan.h"
#include "mpi/plan_values.h"
#include "mpi/settings_agreement.h"
#include "mpi/slab_output.h"
#include "zorvel/zorvel_mpi.h"

struct zorvel_mpi_plan {
    std::unique_ptr<zorvel::mpi::DistributedPlan> plan;
    zorvel::HandleMark mark;
};

namespace {

using namespace zorvel;
using namespace zorvel::mpi;

grid_mod grid_of(const int cells[3], const double spacing[3]) {
    return grid_mod{cells[0], cells[1], cells[2], spacing[0], spacing[1], spacing[2], 0.0, 0.0, 0.0};
}

zorvel_status file_format(int format, bool grid_formats, FileFormat &chosen) {
    switch (format) {
        case ZORVEL_MPI_BINARY: chosen = FileFormat::binary; return ZORVEL_OK;
        case ZORVEL_MPI_TEXT_FIXED: chosen = FileFormat::text_fixed; return ZORVEL_OK;
        case ZORVEL_MPI_TEXT_FULL: chosen = FileFormat::text_full; return ZORVEL_OK;
        case ZORVEL_MPI_NPY: chosen = FileFormat::npy; break;
        case ZORVEL_MPI_VTI: chosen = FileFormat::vti; break;
        default:
            return fail(ZORVEL_ERR_INPUT, "the file format is " + std::to_string(format) +
                                              ", it must be one of ZORVEL_MPI_BINARY, _TEXT_FIXED, _TEXT_FULL, "
                                              "_NPY and _VTI");
    }
    if (grid_formats) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT, "the white noise is written in the binary or a text format: its values are "
                                  "no grid of the field's shape");
}

void give(const Summary &from, zorvel_mpi_summary *to) {
    if (to != nullptr) *to = zorvel_mpi_summary{from.count, from.minimum, from.mean, from.maximum};
}

// Checks of arguments are the same on every rank (the arguments are), so they
// need no agreement; the collective work that follows agrees on its own.
zorvel_status write_file(DistributedPlan &plan, const char *path, const char *role, const char *name,
                         FileFormat format, ValueSource &source, zorvel_mpi_summary *summary) {
    const double start = MPI_Wtime();
    const grid_mod &grid = plan.grid();
    const GridDescription description{{grid.NX, grid.NY, grid.NZ}, {grid.DX, grid.DY, grid.DZ}, {0.0, 0.0, 0.0}, name};
    Summary written;
    const zorvel_status status = write_values(plan.comm(), path, role, format, description, source, &written);
    plan.add_seconds(kWriteStage, MPI_Wtime() - start);
    if (status == ZORVEL_OK) give(written, summary);
    return status;
}

}  // namespace

extern "C" void zorvel_mpi_set_wait_limit(double seconds) { zorvel::mpi::set_wait_limit(seconds); }

extern "C" zorvel_status zorvel_mpi_agree(MPI_Comm comm, zorvel_status local, const char *message) {
    return guarded("zorvel_mpi_agree", [&] {
        // The message becomes this thread's last error: agree() hands the
        // failing rank's on to all.
        if (local != ZORVEL_OK) fail(local, message != nullptr ? message : "");
        return agree(comm, local);
    });
}

extern "C" zorvel_status zorvel_mpi_check_options(MPI_Comm comm, const zorvel_options *options) {
    return guarded("zorvel_mpi_check_options", [&] {
        PlanSettings settings;
        return agree_on_settings(comm, resolve_options(options, settings), settings);
    });
}

extern "C" zorvel_status zorvel_mpi_plan_create(const zorvel_model *model, const int cells[3], const double spacing[3],
                                                const zorvel_options *options, MPI_Comm comm, zorvel_mpi_plan **plan) {
    return guarded("zorvel_mpi_plan_create", [&] {
        // Each rank's own checks, then one outcome for all: a rank that
        // refused alone would leave the others waiting in the plan's steps.
        zorvel_status status = ZORVEL_OK;
        PlanSettings settings;
        if (model != nullptr && !live(model))
            status = refuse_dead("zorvel_mpi_plan_create");
        else if (model == nullptr || plan == nullptr)
            status = fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_create: the model or the place for the plan is missing");
        else if ((status = check_grid_axes(cells, spacing)) == ZORVEL_OK &&
                 (status = resolve_options(options, settings)) == ZORVEL_OK &&
                 settings.padding == Padding::exact && settings.embedding == EmbeddingChoice::cutoff)
            status = fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_create: the distributed plan embeds the covariance "
                                            "periodically only (ZORVEL_EMBEDDING=periodic or auto)");
        if ((status = agree_on_settings(comm, status, settings)) != ZORVEL_OK) return status;
        // Ranks usually share a node's cores: one thread each unless asked.
        const int threads = options != nullptr && options->threads > 0 ? settings.threads : 1;
        std::unique_ptr<DistributedPlan> made;
        status = DistributedPlan::create(model->model, grid_of(cells, spacing), settings.padding, settings.tolerance,
                                         settings.max_nodes, threads, comm, made);
        if (status != ZORVEL_OK) return status;
        *plan = new zorvel_mpi_plan{std::move(made), {}};
        return ZORVEL_OK;
    });
}

extern "C" void zorvel_mpi_plan_destroy(zorvel_mpi_plan *plan) {
    zorvel::destroy_handle(plan, "zorvel_mpi_plan_destroy");
}

extern "C" void zorvel_mpi_plan_extended(const zorvel_mpi_plan *plan, int n[3]) {
    if (!live(plan) || n == nullptr) return;
    for (int d = 0; d < 3; ++d) n[d] = plan->plan->extended()[d];
}

extern "C" void zorvel_mpi_plan_planes(const zorvel_mpi_plan *plan, int *first, int *count) {
    if (!live(plan)) return;
    if (first != nullptr) *first = plan->plan->first_plane();
    if (count != nullptr) *count = plan->plan->plane_count();
}

extern "C" uint64_t zorvel_mpi_plan_noise_count(const zorvel_mpi_plan *plan) {
    return live(plan) ? plan->plan->noise_count() : 0;
}

extern "C" double zorvel_mpi_plan_negative_mass(const zorvel_mpi_plan *plan) {
    return live(plan) ? plan->plan->negative_mass() : 0.0;
}

extern "C" zorvel_status zorvel_mpi_plan_draw(zorvel_mpi_plan *plan, zorvel_noise *noise, double *field) {
    return guarded("zorvel_mpi_plan_draw", [&] {
        if (!live(plan) || noise == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_draw: the plan or the stream is missing");
        DistributedPlan &p = *plan->plan;
        const zorvel_status status = std::visit([&](auto &stream) { return p.draw(stream); }, noise->stream);
        if (status != ZORVEL_OK || field == nullptr) return status;
        FieldValues rows(p, 0.0, 1.0, ZORVEL_KIND_NORMAL);
        rows.start(0);
        rows.next(field, static_cast<std::size_t>(p.grid().NX) * p.grid().NY * p.plane_count());
        return ZORVEL_OK;
    });
}

extern "C" zorvel_status zorvel_mpi_plan_write(zorvel_mpi_plan *plan, const char *path, const char *role,
                                               const char *name, int format, double mean, double variance, int kind,
                                               zorvel_mpi_summary *summary) {
    return guarded("zorvel_mpi_plan_write", [&] {
        if (!live(plan) || path == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_write: the plan or the path is missing");
        FileFormat chosen = FileFormat::binary;
        zorvel_status status = file_format(format, true, chosen);
        if (status == ZORVEL_OK) status = check_statistics(mean, variance, kind);
        if (status != ZORVEL_OK) return status;
        FieldValues source(*plan->plan, mean, variance, kind);
        return write_file(*plan->plan, path, role ? role : "field file", name ? name : "field", chosen, source,
                          summary);
    });
}

extern "C" zorvel_status zorvel_mpi_plan_check_fixed_text(zorvel_mpi_plan *plan, double mean, double variance,
                                                          int kind) {
    return guarded("zorvel_mpi_plan_check_fixed_text", [&] {
        if (!live(plan)) return fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_check_fixed_text: the plan is missing");
        const zorvel_status status = check_statistics(mean, variance, kind);
        if (status != ZORVEL_OK) return status;
        FieldValues source(*plan->plan, mean, variance, kind);
        return check_fixed_text(plan->plan->comm(), source);
    });
}

extern "C" zorvel_status zorvel_mpi_plan_write_noise(zorvel_mpi_plan *plan, const zorvel_noise *noise, const char *path,
                                                     const char *role, int format, zorvel_mpi_summary *summary) {
    return guarded("zorvel_mpi_plan_write_noise", [&] {
        if (!live(plan) || noise == nullptr || path == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_write_noise: the plan, the stream or the path is missing");
        FileFormat chosen = FileFormat::binary;
        zorvel_status status = file_format(format, false, chosen);
        if (status != ZORVEL_OK) return status;
        role = role ? role : "white-noise file";
        if (const auto *spectral = std::get_if<SpectralStream>(&noise->stream)) {
            SpectralNoiseValues source(*plan->plan);
            if ((status = source.compute(*spectral)) != ZORVEL_OK) return status;
            return write_file(*plan->plan, path, role, "white_noise", chosen, source, summary);
        }
        NoiseValues source(*plan->plan, noise->stream);
        return write_file(*plan->plan, path, role, "white_noise", chosen, source, summary);
    });
}

extern "C" zorvel_status zorvel_mpi_check_output(MPI_Comm comm, const char *path, const char *role) {
    return guarded("zorvel_mpi_check_output", [&] {
        return check_output(comm, path ? path : "", role ? role : "output file");
    });
}

extern "C" void zorvel_mpi_plan_stage_seconds(const zorvel_mpi_plan *plan, double seconds[ZORVEL_MPI_STAGES]) {
    if (!live(plan) || seconds == nullptr) return;
    for (int s = 0; s < ZORVEL_MPI_STAGES; ++s) seconds[s] = plan->plan->seconds(static_cast<Stage>(s));
}

extern "C" size_t zorvel_mpi_plan_bytes(const zorvel_mpi_plan *plan) {
    return live(plan) ? plan->plan->doubles_held() * sizeof(double) : 0;
}
