// Real 3-D transforms on the half spectrum (FFTW backend of the fast path).
//
// A real field on the n0 x n1 x n2 extended grid is held in FFTW's padded
// in-place layout: rows of 2*(n0/2 + 1) doubles along x, row (b, c) starting at
// (b + n1*c) * row_stride(). After the forward transform each row holds the
// n0/2 + 1 complex values of the non-redundant half spectrum, interleaved.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/settings.h"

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

// Memory for a padded grid from the system allocator, aligned for the
// transform's vector instructions (so it may be shrunk with realloc and
// released with free); null when memory runs out.
double *allocate_padded(const PaddedLayout &layout);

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

// The forward and inverse transforms of one padded grid, planned before its
// values are written: estimate planning does not touch them, measured planning
// (FftEffort measure, patient) overwrites the whole grid. Only the rows of the
// corner rows_y x rows_z carry input and are wanted as output: the others must
// hold zeros in full (row ends included) on the way forward, and are not
// computed on the way back. With separate corners, input comes from the first
// and output goes to the second.
// Results do not depend on the thread count: the work is cut into pieces of
// fixed size, each transformed by the same plan whatever thread runs it.
class HalfSpectrumTransform {
  public:
    HalfSpectrumTransform(double *data, const PaddedLayout &layout, int rows_y, int rows_z,
                          FftEffort effort = FftEffort::estimate)
        : HalfSpectrumTransform(data, layout, rows_y, rows_z, rows_y, rows_z, effort) {}
    HalfSpectrumTransform(double *data, const PaddedLayout &layout, int in_rows_y, int in_rows_z,
                          int out_rows_y, int out_rows_z, FftEffort effort = FftEffort::estimate);
    ~HalfSpectrumTransform();
    HalfSpectrumTransform(const HalfSpectrumTransform &) = delete;
    HalfSpectrumTransform &operator=(const HalfSpectrumTransform &) = delete;

    // False when the transforms could not be planned (nothing may be run).
    bool ready() const { return ready_; }
    // exp(-2 pi i ...), unnormalised.
    void forward(int threads);
    // exp(+2 pi i ...), unnormalised: forward then inverse multiplies by n0*n1*n2.
    void inverse(int threads);

    struct Pass;

  private:
    std::vector<std::unique_ptr<Pass>> forward_passes_, inverse_passes_;
    bool ready_ = false;
};

// The transform of a real grid that is even along every axis, from its first
// m_d = n_d/2 + 1 planes per axis (every n_d even or 1), in place: entry
// (a, b, c), x fastest, becomes the spectrum at frequency (a, b, c), which is
// real. Returns false when the transform could not be planned. The result does
// not depend on the thread count.
bool even_grid_spectrum(double *half_grid, const int n[3], int threads = 1);

}  // namespace zorvel
