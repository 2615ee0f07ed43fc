// The steps of the transform that exploit real input: packing pairs of real
// values into complex ones along the first dimension, turning the half-length
// spectrum back into the full spectrum of each real line, and filling the
// redundant half of a later dimension by conjugate symmetry.
#pragma once

#include <cstddef>

namespace zorvel::fft {

// x[2j-1] + i x[2j] into (re[j], im[j]) for j = 1 ... packed_count; im is not read.
void pack_real_pairs(double *re, double *im, std::ptrdiff_t packed_count);

// Each of `lines` consecutive lines of half_length packed values holds the
// half-length transform; rebuilds the full spectra, line r at indices
// r * 2 * half_length + 1 ..., from the last line to the first.
void unfold_real_lines(double *re, double *im, std::ptrdiff_t lines, std::ptrdiff_t half_length,
                       bool forward);

// The layout of a later dimension whose columns with previous subscript above
// previous_length / 2 were not transformed.
struct SymmetricDimension {
    const int *earlier_lengths;     // lengths of the dimensions before the previous one
    int earlier_count;
    std::ptrdiff_t earlier_size;    // their product
    std::ptrdiff_t previous_length;
    std::ptrdiff_t length;          // of the current dimension
    std::ptrdiff_t total;           // values in the array
};

// Sets every untransformed value to the conjugate of the value at the position
// with the current and all earlier subscripts negated.
void complete_by_symmetry(double *re, double *im, const SymmetricDimension &dim);

}  // namespace zorvel::fft
