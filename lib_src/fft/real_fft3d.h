// Real 3-D transforms on the half spectrum (FFTW backend of the fast path).
//
// A real field on the n0 x n1 x n2 extended grid is held in FFTW's padded
// in-place layout: rows of 2*(n0/2 + 1) doubles along x, row (b, c) starting at
// (b + n1*c) * row_stride(). After the forward transform each row holds the
// n0/2 + 1 complex values of the non-redundant half spectrum, interleaved.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "base/settings.h"
#include "fft/grid_rows.h"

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

    // Work on the planes z0 <= z < z1, or on the half-spectrum positions
    // p0 <= p < p1 (p = u + half * b) of every plane; run on any thread.
    using Planes = std::function<void(std::size_t z0, std::size_t z1)>;
    using Positions = std::function<void(std::size_t p0, std::size_t p1)>;
    // forward(), scale, inverse() with each piece carried through the passes
    // that share it while it is in cache: place(z0, z1) (when given) writes
    // the input planes of a piece right before their transforms along x and
    // y; scale(p0, p1) multiplies the spectrum of a piece of positions between
    // the transforms along z; take(z0, z1) (when given) reads the output
    // planes of a piece right after their inverse transforms along y and x.
    // The pieces and their plans are those of forward() and inverse(), so the
    // bits are theirs.
    void round_trip(int threads, const Planes &place, const Positions &scale, const Planes &take);
    // inverse() of a spectrum written piece by piece: fill(p0, p1) writes the
    // half-spectrum positions p0 <= p < p1 of every plane right before their
    // transforms along z, take(z0, z1) as in round_trip. The pieces and plans
    // are inverse()'s, so the bits are its own.
    void inverse_filled(int threads, const Positions &fill, const Planes &take);
    // The same transforms on another array of the same layout and alignment
    // (from allocate_padded): FFTW runs a plan on any array aligned as the one
    // it was planned on, so nothing is planned again.
    void rebase(double *data);

    struct Pass;

  private:
    std::vector<std::unique_ptr<Pass>> forward_passes_, inverse_passes_;
    bool along_z_ = false;        // the last forward pass and the first inverse one run along z
    std::size_t positions_ = 0;   // half-spectrum positions of one plane
    bool ready_ = false;
};

// The round trip of HalfSpectrumTransform for an input that lies in a few
// rows of the grid (the data of a kriging system): on the way forward only
// those rows are transformed along x and only their planes along y; every
// column along z, both ways; on the way back either the rows of the corner
// out_rows_y x out_rows_z (as HalfSpectrumTransform computes them) or the
// input's rows alone, from the transforms along y of their planes only.
// Planned at estimate, without touching the grid. The pieces are fixed (a
// plane, a run of rows, a block of columns), so the results do not depend on
// the thread count.
class SparseRoundTrip {
  public:
    SparseRoundTrip(double *data, const PaddedLayout &layout, int out_rows_y, int out_rows_z);
    ~SparseRoundTrip();
    SparseRoundTrip(const SparseRoundTrip &) = delete;
    SparseRoundTrip &operator=(const SparseRoundTrip &) = delete;

    bool ready() const { return ready_; }

    using Planes = HalfSpectrumTransform::Planes;
    using Positions = HalfSpectrumTransform::Positions;
    // Every plane that holds rows is zeroed, then place(c, c + 1) writes the
    // input into its rows; every other node of the grid is taken as 0,
    // whatever it holds (this clears it itself). scale(p0, p1) as in
    // HalfSpectrumTransform::round_trip. every_row: the corner's rows are
    // computed; else only `rows`, and the other nodes hold intermediate values.
    void round_trip(int threads, const GridRows &rows, const Planes &place, const Positions &scale,
                    bool every_row);

    struct Plans;

  private:
    std::unique_ptr<Plans> plans_;
    bool ready_ = false;
};

// The transform of a real grid that is even along every axis, from its first
// m_d = n_d/2 + 1 planes per axis (every n_d even or 1), in place: entry
// (a, b, c), x fastest, becomes the spectrum at frequency (a, b, c), which is
// real. Returns false when the transform could not be planned. The result does
// not depend on the thread count.
bool even_grid_spectrum(double *half_grid, const int n[3], int threads = 1);

}  // namespace zorvel
