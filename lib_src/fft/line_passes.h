// The one-dimensional stages of the transform, applied to a set of lines of one
// dimension: the reordering of each line, the factor-of-two passes and the
// odd-factor passes. Every line is independent of the others, so a set of
// adjacent columns can be carried through all stages while it is in cache.
#pragma once

#include <cstddef>

namespace zorvel::fft {

// Lines of `length` values; line `column` (0 ... width-1) has its value at
// position p at index first + column * column_stride + p * stride.
struct LineSet {
    double *re;
    double *im;
    std::ptrdiff_t first;
    std::ptrdiff_t stride;
    std::ptrdiff_t column_stride;
    std::ptrdiff_t width;
    std::ptrdiff_t length;

    std::ptrdiff_t index(std::ptrdiff_t position) const { return first + position * stride; }
    std::ptrdiff_t column(std::ptrdiff_t c) const { return c * column_stride; }
};

// A factor table with room for the prime factors of any int length.
inline constexpr int kFactorCapacity = 32;

// The radices of the digit-reversal counter, fastest digit first.
struct Radices {
    const int *factor;
    int count;
};

// One odd factor's pass: radix, span of the sub-transforms combined so far, and
// the rotations that generate its twiddles.
struct OddPass {
    int radix;
    std::ptrdiff_t span;
    double step_r, step_i;  // between successive outputs of one sub-transform
    double base_r, base_i;  // between successive sub-transform offsets
};

// Exchanges every position with its bit-reversed position (length a power of two).
void bit_reverse(const LineSet &lines);

// Moves every line into mixed-radix digit-reversed order through the work
// arrays (indices 1 ... length); with real_input the imaginary parts are taken as 0.
void digit_reverse(const LineSet &lines, Radices radices, bool real_input, double *workr,
                   double *worki);

// The decimation-in-time passes of the factors of two; power_of_two is the
// largest power of two dividing the length.
void factor_of_two_passes(const LineSet &lines, std::ptrdiff_t power_of_two, bool forward);

// The radix-`pass.radix` combination step through the work arrays.
void odd_factor_pass(const LineSet &lines, const OddPass &pass, double *workr, double *worki);

}  // namespace zorvel::fft
