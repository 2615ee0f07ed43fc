#include "mpi/filter_table.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/failure.h"
#include "engine/covariance.h"
#include "engine/transform_engine.h"
#include "mpi/agreement.h"

namespace zorvel::mpi {

namespace {

// True when `accepts` holds for every axis of every structure that contributes.
template <class AxisRule>
bool every_axis(const vario_mod &variogram, const AxisRule &accepts) {
    for (int s = 0; s < variogram.Nvario; ++s) {
        if (variogram.vario[s] < 1 || variogram.vario[s] > 9) continue;  // contributes nothing
        for (int axis = 0; axis < 3; ++axis)
            if (!accepts(variogram.ap + 9 * s + 3 * axis)) return false;
    }
    return true;
}

bool has_middle_plane(int size) { return size > 1 && size % 2 == 0; }

}  // namespace

bool covariance_grid_even_along_z(const vario_mod &variogram, const int n[3]) {
    const bool even_along_z = every_axis(variogram, [](const double *a) {
        return a[2] == 0.0 || (a[0] == 0.0 && a[1] == 0.0);
    });
    if (!even_along_z) return false;
    return (!has_middle_plane(n[0]) && !has_middle_plane(n[1])) || axes_along_grid_axes(variogram);
}

double largest_over_ranks(MPI_Comm comm, double mine) {
    double largest = 0.0;
    MPI_Allreduce(&mine, &largest, 1, MPI_DOUBLE, MPI_MAX, comm);
    return largest;
}

double fraction_over_rows(MPI_Comm comm, const std::vector<double> &sums) {
    const std::vector<double> all = gathered_on_first_rank(comm, sums);
    double fraction = 0.0;
    if (rank_of(comm) == 0) {
        double negative = 0.0, total = 0.0;
        for (std::size_t i = 0; i < all.size(); i += 2) negative += all[i], total += all[i + 1];
        fraction = total > 0.0 ? negative / total : 0.0;
    }
    MPI_Bcast(&fraction, 1, MPI_DOUBLE, 0, comm);
    return fraction;
}

double spectrum_negative_mass(MPI_Comm comm, const Slab &slab, const double *spectrum) {
    return spectrum_negative_mass_of(comm, slab, [&](std::size_t u, std::size_t row, std::size_t c) {
        return spectrum[2 * slab.spectrum_index(u, static_cast<std::size_t>(slab.y0) + row, c)];
    });
}

zorvel_status FilterTable::allocate(const Slab &slab, bool even_along_z) {
    n2_ = slab.n[2];
    folded_ = even_along_z;
    half_ = slab.half();
    planes_ = folded_ ? static_cast<std::size_t>(n2_) / 2 + 1 : static_cast<std::size_t>(n2_);
    size_ = static_cast<std::size_t>(slab.ny) * planes_ * half_;
    factors_ = allocate_doubles(size_);
    if (!factors_)
        return fail(ZORVEL_ERR_MEMORY, "not enough memory for this rank's covariance spectrum (" +
                                           std::to_string(size_ * sizeof(double) >> 20) + " MB)");
    return ZORVEL_OK;
}

void FilterTable::take_factors(Padding padding, double ntot) {
    for (std::size_t i = 0; i < size_; ++i) factors_[i] = filter_factor(padding, factors_[i], ntot);
}

zorvel_status FilterTable::build(const Slab &slab, const double *spectrum, Padding padding, bool even_along_z) {
    const zorvel_status status = allocate(slab, even_along_z);
    if (status != ZORVEL_OK) return status;
    for (std::size_t row = 0; row < static_cast<std::size_t>(slab.ny); ++row) {
        const std::size_t b = static_cast<std::size_t>(slab.y0) + row;
        for (std::size_t c = 0; c < planes_; ++c)
            for (std::size_t u = 0; u < half_; ++u)
                // The covariance grid is even, so its spectrum is real: the real part is all of it.
                factors_[(row * planes_ + c) * half_ + u] = spectrum[2 * slab.spectrum_index(u, b, c)];
    }
    take_factors(padding, static_cast<double>(slab.nodes()));
    return ZORVEL_OK;
}

}  // namespace zorvel::mpi
