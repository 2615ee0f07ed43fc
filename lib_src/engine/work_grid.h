// The work array of an engine on the extended grid: the draws and the kriging
// products each run their transforms on it, so both reach it the same way.
#pragma once

#include <cstddef>

namespace zorvel {

class WorkGrid {
  public:
    virtual ~WorkGrid() = default;
    // Every node of the work array to 0.
    virtual void clear(int threads) = 0;
    // The node (a, b, c) of the work array; nodes along x are contiguous.
    virtual double *node(std::size_t a, std::size_t b, std::size_t c) = 0;
    // Row (b, c) of the result, NX values along x.
    virtual const double *row(std::size_t b, std::size_t c) const = 0;
};

}  // namespace zorvel
