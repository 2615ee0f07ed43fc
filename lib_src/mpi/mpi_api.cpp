// The zorvel_mpi_ entry points: thin translations of handles and statuses over
// the distributed plan and the collective files.
#include <cstring>
#include <memory>

#include "api/failure.h"
#include "api/handles.h"
#include "model/checks.h"
#include "mpi/agreement.h"
#include "mpi/collective_file.h"
#include "mpi/distributed_plan.h"
#include "mpi/slab_output.h"
#include "zorvel/zorvel_mpi.h"

struct zorvel_mpi_plan {
    std::unique_ptr<zorvel::mpi::DistributedPlan> plan;
};

namespace {

using namespace zorvel;
using namespace zorvel::mpi;

grid_mod grid_of(const int cells[3], const double spacing[3]) {
    return grid_mod{cells[0], cells[1], cells[2], spacing[0], spacing[1], spacing[2], 0.0, 0.0, 0.0};
}

// The field of the plan's rows, plane by plane, as zorvel_field_transform makes it.
class FieldSource final : public ValueSource {
  public:
    FieldSource(const DistributedPlan &plan, double mean, double variance, int kind)
        : plan_(plan), mean_(mean), variance_(variance), kind_(kind) {}
    void restart() override { next_ = 0; }
    void next(double *values, std::size_t count) override {
        const grid_mod &grid = plan_.grid();
        const std::size_t nx = static_cast<std::size_t>(grid.NX), ny = static_cast<std::size_t>(grid.NY);
        for (std::size_t done = 0; done < count;) {
            const std::size_t row = next_ / nx, a = next_ % nx;
            const std::size_t b = row % ny, c = static_cast<std::size_t>(plan_.first_plane()) + row / ny;
            const std::size_t n = std::min(nx - a, count - done);
            std::memcpy(values + done, plan_.field_row(b, c) + a, n * sizeof(double));
            done += n;
            next_ += n;
        }
        zorvel_field_transform(values, values, count, mean_, variance_, kind_, 1);
    }

  private:
    const DistributedPlan &plan_;
    double mean_, variance_;
    int kind_;
    std::size_t next_ = 0;
};

zorvel_status file_format(int format, FileFormat &chosen) {
    switch (format) {
        case ZORVEL_MPI_BINARY: chosen = FileFormat::binary; return ZORVEL_OK;
        case ZORVEL_MPI_TEXT: chosen = FileFormat::text; return ZORVEL_OK;
        case ZORVEL_MPI_NPY: chosen = FileFormat::npy; return ZORVEL_OK;
        default: break;
    }
    return fail(ZORVEL_ERR_INPUT, "the file format is " + std::to_string(format) +
                                      ", it must be ZORVEL_MPI_BINARY, ZORVEL_MPI_TEXT or ZORVEL_MPI_NPY");
}

void give(const Summary &from, zorvel_mpi_summary *to) {
    if (to != nullptr) *to = zorvel_mpi_summary{from.count, from.minimum, from.mean, from.maximum};
}

// Checks of arguments are the same on every rank (the arguments are), so they
// need no agreement; the collective work that follows agrees on its own.
zorvel_status write_values(DistributedPlan &plan, const char *path, const char *role, int format,
                           ValueSource &source, zorvel_mpi_summary *summary) {
    FileFormat chosen = FileFormat::binary;
    zorvel_status status = file_format(format, chosen);
    if (status != ZORVEL_OK) return status;
    const double start = MPI_Wtime();
    const grid_mod &grid = plan.grid();
    const int cells[3] = {grid.NX, grid.NY, grid.NZ};
    Summary written;
    status = write_planes(plan.comm(), path, role ? role : "output file", chosen, cells, plan.first_plane(),
                          plan.plane_count(), source, &written);
    plan.add_seconds(kWriteStage, MPI_Wtime() - start);
    if (status == ZORVEL_OK) give(written, summary);
    return status;
}

}  // namespace

extern "C" zorvel_status zorvel_mpi_plan_create(const zorvel_model *model, const int cells[3], const double spacing[3],
                                                const zorvel_options *options, MPI_Comm comm, zorvel_mpi_plan **plan) {
    return guarded("zorvel_mpi_plan_create", [&] {
        if (model == nullptr || plan == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_create: the model or the place for the plan is missing");
        zorvel_status status = check_grid_axes(cells, spacing);
        if (status != ZORVEL_OK) return status;
        PlanSettings settings;
        if ((status = resolve_options(options, settings)) != ZORVEL_OK) return status;
        std::unique_ptr<DistributedPlan> made;
        status = DistributedPlan::create(model->model, grid_of(cells, spacing), settings.padding, settings.tolerance,
                                         comm, made);
        if (status != ZORVEL_OK) return status;
        *plan = new zorvel_mpi_plan{std::move(made)};
        return ZORVEL_OK;
    });
}

extern "C" void zorvel_mpi_plan_destroy(zorvel_mpi_plan *plan) { delete plan; }

extern "C" void zorvel_mpi_plan_extended(const zorvel_mpi_plan *plan, int n[3]) {
    if (plan == nullptr || n == nullptr) return;
    for (int d = 0; d < 3; ++d) n[d] = plan->plan->extended()[d];
}

extern "C" void zorvel_mpi_plan_planes(const zorvel_mpi_plan *plan, int *first, int *count) {
    if (plan == nullptr) return;
    if (first != nullptr) *first = plan->plan->first_plane();
    if (count != nullptr) *count = plan->plan->plane_count();
}

extern "C" uint64_t zorvel_mpi_plan_noise_count(const zorvel_mpi_plan *plan) {
    return plan != nullptr ? plan->plan->noise_count() : 0;
}

extern "C" double zorvel_mpi_plan_negative_mass(const zorvel_mpi_plan *plan) {
    return plan != nullptr ? plan->plan->negative_mass() : 0.0;
}

extern "C" zorvel_status zorvel_mpi_plan_draw(zorvel_mpi_plan *plan, zorvel_noise *noise, double *field) {
    return guarded("zorvel_mpi_plan_draw", [&] {
        if (plan == nullptr || noise == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_draw: the plan or the stream is missing");
        DistributedPlan &p = *plan->plan;
        const zorvel_status status = p.draw(noise->stream);
        if (status != ZORVEL_OK || field == nullptr) return status;
        FieldSource rows(p, 0.0, 1.0, ZORVEL_KIND_NORMAL);
        rows.next(field, static_cast<std::size_t>(p.grid().NX) * p.grid().NY * p.plane_count());
        return ZORVEL_OK;
    });
}

extern "C" zorvel_status zorvel_mpi_plan_write(zorvel_mpi_plan *plan, const char *path, const char *role, int format,
                                               double mean, double variance, int kind, zorvel_mpi_summary *summary) {
    return guarded("zorvel_mpi_plan_write", [&] {
        if (plan == nullptr || path == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_write: the plan or the path is missing");
        const zorvel_status status = check_statistics(mean, variance, kind);
        if (status != ZORVEL_OK) return status;
        FieldSource source(*plan->plan, mean, variance, kind);
        return write_values(*plan->plan, path, role, format, source, summary);
    });
}

extern "C" zorvel_status zorvel_mpi_plan_write_noise(zorvel_mpi_plan *plan, const zorvel_noise *noise, const char *path,
                                                     const char *role, int format, zorvel_mpi_summary *summary) {
    return guarded("zorvel_mpi_plan_write_noise", [&] {
        if (plan == nullptr || noise == nullptr || path == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_write_noise: the plan, the stream or the path is missing");
        if (format != ZORVEL_MPI_TEXT)
            return fail(ZORVEL_ERR_INPUT, "zorvel_mpi_plan_write_noise: the white noise is written as text "
                                          "(ZORVEL_MPI_TEXT) only");
        DistributedPlan &p = *plan->plan;
        const double start = MPI_Wtime();
        Summary written;
        const zorvel_status status =
            write_noise_text(p.comm(), path, role ? role : "white-noise file", p.noise_order(),
                             static_cast<int>(p.slab().z0), static_cast<int>(p.slab().nz), noise->stream, &written);
        p.add_seconds(kWriteStage, MPI_Wtime() - start);
        if (status == ZORVEL_OK) give(written, summary);
        return status;
    });
}

extern "C" zorvel_status zorvel_mpi_check_output(MPI_Comm comm, const char *path, const char *role) {
    return guarded("zorvel_mpi_check_output", [&] {
        return check_output(comm, path ? path : "", role ? role : "output file");
    });
}

extern "C" void zorvel_mpi_plan_stage_seconds(const zorvel_mpi_plan *plan, double seconds[ZORVEL_MPI_STAGES]) {
    if (plan == nullptr || seconds == nullptr) return;
    for (int s = 0; s < ZORVEL_MPI_STAGES; ++s) seconds[s] = plan->plan->seconds(static_cast<Stage>(s));
}

extern "C" size_t zorvel_mpi_plan_bytes(const zorvel_mpi_plan *plan) {
    return plan != nullptr ? plan->plan->doubles_held() * sizeof(double) : 0;
}
