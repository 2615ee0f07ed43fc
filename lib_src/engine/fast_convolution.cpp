#include "engine/fast_convolution.h"

#include <cstdlib>
#include <cstring>

#include "engine/convolution_steps.h"
#include "engine/extended_grid.h"
#include "util/buffer.h"
#include "util/parallel.h"
#include "util/settings.h"

namespace zorvel {

namespace {

// Owns an array from allocate_padded.
struct PaddedBuffer {
    double *data = nullptr;
    explicit PaddedBuffer(const PaddedLayout &layout) : data(allocate_padded(layout)) {}
    PaddedBuffer(const PaddedBuffer &) = delete;
    PaddedBuffer &operator=(const PaddedBuffer &) = delete;
    ~PaddedBuffer() { release(); }
    void release() {
        std::free(data);
        data = nullptr;
    }
    double *hand_over() {
        double *owned = data;
        data = nullptr;
        return owned;
    }
};

// A structure whose three axes each lie along a grid axis gives a covariance
// that is even along every grid axis separately.
bool covariance_even_along_each_axis(const vario_mod &variogram, const int n[3]) {
    for (int d = 0; d < 3; ++d)
        if (n[d] != 1 && n[d] % 2 != 0) return false;
    for (int s = 0; s < variogram.Nvario; ++s) {
        if (variogram.vario[s] < 1 || variogram.vario[s] > 9) continue;  // contributes nothing
        for (int axis = 0; axis < 3; ++axis) {
            const double *a = variogram.ap + 9 * s + 3 * axis;
            const int non_zero = (a[0] != 0) + (a[1] != 0) + (a[2] != 0);
            if (non_zero > 1) return false;
        }
    }
    return true;
}

inline std::size_t fold(std::size_t k, int size) {
    return k <= static_cast<std::size_t>(size) / 2 ? k : size - k;
}

// The covariance spectrum, real, looked up by half-spectrum position.
class CovarianceSpectrum {
  public:
    CovarianceSpectrum(const vario_mod &variogram, const grid_mod &grid, const int n[3])
        : variogram_(variogram), grid_(grid), layout_{n[0], n[1], n[2]},
          even_(covariance_even_along_each_axis(variogram, n)) {
        for (int d = 0; d < 3; ++d) {
            n_[d] = n[d];
            m_[d] = n[d] == 1 ? 1 : n[d] / 2 + 1;
        }
    }

    FastStatus compute(int threads) {
        return even_ ? compute_from_even_part(threads) : compute_from_full_grid();
    }

    double at(std::size_t u, std::size_t b, std::size_t c) const {
        if (even_) return half_[u + m_[0] * (fold(b, n_[1]) + m_[1] * fold(c, n_[2]))];
        return padded_->data[layout_.row(b, c) + 2 * u];
    }

    void release() {
        half_.reset();
        if (padded_) padded_->release();
    }

  private:
    // The first n/2 + 1 planes along every axis hold the whole grid by symmetry;
    // a cosine transform of them is the spectrum.
    FastStatus compute_from_even_part(int threads) {
        half_ = allocate_doubles(m_[0] * m_[1] * m_[2]);
        if (!half_) return FastStatus::no_memory;
        parallel_for(m_[2], threads, [&](std::size_t c) {
            double *plane = half_.get() + c * m_[0] * m_[1];
            for (std::size_t b = 0; b < m_[1]; ++b)
                for (std::size_t a = 0; a < m_[0]; ++a)
                    plane[a + m_[0] * b] = cov_value(variogram_, a * grid_.DX, b * grid_.DY, c * grid_.DZ);
        });
        return even_grid_spectrum(half_.get(), n_) ? FastStatus::done : FastStatus::unavailable;
    }

    // Any other covariance: the reference covariance grid, spread into the
    // padded layout in place (last row first, so no value is overwritten
    // before it is moved), and its real transform.
    FastStatus compute_from_full_grid() {
        padded_ = std::make_unique<PaddedBuffer>(layout_);
        if (padded_->data == nullptr) return FastStatus::no_memory;
        int dims[3] = {n_[0], n_[1], n_[2]};
        covariance(padded_->data, variogram_, grid_, dims);
        const std::size_t rows = layout_.rows();
        for (std::size_t r = rows; r-- > 0;)
            std::memmove(padded_->data + r * layout_.row_stride(), padded_->data + 1 + r * n_[0],
                         n_[0] * sizeof(double));
        HalfSpectrumTransform transform(padded_->data, layout_, n_[1], n_[2]);
        if (!transform.ready()) return FastStatus::unavailable;
        transform.forward(1);
        return FastStatus::done;
    }

    const vario_mod &variogram_;
    const grid_mod &grid_;
    PaddedLayout layout_;
    bool even_;
    int n_[3];
    std::size_t m_[3];
    DoubleBuffer half_;
    std::unique_ptr<PaddedBuffer> padded_;
};

}  // namespace

void place_field_rows(double *padded, const PaddedLayout &layout, const grid_mod &grid,
                      const RowFiller &fill_row) {
    for (std::size_t c = 0; c < static_cast<std::size_t>(layout.n2); ++c)
        for (std::size_t b = 0; b < static_cast<std::size_t>(layout.n1); ++b) {
            double *row = padded + layout.row(b, c);
            std::size_t filled = 0;
            if (b < static_cast<std::size_t>(grid.NY) && c < static_cast<std::size_t>(grid.NZ)) {
                fill_row(row, b, c);
                filled = static_cast<std::size_t>(grid.NX);
            }
            std::memset(row + filled, 0, (layout.row_stride() - filled) * sizeof(double));
        }
}

NoisePlacer place_field_noise(const grid_mod &grid, const double *noise) {
    return [grid, noise](double *padded, const PaddedLayout &layout) {
        place_field_rows(padded, layout, grid, [&](double *row, std::size_t b, std::size_t c) {
            std::memcpy(row, noise + field_index(grid, 0, b, c), grid.NX * sizeof(double));
        });
    };
}

namespace {

// The field on the extended grid, in a padded array whose corner rows hold it.
FastStatus convolve_with_real_transforms(const vario_mod &variogram, const grid_mod &grid,
                                     const int n[3], const NoisePlacer &place_noise, int threads,
                                     PaddedBuffer &noise) {
    if (!fftw_built_in()) return FastStatus::unavailable;
    const PaddedLayout layout{n[0], n[1], n[2]};
    const double ntot = static_cast<double>(ExtendedGrid(n).ntot());

    if (noise.data == nullptr) return FastStatus::no_memory;
    CovarianceSpectrum spectrum(variogram, grid, n);
    const FastStatus status = spectrum.compute(threads);
    if (status != FastStatus::done) return status;

    HalfSpectrumTransform transform(noise.data, layout, grid.NY, grid.NZ);
    if (!transform.ready()) return FastStatus::unavailable;
    place_noise(noise.data, layout);
    transform.forward(threads);

    parallel_for(layout.n2, threads, [&](std::size_t c) {
        for (std::size_t b = 0; b < static_cast<std::size_t>(layout.n1); ++b) {
            double *row = noise.data + layout.row(b, c);
            for (std::size_t u = 0; u < layout.half(); ++u) {
                const double f = spectral_filter_factor(spectrum.at(u, b, c), ntot);
                row[2 * u] *= f;
                row[2 * u + 1] *= f;
            }
        }
    });
    spectrum.release();
    transform.inverse(threads);
    return FastStatus::done;
}

}  // namespace

FastStatus fast_convolve_in_place(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                                  const NoisePlacer &place_noise, double **field, int threads) {
    const PaddedLayout layout{n[0], n[1], n[2]};
    PaddedBuffer noise(layout);
    const FastStatus status = convolve_with_real_transforms(variogram, grid, n, place_noise, threads, noise);
    if (status != FastStatus::done) return status;
    // Every field row moves to a place no later than its own, so the rows can
    // be packed front to back in the same array.
    for (std::size_t c = 0; c < static_cast<std::size_t>(grid.NZ); ++c)
        for (std::size_t b = 0; b < static_cast<std::size_t>(grid.NY); ++b)
            std::memmove(noise.data + field_index(grid, 0, b, c), noise.data + layout.row(b, c),
                         grid.NX * sizeof(double));
    const std::size_t cells = field_index(grid, 0, 0, grid.NZ);
    double *packed = noise.hand_over();
    double *shrunk = static_cast<double *>(std::realloc(packed, cells * sizeof(double)));
    *field = shrunk != nullptr ? shrunk : packed;  // a failed shrink keeps the larger block
    return FastStatus::done;
}

FastStatus fast_convolve(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                         const NoisePlacer &place_noise, double *field, int threads) {
    double *packed = nullptr;
    const FastStatus status = fast_convolve_in_place(variogram, grid, n, place_noise, &packed, threads);
    if (status != FastStatus::done) return status;
    std::memcpy(field, packed, field_index(grid, 0, 0, grid.NZ) * sizeof(double));
    std::free(packed);
    return FastStatus::done;
}

}  // namespace zorvel
