// Levels: plans of one model on grids of cells a whole factor larger, sharing
// the extended physical domain, so that the spectral stream draws one
// realisation on all of them.
#include <memory>
#include <string>

#include "base/extended_grid.h"
#include "base/failure.h"
#include "engine/plan.h"
#include "engine/sizing.h"

namespace zorvel {

namespace {

// The smallest admissible size (even, prime factors <= kLargestGridFactor)
// at least `at_least` that is a multiple of `multiple`; 0 when none fits an int.
int admissible_multiple(int at_least, int multiple) {
    for (long long size = (static_cast<long long>(at_least) + multiple - 1) / multiple * multiple; size <= INT_MAX;
         size += multiple)
        if (size % 2 == 0 && maxfactor(static_cast<int>(size)) <= kLargestGridFactor) return static_cast<int>(size);
    return 0;
}

const char *const kAxes = "xyz";

}  // namespace

zorvel_status Plan::fit_levels() {
    const std::array<int, 3> &levels = settings_.levels;
    int n[3] = {n_[0], n_[1], n_[2]};
    bool changed = false;
    for (int d = 0; d < 3; ++d) {
        if (levels[d] < 1) return fail(ZORVEL_ERR_INPUT, std::string("the levels' factor along ") + kAxes[d] + " is below 1");
        if (levels[d] == 1 || (n[d] % levels[d] == 0 && (n[d] / levels[d]) % 2 == 0)) continue;
        // A coarse level's size must be admissible itself: a multiple of twice the factor.
        const int size = admissible_multiple(n[d], 2 * levels[d]);
        if (size == 0 || (size / levels[d]) % 2 != 0)
            return fail(ZORVEL_ERR_SIZE, std::string("no extended size along ") + kAxes[d] + " is a multiple of " +
                                             std::to_string(levels[d]) + " within an int");
        n[d] = size;
        changed = true;
    }
    if (!changed) return ZORVEL_OK;
    if (!ExtendedGrid(n).usable()) return fail(ZORVEL_ERR_SIZE, "the levels' extended grid has more nodes than an int counts");
    const zorvel_status status = try_embedding(embedding_.method, n, replaced_, embedding_.shape);
    return status != ZORVEL_OK ? status : judge_negative_mass();
}

zorvel_status Plan::coarsened(const int factor[3], zorvel_progress_fn progress, void *progress_data, int threads,
                              std::unique_ptr<Plan> &coarse) const {
    if (!order_.whole_grid)
        return fail(ZORVEL_ERR_INPUT, "coarser levels share the extended domain of exact padding; this plan is compact");
    const int cells[3] = {grid_.NX, grid_.NY, grid_.NZ};
    grid_mod grid = grid_;
    int n[3];
    for (int d = 0; d < 3; ++d) {
        const std::string axis(1, kAxes[d]);
        if (factor[d] < 1) return fail(ZORVEL_ERR_INPUT, "the factor along " + axis + " is below 1");
        if (cells[d] % factor[d] != 0)
            return fail(ZORVEL_ERR_INPUT, "the grid's " + std::to_string(cells[d]) + " cells along " + axis +
                                              " are no multiple of the factor " + std::to_string(factor[d]));
        if (n_[d] % factor[d] != 0)
            return fail(ZORVEL_ERR_INPUT, "the extended grid's " + std::to_string(n_[d]) + " nodes along " + axis +
                                              " are no multiple of the factor " + std::to_string(factor[d]) +
                                              ": make the fine plan with the levels it is to have");
        n[d] = n_[d] / factor[d];
    }
    grid.NX /= factor[0], grid.NY /= factor[1], grid.NZ /= factor[2];
    grid.DX *= factor[0], grid.DY *= factor[1], grid.DZ *= factor[2];
    PlanSettings settings = settings_;
    settings.levels = {1, 1, 1};
    settings.progress = progress;
    settings.progress_data = progress_data;
    settings.threads = threads;
    std::unique_ptr<Plan> made(new Plan(model_, grid, settings));
    made->embedding_ = embedding_;
    std::shared_ptr<const EmbeddedCovariance> replaced;
    if (replaced_) {
        std::optional<EmbeddedCovariance> continued =
            EmbeddedCovariance::make(*model_, grid, replacement_shape(embedding_.method, embedding_.shape));
        if (!continued) return fail(ZORVEL_ERR_INPUT, "the coarse grid's embedding could not be continued");
        replaced = std::make_shared<const EmbeddedCovariance>(std::move(*continued));
    }
    zorvel_status status = made->try_embedding(embedding_.method, n, replaced, embedding_.shape);
    if (status == ZORVEL_OK) status = made->judge_negative_mass();
    if (status != ZORVEL_OK) return status;
    made->embedding_.grown = false;
    made->order_ = NoiseOrder{grid.NX, grid.NY, grid.NZ, n[0], n[1], n[2], true};
    coarse = std::move(made);
    return ZORVEL_OK;
}

}  // namespace zorvel
