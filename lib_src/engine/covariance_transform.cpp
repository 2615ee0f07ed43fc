#include "engine/covariance_transform.h"

#include <cstring>

#include "engine/covariance.h"
#include "base/parallel.h"

namespace zorvel {

namespace {
// A structure whose three axes each lie along a grid axis gives a covariance
// that is even along every grid axis separately.
bool covariance_even_along_each_axis(const vario_mod &variogram, const int n[3]) {
    for (int d = 0; d < 3; ++d)
        if (n[d] != 1 && n[d] % 2 != 0) return false;
    return axes_along_grid_axes(variogram);
}
}  // namespace

CovarianceSpectrum::CovarianceSpectrum(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                                       NodeCovariance node, FftEffort effort)
    : variogram_(variogram), node_(std::move(node)), grid_(grid), layout_{n[0], n[1], n[2]},
      even_(covariance_even_along_each_axis(variogram, n)), effort_(effort) {
    for (int d = 0; d < 3; ++d) {
        n_[d] = n[d];
        m_[d] = n[d] == 1 ? 1 : n[d] / 2 + 1;
    }
}

FastStatus CovarianceSpectrum::compute(int threads) {
    return even_ ? compute_from_even_part(threads) : compute_from_full_grid(threads);
}

void CovarianceSpectrum::release() {
    half_.reset();
    if (padded_) padded_->release();
}

// The first n/2 + 1 planes along every axis hold the whole grid by symmetry;
// a cosine transform of them is the spectrum.
FastStatus CovarianceSpectrum::compute_from_even_part(int threads) {
    half_ = allocate_doubles(m_[0] * m_[1] * m_[2]);
    if (!half_) return FastStatus::no_memory;
    parallel_for(m_[2], threads, [&](std::size_t c) {
        double *plane = half_.get() + c * m_[0] * m_[1];
        for (std::size_t b = 0; b < m_[1]; ++b)
            for (std::size_t a = 0; a < m_[0]; ++a)
                plane[a + m_[0] * b] = node_ ? node_(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c))
                                             : cov_value(variogram_, a * grid_.DX, b * grid_.DY, c * grid_.DZ);
    });
    return even_grid_spectrum(half_.get(), n_, threads) ? FastStatus::done : FastStatus::unavailable;
}

// Any other covariance: the covariance grid, written straight into the padded
// layout, and its real transform.
FastStatus CovarianceSpectrum::compute_from_full_grid(int threads) {
    padded_ = std::make_unique<PaddedBuffer>(layout_);
    if (padded_->data == nullptr) return FastStatus::no_memory;
    double *data = padded_->data;
    const PaddedLayout layout = layout_;
    // Planned before the grid is written: measured planning overwrites it.
    HalfSpectrumTransform transform(padded_->data, layout_, n_[1], n_[2], effort_);
    if (!transform.ready()) return FastStatus::unavailable;
    fill_covariance_rows([data, layout](int b, int c) { return data + layout.row(b, c); }, variogram_, grid_,
                         n_, threads, node_ ? &node_ : nullptr);
    transform.forward(threads);
    return FastStatus::done;
}

}  // namespace zorvel
