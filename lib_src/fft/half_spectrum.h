// Real 3-D transforms on the half spectrum (FFTW backend of the fast path).
//
// A real field on the n0 x n1 x n2 extended grid is held in FFTW's padded
// in-place layout: rows of 2*(n0/2 + 1) doubles along x, row (b, c) starting at
// (b + n1*c) * row_stride(). After the forward transform each row holds the
// n0/2 + 1 complex values of the non-redundant half spectrum, interleaved.
#pragma once

#include <cstddef>

namespace zorvel {

struct PaddedLayout {
    int n0, n1, n2;

    std::size_t half() const { return static_cast<std::size_t>(n0) / 2 + 1; }
    std::size_t row_stride() const { return 2 * half(); }
    std::size_t rows() const { return static_cast<std::size_t>(n1) * n2; }
    std::size_t doubles() const { return rows() * row_stride(); }
    std::size_t row(std::size_t b, std::size_t c) const {
        return (b + static_cast<std::size_t>(n1) * c) * row_stride();
    }
};

// Memory for a padded grid, aligned for the transform's vector instructions;
// null when memory runs out.
double *allocate_padded(const PaddedLayout &layout);
void release_padded(double *data);

// Forward (exp(-2 pi i ...)) real-to-half-spectrum transform, in place,
// unnormalised. Returns false when the transform could not be planned.
bool forward_half_spectrum(double *data, const PaddedLayout &layout, int threads);

// Inverse (exp(+2 pi i ...)) half-spectrum-to-real transform, in place,
// unnormalised: forward then inverse multiplies by n0*n1*n2.
bool inverse_half_spectrum(double *data, const PaddedLayout &layout, int threads);

// The transform of a real grid that is even along every axis, from its first
// m_d = n_d/2 + 1 planes per axis (every n_d even or 1), in place: entry
// (a, b, c), x fastest, becomes the spectrum at frequency (a, b, c), which is
// real. Returns false when the transform could not be planned.
bool even_grid_spectrum(double *half_grid, const int n[3]);

}  // namespace zorvel
