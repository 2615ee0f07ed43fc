// The embedding a plan chose: its method, grid, negative mass and the bound on
// how far the field's covariance may lie from the model's; and the budget that
// no plan grows past.
#pragma once

#include "engine/embedding_covariance.h"

#include <cstdint>
#include <string>

#include "zorvel/zorvel.h"

namespace zorvel {

enum class EmbeddingMethod { periodic, cutoff, intrinsic, compact };
// Which embeddings an exact plan may choose among.
enum class EmbeddingChoice { automatic, periodic, cutoff };

struct EmbeddingReport {
    EmbeddingMethod method = EmbeddingMethod::compact;
    int n[3] = {0, 0, 0};
    double negative_mass = 0.0;
    double error_bound = -1.0;
    double shape = 0.0;
    bool grown = false;
    bool approximate = false;
    double max_nodes = 0.0;
    // The factor the field is multiplied by (an approximate embedding's rescaling).
    double field_scale = 1.0;
};

const char *embedding_name(EmbeddingMethod method);

// The replacement's shape of a cutoff (shape a) or intrinsic (shape R) embedding,
// as the plan chose it, for another grid of the same domain.
ReplacementShape replacement_shape(EmbeddingMethod method, double shape);

// The bytes a plan holds per node of its extended grid, about: the work array,
// the covariance spectrum and the transforms' own.
constexpr double kBytesPerNode = 24.0;

// The default budget: kBudgetPerCell times the field's cells, at least
// kLeastBudget nodes, and no more than the available memory holds.
constexpr double kBudgetPerCell = 256.0;
constexpr double kLeastBudget = 16777216.0;
double default_node_budget(std::int64_t cells);

// "a x b x c nodes (N nodes, about M MiB)".
std::string describe_grid(const int n[3]);

}  // namespace zorvel
