// The kriging products of a plan: periodic convolutions with the covariance
// its fields have on the extended grid, on the plan's own work array and
// spectrum. The conditioned draws need them; the draws themselves do not.
#pragma once

#include <cstddef>
#include <functional>

#include "engine/work_grid.h"
#include "fft/grid_rows.h"
#include "zorvel/zorvel.h"

namespace zorvel {

class KrigingProducts : public virtual WorkGrid {
  public:
    // The values in the work array become their periodic convolution with the
    // covariance the filter gives the field on the extended grid:
    // forward transform, multiply by covariance_factor, inverse transform.
    virtual void apply_covariance(int threads) = 0;
    // apply_covariance() with every node of the extended grid computed, not
    // only the field's rows: row(b, c) then holds for every b < n1, c < n2.
    // ZORVEL_ERR_MEMORY when its transforms cannot be planned.
    virtual zorvel_status apply_covariance_everywhere(int threads) {
        apply_covariance(threads);
        return ZORVEL_OK;
    }
    // apply_covariance() of an input that lies in `rows` alone: place(z0, z1)
    // writes it into the rows of the planes z0 <= z < z1 (on any thread),
    // every other node being 0; the engine clears what it needs itself.
    // every_row: the field's rows of the result are computed, as by
    // apply_covariance(); else only `rows` (the rest is undefined).
    virtual void apply_covariance_on_rows(int threads, const GridRows &rows,
                                          const std::function<void(std::size_t, std::size_t)> &place,
                                          bool every_row) {
        (void)every_row;
        clear(threads);
        for (std::size_t k = 0; k < rows.planes(); ++k) place(rows.plane(k), rows.plane(k) + 1);
        apply_covariance(threads);
    }
};

}  // namespace zorvel
