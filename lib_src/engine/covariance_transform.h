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
#include "base/parallel.h"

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
        const Row values = row(b, c);
        return values.values[u * values.step];
    }
    void release();
    // The values of row (b, c), u = 0 ... half - 1, `step` doubles apart.
    struct Row {
        const double *values;
        std::size_t step;
    };
    Row row(std::size_t b, std::size_t c) const {
        if (even_) return {half_.get() + m_[0] * (fold(b, n_[1]) + m_[1] * fold(c, n_[2])), 1};
        if (packed_) return {padded_->data + (b + static_cast<std::size_t>(n_[1]) * c) * layout_.half(), 1};
        return {padded_->data + layout_.row(b, c), 2};
    }
    // Every value s becomes map(s), once (a plan keeps its filter factors);
    // a spectrum of the whole grid is then packed to its real values, half
    // the padded array, which shrinks to them.
    template <class Map>
    void map_values(int threads, const Map &map);

  private:
    FastStatus compute_from_even_part(int threads);
    FastStatus compute_from_full_grid(int threads);
    void pack_real_values(int threads);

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
    bool packed_ = false;  // padded_ holds the real values alone, row after row
};

template <class Map>
void CovarianceSpectrum::map_values(int threads, const Map &map) {
    if (even_) {
        double *values = half_.get();
        parallel_for_each(m_[0] * m_[1] * m_[2], threads, [&](std::size_t i) { values[i] = map(values[i]); });
        return;
    }
    double *values = padded_->data;
    const std::size_t half = layout_.half();
    parallel_for_each(layout_.rows(), threads, [&](std::size_t r) {
        double *row = values + r * layout_.row_stride();
        for (std::size_t u = 0; u < half; ++u) row[2 * u] = map(row[2 * u]);
    });
    pack_real_values(threads);
}

}  // namespace zorvel
