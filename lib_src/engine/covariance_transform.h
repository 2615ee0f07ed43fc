// The covariance spectrum on the half spectrum of the extended grid (FFTW
// backend): a small cosine transform when every structure's axes lie along grid
// axes, else the real transform of the whole covariance grid.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "engine/covariance.h"
#include "fft/real_fft3d.h"
#include "geostat.h"
#include "base/buffer.h"

namespace zorvel {

enum class FastStatus { done, no_memory, unavailable };

inline std::size_t fold(std::size_t k, int size) {
    return k <= static_cast<std::size_t>(size) / 2 ? k : size - k;
}

// The covariance spectrum, real, looked up by half-spectrum position. The
// records must outlive compute().
class CovarianceSpectrum {
  public:
    // node: the embedding's covariance when it is not the model's (may be empty).
    // effort: the planning of the full grid's transform (the even part's is estimated).
    CovarianceSpectrum(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                       NodeCovariance node = nullptr, FftEffort effort = FftEffort::estimate);
    FastStatus compute(int threads);
    double at(std::size_t u, std::size_t b, std::size_t c) const {
        if (even_) return half_[u + m_[0] * (fold(b, n_[1]) + m_[1] * fold(c, n_[2]))];
        return padded_->data[layout_.row(b, c) + 2 * u];
    }
    void release();

  private:
    FastStatus compute_from_even_part(int threads);
    FastStatus compute_from_full_grid(int threads);

    vario_mod variogram_;
    NodeCovariance node_;
    grid_mod grid_;
    PaddedLayout layout_;
    bool even_;
    FftEffort effort_;
    int n_[3];
    std::size_t m_[3];
    DoubleBuffer half_;
    std::unique_ptr<PaddedBuffer> padded_;
};

}  // namespace zorvel
