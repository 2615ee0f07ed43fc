#include "engine/fast_convolution.h"

#include <cstdlib>
#include <cstring>

#include "engine/convolution_steps.h"
#include "engine/covariance_spectrum.h"
#include "engine/extended_grid.h"
#include "util/buffer.h"
#include "util/parallel.h"
#include "util/settings.h"

namespace zorvel {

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
