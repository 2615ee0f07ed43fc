#include "fft/line_passes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zorvel::fft {

namespace {

constexpr double kQuarterPi = 0.7853981633974483;

// Rotates (wr, wi) by (c, s); the twiddles come from this recurrence, not from
// one sine and cosine each.
inline void rotate(double &wr, double &wi, double c, double s) {
    const double wtemp = wr * s;
    wr = wr * c - wi * s;
    wi = wi * c + wtemp;
}

// The butterfly on the lower index l and the upper index u, given the upper
// value already multiplied by the twiddle.
inline void combine(double *re, double *im, std::ptrdiff_t l, std::ptrdiff_t u, double tempr,
                    double tempi) {
    re[u] = re[l] - tempr;
    im[u] = im[l] - tempi;
    re[l] = re[l] + tempr;
    im[l] = im[l] + tempi;
}

// Applies `twiddled` (which returns the rotated upper value) to the butterflies
// at position k of the stage of span `span`, in every block of every line.
template <class Twiddled>
void stage_position(const LineSet &lines, std::ptrdiff_t span, std::ptrdiff_t k, Twiddled twiddled) {
    double *re = lines.re;
    double *im = lines.im;
    const std::ptrdiff_t half = span / 2 * lines.stride;
    for (std::ptrdiff_t block = 0; block < lines.length; block += span) {
        const std::ptrdiff_t lower = lines.index(block + k);
        for (std::ptrdiff_t c = 0; c < lines.width; ++c) {
            const std::ptrdiff_t l = lower + lines.column(c);
            const std::ptrdiff_t u = l + half;
            const auto [tempr, tempi] = twiddled(re[u], im[u]);
            combine(re, im, l, u, tempr, tempi);
        }
    }
}

// Twiddles 1 and -i (+i inverse): no multiplication.
void trivial_twiddles(const LineSet &lines, std::ptrdiff_t power_of_two, bool forward) {
    for (std::ptrdiff_t span = 2; span <= power_of_two; span *= 2)
        stage_position(lines, span, 0, [](double ur, double ui) { return std::pair(ur, ui); });
    for (std::ptrdiff_t span = 4; span <= power_of_two; span *= 2) {
        if (forward)
            stage_position(lines, span, span / 4, [](double ur, double ui) { return std::pair(ui, -ur); });
        else
            stage_position(lines, span, span / 4, [](double ur, double ui) { return std::pair(-ui, ur); });
    }
}

// Every other twiddle exp(-+2 pi i k / span), k odd, is shared by position k of
// this stage and positions 2k, 4k, ... of the larger stages.
void general_twiddles(const LineSet &lines, std::ptrdiff_t power_of_two, bool forward) {
    double theta = forward ? -kQuarterPi : kQuarterPi;
    double wstpr = 0.0;
    double wstpi = forward ? -1.0 : 1.0;
    for (std::ptrdiff_t span = 8; span <= power_of_two; span *= 2) {
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        double wr = c;
        double wi = s;
        for (std::ptrdiff_t k = 1; k < span / 2; k += 2) {
            const auto twiddled = [wr, wi](double ur, double ui) {
                return std::pair(wr * ur - wi * ui, wr * ui + wi * ur);
            };
            for (std::ptrdiff_t stage = span, position = k; stage <= power_of_two;
                 stage *= 2, position *= 2)
                stage_position(lines, stage, position, twiddled);
            rotate(wr, wi, wstpr, wstpi);
        }
        wstpr = c;
        wstpi = s;
        theta = theta * 0.5;
    }
}

// One output of the radix-f combination: sum over p of x(p) w^p by the
// second-order recurrence, x(p) at index origin + p * distance.
inline void recurrence_sum(const double *re, const double *im, std::ptrdiff_t origin,
                           std::ptrdiff_t distance, int radix, double wr, double wi, double &outr,
                           double &outi) {
    const double twowr = 2.0 * wr;
    std::ptrdiff_t at = origin + (radix - 1) * distance;
    double sr = re[at];
    double si = im[at];
    double oldsr = 0.0;
    double oldsi = 0.0;
    for (int p = radix - 2; p >= 1; --p) {
        at -= distance;
        const double stmpr = sr;
        const double stmpi = si;
        sr = twowr * sr - oldsr + re[at];
        si = twowr * si - oldsi + im[at];
        oldsr = stmpr;
        oldsi = stmpi;
    }
    outr = wr * sr - wi * si - oldsr + re[origin];
    outi = wi * sr + wr * si - oldsi + im[origin];
}

// Offset m of `blocks` consecutive blocks, for `columns` adjacent columns
// starting at index origin: the f values of each are replaced by their
// combinations. The outputs wait in the work arrays (q outer, then block, then
// column) until all inputs have been read.
void combine_group(const LineSet &lines, std::ptrdiff_t origin, std::ptrdiff_t blocks,
                   std::ptrdiff_t columns, const OddPass &pass, double base_r, double base_i,
                   double *workr, double *worki) {
    const std::ptrdiff_t distance = pass.span * lines.stride;
    const std::ptrdiff_t block_distance = distance * pass.radix;
    double wr = base_r;
    double wi = base_i;
    std::ptrdiff_t t = 1;
    for (int q = 0; q < pass.radix; ++q) {
        for (std::ptrdiff_t b = 0; b < blocks; ++b)
            for (std::ptrdiff_t c = 0; c < columns; ++c, ++t)
                recurrence_sum(lines.re, lines.im, origin + b * block_distance + lines.column(c), distance,
                               pass.radix, wr, wi, workr[t], worki[t]);
        rotate(wr, wi, pass.step_r, pass.step_i);
    }
    t = 1;
    for (int q = 0; q < pass.radix; ++q) {
        for (std::ptrdiff_t b = 0; b < blocks; ++b) {
            for (std::ptrdiff_t c = 0; c < columns; ++c, ++t) {
                const std::ptrdiff_t at = origin + b * block_distance + lines.column(c) + q * distance;
                lines.re[at] = workr[t];
                lines.im[at] = worki[t];
            }
        }
    }
}

}  // namespace

void bit_reverse(const LineSet &lines) {
    std::ptrdiff_t reversed = 0;
    for (std::ptrdiff_t position = 0; position < lines.length; ++position) {
        if (position < reversed) {
            const std::ptrdiff_t a = lines.index(position);
            const std::ptrdiff_t b = lines.index(reversed);
            for (std::ptrdiff_t c = 0; c < lines.width; ++c) {
                std::swap(lines.re[a + lines.column(c)], lines.re[b + lines.column(c)]);
                std::swap(lines.im[a + lines.column(c)], lines.im[b + lines.column(c)]);
            }
        }
        std::ptrdiff_t bit = lines.length / 2;
        while (bit >= 1 && reversed >= bit) {
            reversed -= bit;
            bit /= 2;
        }
        reversed += bit;
    }
}

void digit_reverse(const LineSet &lines, Radices radices, bool real_input, double *workr,
                   double *worki) {
    // steps[d]: the distance the reversed position moves when digit d advances.
    std::ptrdiff_t steps[kFactorCapacity + 1];
    steps[0] = lines.length;
    for (int d = 0; d < radices.count; ++d) steps[d + 1] = steps[d] / radices.factor[d];
    for (std::ptrdiff_t c = 0; c < lines.width; ++c) {
        const std::ptrdiff_t start = lines.first + lines.column(c);
        std::ptrdiff_t source = 0;  // the digit-reversed position of `position`
        for (std::ptrdiff_t position = 0; position < lines.length; ++position) {
            const std::ptrdiff_t at = start + source * lines.stride;
            workr[position + 1] = lines.re[at];
            worki[position + 1] = real_input ? 0.0 : lines.im[at];
            int digit = 1;
            source += steps[digit];
            while (source >= steps[digit - 1] && digit < radices.count) {
                source -= steps[digit - 1];
                source += steps[++digit];
            }
        }
        for (std::ptrdiff_t position = 0; position < lines.length; ++position) {
            const std::ptrdiff_t at = start + position * lines.stride;
            lines.re[at] = workr[position + 1];
            lines.im[at] = worki[position + 1];
        }
    }
}

void factor_of_two_passes(const LineSet &lines, std::ptrdiff_t power_of_two, bool forward) {
    trivial_twiddles(lines, power_of_two, forward);
    general_twiddles(lines, power_of_two, forward);
}

void odd_factor_pass(const LineSet &lines, const OddPass &pass, double *workr, double *worki) {
    // The work arrays hold `length` values, that is the outputs of length / f
    // (block, column) pairs: as many columns as fit, then as many blocks.
    const std::ptrdiff_t capacity = lines.length / pass.radix;
    const std::ptrdiff_t block_span = pass.span * pass.radix;
    const std::ptrdiff_t block_count = lines.length / block_span;
    const std::ptrdiff_t column_group = std::min(lines.width, capacity);
    const std::ptrdiff_t block_group = std::max<std::ptrdiff_t>(1, capacity / column_group);
    for (std::ptrdiff_t column = 0; column < lines.width; column += column_group) {
        const std::ptrdiff_t columns = std::min(column_group, lines.width - column);
        double base_r = 1.0;
        double base_i = 0.0;
        for (std::ptrdiff_t offset = 0; offset < pass.span; ++offset) {
            for (std::ptrdiff_t block = 0; block < block_count; block += block_group)
                combine_group(lines, lines.index(block * block_span + offset) + lines.column(column),
                              std::min(block_group, block_count - block), columns, pass, base_r,
                              base_i, workr, worki);
            rotate(base_r, base_i, pass.base_r, pass.base_i);
        }
    }
}

}  // namespace zorvel::fft
