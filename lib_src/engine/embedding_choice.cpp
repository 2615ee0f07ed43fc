// Exact padding: which embedding a plan takes. The candidates are the periodic
// extension of the model (sized from its reach) and the cutoff (or, with a
// power structure, intrinsic) continuations of a few shapes; each is tried in
// order of its node count, within the budget, and the first whose spectrum has
// no negative mass that matters is taken. When none is, the periodic extension
// grows; what negative mass remains then is refused, or accepted rescaled when
// the caller asked for an approximate embedding.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/failure.h"
#include "base/memory.h"
#include "base/parallel.h"
#include "base/extended_grid.h"
#include "engine/plan.h"
#include "engine/sizing.h"
#include "model/checks.h"

namespace zorvel {

namespace {

// Negative mass below this share of the tolerance is no reason to look further
// (the share the periodic growth stops at).
constexpr double kNegligibleShare = 0.01;

// The continuations tried, smallest reach first: the exponent a of the cutoff
// and, with a power structure, the radius R of the intrinsic embedding.
constexpr double kCutoffExponents[] = {0.5, 0.75, 1.0, 1.5};
constexpr double kIntrinsicRadii[] = {1.5, 2.0, 2.5, 3.0};
constexpr double kCutoffWithIntrinsic = 1.5;

double nodes_of(const int n[3]) { return static_cast<double>(n[0]) * n[1] * n[2]; }

std::string number(double value, const char *format = "%.3g") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

struct Candidate {
    EmbeddingMethod method;
    int n[3];
    std::shared_ptr<const EmbeddedCovariance> replaced;
    double shape;
};

// The smallest admissible grid that keeps every image of the continuations'
// supports off the domain's lags; nothing when an axis would not fit an int.
std::optional<Candidate> continuation(const CovarianceModel &model, const grid_mod &grid, double a, double radius) {
    std::optional<EmbeddedCovariance> made = EmbeddedCovariance::make(model, grid, {a, radius});
    if (!made) return std::nullopt;
    Candidate c{made->intrinsic() ? EmbeddingMethod::intrinsic : EmbeddingMethod::cutoff, {1, 1, 1},
                std::make_shared<const EmbeddedCovariance>(std::move(*made)), made->intrinsic() ? radius : a};
    const int cells[3] = {grid.NX, grid.NY, grid.NZ};
    for (int d = 0; d < 3; ++d) {
        if (cells[d] == 1) continue;
        const double period = std::ceil(c.replaced->period_cells(d) - 1e-9);
        if (!(period < 2e9)) return std::nullopt;
        const std::optional<int> size = admissible_size(static_cast<std::int64_t>(period));
        if (!size) return std::nullopt;
        c.n[d] = *size;
    }
    return c;
}

std::string model_names(const CovarianceModel &model) {
    std::string names;
    for (int s = 0; s < model.count(); ++s) {
        const std::string name = std::string(model_name(model.structure(s).model)) + " (structure " +
                                 std::to_string(s + 1) + ")";
        if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

}  // namespace

ReplacementShape replacement_shape(EmbeddingMethod method, double shape) {
    return method == EmbeddingMethod::intrinsic ? ReplacementShape{kCutoffWithIntrinsic, shape}
                                                : ReplacementShape{shape, 0.0};
}

const char *embedding_name(EmbeddingMethod method) {
    switch (method) {
        case EmbeddingMethod::periodic: return "periodic";
        case EmbeddingMethod::cutoff: return "cutoff";
        case EmbeddingMethod::intrinsic: return "intrinsic";
        case EmbeddingMethod::compact: return "compact";
    }
    return "unknown";
}

double default_node_budget(std::int64_t cells) {
    double budget = std::max(kLeastBudget, kBudgetPerCell * static_cast<double>(cells));
    const std::uint64_t memory = available_memory_bytes();
    if (memory > 0) budget = std::min(budget, static_cast<double>(memory) / kBytesPerNode);
    return budget;
}

std::string describe_grid(const int n[3]) {
    const double nodes = nodes_of(n);
    return std::to_string(n[0]) + " x " + std::to_string(n[1]) + " x " + std::to_string(n[2]) + " nodes (" +
           number(nodes, "%.0f") + " nodes, about " + number(nodes * kBytesPerNode / 1048576.0, "%.0f") + " MiB)";
}

zorvel_status Plan::try_embedding(EmbeddingMethod method, const int n[3],
                                  std::shared_ptr<const EmbeddedCovariance> replaced, double shape) {
    std::copy(n, n + 3, n_);
    replaced_ = std::move(replaced);
    embedding_.method = method;
    embedding_.shape = shape;
    embedding_.grown = false;
    return make_engine();
}

zorvel_status Plan::choose_exact_embedding() {
    const std::int64_t cells = static_cast<std::int64_t>(grid_.NX) * grid_.NY * grid_.NZ;
    embedding_.max_nodes = settings_.max_nodes > 0.0 ? settings_.max_nodes : default_node_budget(cells);
    const double budget = embedding_.max_nodes;
    const double negligible = kNegligibleShare * settings_.tolerance;

    std::vector<Candidate> candidates;
    zorvel_status periodic_status = ZORVEL_ERR_INPUT;
    std::string periodic_refusal;
    if (settings_.embedding != EmbeddingChoice::cutoff) {
        Candidate periodic{EmbeddingMethod::periodic, {0, 0, 0}, nullptr, 0.0};
        periodic_status = size_extended_axes(*model_, grid_, Padding::exact, settings_.tolerance, periodic.n);
        if (periodic_status == ZORVEL_OK) candidates.push_back(periodic);
        else periodic_refusal = last_error_text();
    }
    if (settings_.embedding != EmbeddingChoice::periodic) {
        const bool power = !model_->has_sill();
        if (power) {
            for (double radius : kIntrinsicRadii)
                if (auto c = continuation(*model_, grid_, kCutoffWithIntrinsic, radius)) candidates.push_back(*c);
        } else {
            for (double a : kCutoffExponents)
                if (auto c = continuation(*model_, grid_, a, 0.0)) candidates.push_back(*c);
        }
    }
    if (candidates.empty()) {
        if (settings_.embedding == EmbeddingChoice::periodic || !periodic_refusal.empty())
            return periodic_status != ZORVEL_OK ? fail(periodic_status, periodic_refusal)
                                                : fail(ZORVEL_ERR_INPUT, "exact padding: no embedding");
        return fail(ZORVEL_ERR_INPUT, "exact padding: the " + model_names(*model_) +
                                          " cannot be continued beyond the domain (it is not positive and "
                                          "decreasing at the domain's diameter); use the periodic embedding");
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &x, const Candidate &y) { return nodes_of(x.n) < nodes_of(y.n); });

    // Each candidate within the budget, smallest first; the one with the least
    // negative mass is kept in mind.
    const Candidate *least = nullptr;
    double least_mass = 2.0;
    bool memory_short = false;
    for (const Candidate &c : candidates) {
        if (nodes_of(c.n) > budget || !ExtendedGrid(c.n).usable()) continue;
        const zorvel_status status = try_embedding(c.method, c.n, c.replaced, c.shape);
        if (status == ZORVEL_ERR_MEMORY) {
            memory_short = true;
            continue;
        }
        if (status != ZORVEL_OK) return status;
        const double mass = engine_->negative_mass();
        if (mass <= negligible) return judge_negative_mass();
        if (mass < least_mass) least = &c, least_mass = mass;
    }
    // Growth last: the periodic extension, larger, within the budget.
    const auto periodic = std::find_if(candidates.begin(), candidates.end(),
                                       [](const Candidate &c) { return c.method == EmbeddingMethod::periodic; });
    if (periodic != candidates.end() && nodes_of(periodic->n) <= budget && ExtendedGrid(periodic->n).usable()) {
        if (zorvel_status status = try_embedding(periodic->method, periodic->n, nullptr, 0.0); status == ZORVEL_OK) {
            const int first[3] = {n_[0], n_[1], n_[2]};
            if ((status = grow_against_negative_mass()) != ZORVEL_OK) return status;
            embedding_.grown = nodes_of(n_) > nodes_of(first);
            const double mass = engine_->negative_mass();
            if (mass <= least_mass || least == nullptr) return judge_negative_mass();
        } else if (status != ZORVEL_ERR_MEMORY) {
            return status;
        }
    }
    if (least != nullptr) {
        if (const zorvel_status status = try_embedding(least->method, least->n, least->replaced, least->shape);
            status != ZORVEL_OK)
            return status;
        return judge_negative_mass();
    }
    const Candidate &smallest = candidates.front();
    if (memory_short)
        return fail(ZORVEL_ERR_MEMORY, "exact padding: not enough memory for the extended grid of " +
                                           describe_grid(smallest.n));
    return fail(ZORVEL_ERR_SIZE, "exact padding: the smallest embedding of the " + model_names(*model_) +
                                     " on the field's " + std::to_string(grid_.NX) + " x " + std::to_string(grid_.NY) +
                                     " x " + std::to_string(grid_.NZ) + " cells (" + embedding_name(smallest.method) +
                                     ") needs " + describe_grid(smallest.n) + ", above the budget of " +
                                     number(budget, "%.0f") + " nodes (max_nodes)");
}

// The bound of the covariance's error from the negative mass mu that is set to
// zero: mu C(0) / (1 - 2 mu) at any lag, with P and M the positive and
// negative masses and P - M = ntot C(0). Rescaled by (P - M) / P so that C(0)
// is right again, the error at any lag is at most 2 b C(0) / (C(0) + b), b
// being the first bound. The periodic extension adds the tolerance it was
// sized with.
zorvel_status Plan::judge_negative_mass() {
    const double mass = engine_->negative_mass();
    std::copy(n_, n_ + 3, embedding_.n);
    embedding_.negative_mass = mass;
    const double variance = replaced_ ? replaced_->at(0, 0, 0, n_) : model_->sill();
    const double bound = mass > 0.0 ? mass * variance / (1.0 - 2.0 * mass) : 0.0;
    const double truncation = embedding_.method == EmbeddingMethod::periodic ? settings_.tolerance * model_->sill() : 0.0;
    embedding_.approximate = false;
    embedding_.field_scale = 1.0;
    embedding_.error_bound = bound + truncation;
    if (!(bound > settings_.tolerance * variance)) return ZORVEL_OK;
    if (!settings_.approximate)
        return fail(ZORVEL_ERR_INPUT,
                    "exact padding: no embedding of the " + model_names(*model_) + " within the budget is "
                    "non-negative definite: the best (" + embedding_name(embedding_.method) + ", " +
                    describe_grid(n_) + ") keeps a negative mass of " + number(mass) +
                    ", which may move the covariance by up to " + number(bound) + " (" +
                    number(100.0 * bound / variance) + " % of the variance " + number(variance) +
                    ") at any lag; set the approximate option to accept it rescaled, or use compact padding");
    embedding_.approximate = true;
    embedding_.field_scale = std::sqrt((1.0 - 2.0 * mass) / (1.0 - mass));
    embedding_.error_bound = 2.0 * bound * variance / (variance + bound) + truncation;
    return ZORVEL_OK;
}

void Plan::finish_field(double *field, const double *plane_noise) const {
    const double scale = embedding_.field_scale;
    const bool plane = replaced_ && replaced_->intrinsic();
    if (scale == 1.0 && !plane) return;
    const grid_mod g = grid_;
    const std::array<double, 9> &B = plane ? replaced_->plane() : std::array<double, 9>{};
    // X . (B x) = (B^T X) . x
    double slope[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) slope[j] += B[3 * i + j] * plane_noise[i];
    // The intrinsic field is known up to a constant: it is set to 0 at the first cell.
    const double origin = plane ? field[0] : 0.0;
    parallel_for(static_cast<std::size_t>(g.NZ), settings_.threads, [&](std::size_t c) {
        for (std::size_t b = 0; b < static_cast<std::size_t>(g.NY); ++b) {
            double *row = field + field_index(g, 0, b, c);
            const double offset = slope[1] * (b * g.DY) + slope[2] * (c * g.DZ);
            for (std::size_t a = 0; a < static_cast<std::size_t>(g.NX); ++a) {
                double v = plane ? row[a] - origin + offset + slope[0] * (a * g.DX) : row[a];
                row[a] = scale * v;
            }
        }
    });
}

}  // namespace zorvel
