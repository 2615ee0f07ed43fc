// The documented generators' road to the plan: their checks and messages in
// their order, the axes prepared in place, the documented sizing, then one
// plan of the given size and its last draw, whose work array becomes the field.
#include "documented/generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "model/axes.h"
#include "base/extended_grid.h"
#include "engine/noise_source_kinds.h"
#include "engine/plan.h"
#include "engine/sizing.h"
#include "model/checks.h"
#include "model/covariance_model.h"
#include "noise/white_noise.h"
#include "base/report.h"
#include "toolsIO.h"

namespace zorvel {

namespace {

void check_with_testmemory(double *array, const char *) { testmemory(array); }

// The checks the arithmetic below relies on: a grid of at least one cell whose
// count fits an int and positive finite cell sizes (the sizing divides by them).
bool grid_usable(const grid_mod &grid) {
    if (checked_cell_count(grid) < 0) {
        print_message("The cell counts NX, NY and NZ must be at least 1, "
                      "and their product must fit an int\n");
        return false;
    }
    if (!usable_cell_size(grid.DX) || !usable_cell_size(grid.DY) || !usable_cell_size(grid.DZ)) {
        print_message("The cell sizes DX, DY and DZ must be positive and finite\n");
        return false;
    }
    return true;
}

// The structures' items other than their axes, by the one set of rules.
bool structures_usable(const vario_mod &variogram) {
    if (check_record_structures(variogram) == ZORVEL_OK) return true;
    report_refusal();
    return false;
}

void report_too_large() {
    print_message("The extended grid is too large: its node count does not fit an int\n");
}

// The axes prepared in place (a refused structure has no third axis to
// compute with), then the grid's dimensions, checked or computed.
EngineStatus prepare_and_size(vario_mod &variogram, const grid_mod &grid, int n[3]) {
    if (!prepare_axes(variogram.ap, variogram.scf, variogram.Nvario)) return EngineStatus::bad_input;
    switch (size_extended_grid(variogram, grid, n)) {
        case SizingStatus::undersized: return EngineStatus::bad_input;
        case SizingStatus::too_large: report_too_large(); return EngineStatus::too_large;
        case SizingStatus::ok: break;
    }
    if (!ExtendedGrid(n).usable()) {
        report_too_large();
        return EngineStatus::too_large;
    }
    return EngineStatus::ok;
}

// The documented name of each work array; the half-spectrum engine's arrays
// all go by the covariance's.
struct ReportedArrays {
    const AllocationReport &report;
    FftBackend transform;
    bool reported = false;

    static void missing(void *data, WorkArray array) {
        auto &self = *static_cast<ReportedArrays *>(data);
        self.reported = true;
        self.report.check(nullptr, self.name_of(array));
    }
    const char *name_of(WorkArray array) const {
        if (transform == FftBackend::fftw) return "covar";
        switch (array) {
            case WorkArray::covariance: return "covar";
            case WorkArray::imaginary: return report.imaginary_array_name;
            case WorkArray::field: return "realization";
            case WorkArray::row_real: return "workr";
            case WorkArray::row_imaginary: return "worki";
        }
        return "covar";
    }
};

EngineStatus status_of(zorvel_status status) {
    switch (status) {
        case ZORVEL_OK: return EngineStatus::ok;
        case ZORVEL_ERR_MEMORY: return EngineStatus::no_memory;
        case ZORVEL_ERR_SIZE: return EngineStatus::too_large;
        default: return EngineStatus::bad_input;
    }
}

// The plan of the prepared record on the extended grid n, compact padding. A
// half-spectrum plan that cannot be made for another reason than memory (its
// transforms could not be planned) gives way to the reference transform.
EngineStatus make_plan(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                       const ComputeSettings &settings, const AllocationReport &report,
                       std::unique_ptr<Plan> &plan) {
    const auto model = CovarianceModel::from_prepared_record(variogram);
    FftBackend transform = settings.transform;
    while (true) {
        ReportedArrays arrays{report, transform};
        PlanSettings chosen;
        chosen.transform = transform;
        chosen.threads = std::max(settings.threads, 1);
        chosen.effort = settings.effort;
        chosen.padding = Padding::compact;
        chosen.extended = {n[0], n[1], n[2]};
        chosen.allocation = AllocationHook{&ReportedArrays::missing, &arrays};
        const zorvel_status status = Plan::create(model, grid, chosen, plan);
        if (status == ZORVEL_OK || arrays.reported || transform == FftBackend::reference) return status_of(status);
        transform = FftBackend::reference;
    }
}

// The record rule for a field computed in an array of our own.
void hand_field_to(realization_mod &realout, double *field, int cells) {
    if (realout.vector != nullptr && realout.n == cells) {
        std::copy(field, field + cells, realout.vector);
        std::free(field);
    } else {
        realout.vector = field;  // a vector of another length stays with its owner
    }
    realout.n = cells;
    realout.code = 1;
}

// The plan's one draw, its work array handed over as the field.
EngineStatus draw_field(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                        const ComputeSettings &settings, const AllocationReport &report, DrawSource &source,
                        realization_mod &realout) {
    std::unique_ptr<Plan> plan;
    const EngineStatus made = make_plan(variogram, grid, n, settings, report, plan);
    if (made != EngineStatus::ok) return made;
    FieldSink sink = FieldSink::last_draw();
    const zorvel_status drawn = plan->run(source, sink);
    if (drawn != ZORVEL_OK) return status_of(drawn);
    double *field = sink.release();
    // A covariance that overflows (lengths so small that the lags become
    // infinite) gives no field: that is said, never handed out.
    const int cells[3] = {grid.NX, grid.NY, grid.NZ};
    if (check_field_values("convolved field", field, cells, plan->settings().threads) != ZORVEL_OK) {
        std::free(field);
        report_refusal();
        return EngineStatus::bad_input;
    }
    hand_field_to(realout, field, static_cast<int>(checked_cell_count(grid)));
    return EngineStatus::ok;
}

}  // namespace

const AllocationReport kTestmemoryReport{check_with_testmemory, "ireal"};

EngineStatus convolve_noise(vario_mod variogram, const grid_mod &grid, int n[3], realization_mod *realin,
                            realization_mod *realout, const ComputeSettings &settings,
                            const AllocationReport &report) {
    if (!grid_usable(grid)) return EngineStatus::bad_input;
    if (realin->vector == nullptr || realin->n != checked_cell_count(grid)) {
        print_message("The white noise must hold NX*NY*NZ values\n");
        return EngineStatus::bad_input;
    }
    if (!structures_usable(variogram)) return EngineStatus::bad_input;
    const EngineStatus sized = prepare_and_size(variogram, grid, n);
    if (sized != EngineStatus::ok) return sized;
    GivenNoise source(realin->vector);
    return draw_field(variogram, grid, n, settings, report, source, *realout);
}

EngineStatus convolve_seed_noise(vario_mod variogram, const grid_mod &grid, int n[3], long seed,
                                 realization_mod &realout, const ComputeSettings &settings) {
    if (!grid_usable(grid) || !structures_usable(variogram)) return EngineStatus::bad_input;
    const EngineStatus sized = prepare_and_size(variogram, grid, n);
    if (sized != EngineStatus::ok) return sized;
    // The stream starts only once the plan is made: a plan that cannot be had
    // leaves the spare deviate as it was.
    const NoiseFill fill = [seed](std::uint64_t count, int threads, const NoiseSink &sink) {
        NoiseStream(seed).fill_to(count, threads, sink);
    };
    FilledNoise source(fill);
    return draw_field(variogram, grid, n, settings, kTestmemoryReport, source, realout);
}

}  // namespace zorvel
