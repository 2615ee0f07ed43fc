#include "fft/real_input.h"

#include <cmath>

namespace zorvel::fft {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The spectrum X(k), k = 1 ... h-1, of a real line of length 2h from the
// transform Z of its packed values (Z(0) is left for the expansion).
void unfold_line(double *re, double *im, std::ptrdiff_t start, std::ptrdiff_t half_length,
                 double wstpr, double wstpi, bool forward) {
    double wr = wstpr;
    double wi = wstpi;
    for (std::ptrdiff_t k = 1; k < half_length - k; ++k) {
        const std::ptrdiff_t i = start + k;
        const std::ptrdiff_t j = start + half_length - k;
        const double sumr = (re[i] + re[j]) * 0.5;
        const double sumi = (im[i] + im[j]) * 0.5;
        const double difr = (re[i] - re[j]) * 0.5;
        const double difi = (im[i] - im[j]) * 0.5;
        const double tempr = wi * difr + wr * sumi;
        const double tempi = wi * sumi - wr * difr;
        re[i] = sumr + tempr;
        im[i] = difi + tempi;
        re[j] = sumr - tempr;
        im[j] = tempi - difi;
        const double wtemp = wr * wstpi;
        wr = wr * wstpr - wi * wstpi;
        wi = wi * wstpr + wtemp;
    }
    // The middle value X(h/2) is the conjugate of Z(h/2) forward, Z(h/2) itself inverse.
    if (half_length % 2 == 0 && forward) im[start + half_length / 2] = -im[start + half_length / 2];
}

// Moves line `line` from its compact place to its full place, adding the
// conjugate half and the two real values X(0) and X(h).
void expand_line(double *re, double *im, std::ptrdiff_t line, std::ptrdiff_t half_length) {
    const std::ptrdiff_t length = 2 * half_length;
    const std::ptrdiff_t compact = line * half_length + 1;
    const std::ptrdiff_t full = line * length + 1;
    const double z0r = re[compact];
    const double z0i = im[compact];
    for (std::ptrdiff_t k = 1; k < half_length; ++k) {
        re[full + length - k] = re[compact + k];
        im[full + length - k] = -im[compact + k];
    }
    re[full + half_length] = z0r - z0i;
    im[full + half_length] = 0.0;
    if (line > 0) {
        for (std::ptrdiff_t k = half_length - 1; k >= 1; --k) {
            re[full + k] = re[compact + k];
            im[full + k] = im[compact + k];
        }
    }
    re[full] = z0r + z0i;
    im[full] = 0.0;
}

// The offset, within the dimensions `lengths`, of the position whose
// subscripts are those of `offset` negated modulo their lengths.
std::ptrdiff_t mirrored_offset(std::ptrdiff_t offset, const int *lengths, int count) {
    std::ptrdiff_t mirrored = 0;
    std::ptrdiff_t stride = 1;
    for (int d = 0; d < count; ++d) {
        const std::ptrdiff_t subscript = offset % lengths[d];
        offset /= lengths[d];
        if (subscript != 0) mirrored += (lengths[d] - subscript) * stride;
        stride *= lengths[d];
    }
    return mirrored;
}

// One column's run over the earlier dimensions: destination run `to` gets the
// conjugate of the mirrored source run `from`.
void conjugate_run(double *re, double *im, std::ptrdiff_t to, std::ptrdiff_t from,
                   const SymmetricDimension &dim) {
    const std::ptrdiff_t fastest = dim.earlier_count > 0 ? dim.earlier_lengths[0] : 1;
    for (std::ptrdiff_t outer = 0; outer < dim.earlier_size / fastest; ++outer) {
        const std::ptrdiff_t d = to + outer * fastest;
        const std::ptrdiff_t s =
            from + fastest * mirrored_offset(outer, dim.earlier_lengths + 1, dim.earlier_count - 1);
        re[d] = re[s];
        im[d] = -im[s];
        for (std::ptrdiff_t a = 1; a < fastest; ++a) {
            re[d + a] = re[s + fastest - a];
            im[d + a] = -im[s + fastest - a];
        }
    }
}

}  // namespace

void pack_real_pairs(double *re, double *im, std::ptrdiff_t packed_count) {
    for (std::ptrdiff_t j = 1; j <= packed_count; ++j) {
        re[j] = re[2 * j - 1];
        im[j] = re[2 * j];
    }
}

void unfold_real_lines(double *re, double *im, std::ptrdiff_t lines, std::ptrdiff_t half_length,
                       bool forward) {
    const double theta = forward ? -kTwoPi / static_cast<double>(2 * half_length)
                                 : -(-kTwoPi / static_cast<double>(2 * half_length));
    const double wstpr = std::cos(theta);
    const double wstpi = std::sin(theta);
    // Last line first: a line's full place covers the compact places of lines
    // 2r and 2r+1, which are then already done.
    for (std::ptrdiff_t line = lines - 1; line >= 0; --line) {
        unfold_line(re, im, line * half_length + 1, half_length, wstpr, wstpi, forward);
        expand_line(re, im, line, half_length);
    }
}

void complete_by_symmetry(double *re, double *im, const SymmetricDimension &dim) {
    const std::ptrdiff_t column_stride = dim.earlier_size;
    const std::ptrdiff_t np1 = dim.earlier_size * dim.previous_length;
    const std::ptrdiff_t np2 = np1 * dim.length;
    for (std::ptrdiff_t line = 1; line <= dim.total; line += np2) {
        for (std::ptrdiff_t a = 0; a < dim.length; ++a) {
            const std::ptrdiff_t mirrored_a = a == 0 ? 0 : dim.length - a;
            for (std::ptrdiff_t cp = dim.previous_length / 2 + 1; cp < dim.previous_length; ++cp) {
                const std::ptrdiff_t to = line + a * np1 + cp * column_stride;
                const std::ptrdiff_t from =
                    line + mirrored_a * np1 + (dim.previous_length - cp) * column_stride;
                conjugate_run(re, im, to, from, dim);
            }
        }
    }
}

}  // namespace zorvel::fft
