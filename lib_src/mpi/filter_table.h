// The factors by which the noise spectrum of this rank's rows is scaled: the
// square root of the covariance spectrum by the padding mode's rule, divided by
// the node count, kept for every draw. When the covariance is even along z on
// its own, its spectrum is too, and only the planes up to n2/2 are kept.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/padding.h"
#include "engine/transform_engine.h"
#include "geostat.h"
#include "mpi/slab.h"
#include "base/buffer.h"
#include "zorvel/zorvel.h"

namespace zorvel::mpi {

// True when the covariance grid on the n[0] x n[1] x n[2] extended grid is
// even along z, so that its spectrum is too. The covariance is even along z
// when each axis of every structure lies in the horizontal plane or along z;
// the grid then is too, except where an even x or y size has a middle plane:
// there a lag keeps its sign, and the grid is even along z only if the
// covariance is even along x and y as well (every axis along a grid axis).
bool covariance_grid_even_along_z(const vario_mod &variogram, const int n[3]);

// Collective. The negative mass of the covariance spectrum, value(u, row, c)
// at (u, y0 + row, c) for this rank's rows, as a fraction of its total
// magnitude, measured as the one-process plan measures it
// (engine/transform_engine.h): values below -kNegativeMassLevel times the
// largest, each frequency of the full spectrum counted once. The sums are
// taken row by row, then over the rows in order, so the result does not
// depend on the number of ranks.
template <class Value>
double spectrum_negative_mass_of(MPI_Comm comm, const Slab &slab, const Value &value);
// The same from the spectrum in the transposed layout (interleaved complex values).
double spectrum_negative_mass(MPI_Comm comm, const Slab &slab, const double *spectrum);

// The steps of spectrum_negative_mass that are the same for any layout.
double largest_over_ranks(MPI_Comm comm, double mine);
double fraction_over_rows(MPI_Comm comm, const std::vector<double> &sums);

class FilterTable {
  public:
    // From the covariance spectrum left in `spectrum` (interleaved complex
    // values, transposed layout) by the forward transform of the covariance
    // grid. ZORVEL_ERR_MEMORY when the table cannot be had.
    zorvel_status build(const Slab &slab, const double *spectrum, Padding padding, bool even_along_z);
    // In two steps, for a spectrum computed straight into the table's own
    // layout (folded when even along z): the room for it, then its values
    // turned into the factors in place.
    zorvel_status allocate(const Slab &slab, bool even_along_z);
    double *values() { return factors_.get(); }
    void take_factors(Padding padding, double ntot);

    double at(std::size_t u, std::size_t row, std::size_t c) const {
        const std::size_t plane = folded_ && 2 * c > static_cast<std::size_t>(n2_) ? n2_ - c : c;
        return factors_[(row * planes_ + plane) * half_ + u];
    }
    // Doubles held.
    std::size_t size() const { return size_; }

  private:
    DoubleBuffer factors_;
    std::size_t half_ = 0, planes_ = 0, size_ = 0;
    int n2_ = 1;
    bool folded_ = false;
};

template <class Value>
double spectrum_negative_mass_of(MPI_Comm comm, const Slab &slab, const Value &value) {
    const std::size_t half = slab.half(), n2 = static_cast<std::size_t>(slab.n[2]);
    const std::size_t rows = static_cast<std::size_t>(slab.ny);
    const bool even = slab.n[0] % 2 == 0;
    // The half spectrum holds frequency u for itself and for n0 - u, except
    // u = 0 and, for even n0, u = n0 / 2.
    const auto for_each_value = [&](std::size_t row, const auto &visit) {
        for (std::size_t c = 0; c < n2; ++c)
            for (std::size_t u = 0; u < half; ++u)
                visit(value(u, row, c), u == 0 || (even && u == half - 1) ? 1.0 : 2.0);
    };
    double mine = 0.0;
    for (std::size_t row = 0; row < rows; ++row)
        for_each_value(row, [&](double s, double) { mine = std::max(mine, s); });
    const double level = -kNegativeMassLevel * largest_over_ranks(comm, mine);
    std::vector<double> sums(2 * rows, 0.0);  // per row: negative, total
    for (std::size_t row = 0; row < rows; ++row)
        for_each_value(row, [&](double s, double multiplicity) {
            if (s < level) sums[2 * row] -= multiplicity * s;
            sums[2 * row + 1] += multiplicity * std::fabs(s);
        });
    return fraction_over_rows(comm, sums);
}

}  // namespace zorvel::mpi
