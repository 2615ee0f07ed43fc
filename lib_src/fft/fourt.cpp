// The multidimensional mixed-radix transform: one dimension after the other,
// each line reordered and then combined by factor-of-two and odd-factor passes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fft/line_passes.h"
#include "fft/real_input.h"
#include "geostat.h"

namespace zorvel::fft {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Lines are carried through all stages a few at a time, so that the values they
// touch stay in cache and the odd factors' twiddles serve several lines.
// Contiguous lines of a power-of-two length gain little from sharing twiddles
// and suffer from the power-of-two distance between them: fewer go together.
constexpr std::ptrdiff_t kValuesPerLineSet = 8192;
constexpr std::ptrdiff_t kValuesPerContiguousPowerOfTwoSet = 512;

// The factors of a length: factors of two first, then the odd primes in
// ascending order. For a power of two the last two is not stored.
struct Factors {
    int factor[kFactorCapacity];
    int count = 0;
    int first_odd = 0;              // index of the first odd factor
    std::ptrdiff_t two_power = 1;   // the largest power of two dividing the length
};

Factors factorise(int length) {
    Factors f;
    int m = length;
    while (m % 2 == 0 && m >= 4) {
        f.factor[f.count++] = 2;
        f.two_power *= 2;
        m /= 2;
    }
    f.first_odd = f.count;
    if (m == 2) {
        f.two_power *= 2;
        return f;
    }
    for (int divisor = 3; m / divisor >= divisor;) {
        if (m % divisor == 0) {
            f.factor[f.count++] = divisor;
            m /= divisor;
        } else {
            divisor += 2;
        }
    }
    f.factor[f.count++] = m;
    return f;
}

// How the lines of one dimension are transformed.
struct LinePlan {
    std::ptrdiff_t length;       // values per line
    std::ptrdiff_t stride;       // distance between neighbours along the line
    std::ptrdiff_t blocks;       // groups of `stride` interleaved lines
    std::ptrdiff_t columns;      // lines per block that are transformed
    std::ptrdiff_t two_power;    // largest power of two dividing length
    Radices radices;             // of the digit reversal (unused for a power of two)
    const int *odd_factors;
    int odd_count;
    bool zero_imaginary;         // real first dimension of odd length
    bool forward;
};

int odd_passes(const LinePlan &plan, OddPass *passes) {
    std::ptrdiff_t span = plan.two_power;
    int count = 0;
    for (int i = 0; i < plan.odd_count && span < plan.length; ++i) {
        const int radix = plan.odd_factors[i];
        double theta = -kTwoPi / static_cast<double>(radix);
        if (!plan.forward) theta = -theta;
        const double thetm = theta / static_cast<double>(span);
        passes[count++] = {radix, span, std::cos(theta), std::sin(theta), std::cos(thetm),
                           std::sin(thetm)};
        span *= radix;
    }
    return count;
}

// The line sets of a dimension: adjacent columns of one block or, when each
// block is a single contiguous line, consecutive blocks.
void transform_lines(double *re, double *im, const LinePlan &plan, double *workr, double *worki) {
    OddPass passes[kFactorCapacity];
    const int pass_count = odd_passes(plan, passes);
    const bool lines_are_blocks = plan.stride == 1;
    const std::ptrdiff_t budget = lines_are_blocks && plan.two_power == plan.length
                                      ? kValuesPerContiguousPowerOfTwoSet
                                      : kValuesPerLineSet;
    const std::ptrdiff_t width = std::max<std::ptrdiff_t>(1, budget / plan.length);
    const std::ptrdiff_t block_size = plan.stride * plan.length;
    const std::ptrdiff_t groups = lines_are_blocks ? 1 : plan.blocks;
    const std::ptrdiff_t lines_per_group = lines_are_blocks ? plan.blocks : plan.columns;
    for (std::ptrdiff_t group = 0; group < groups; ++group) {
        for (std::ptrdiff_t line = 0; line < lines_per_group; line += width) {
            const LineSet lines{re,
                                im,
                                1 + group * block_size + line * (lines_are_blocks ? block_size : 1),
                                plan.stride,
                                lines_are_blocks ? block_size : 1,
                                std::min(width, lines_per_group - line),
                                plan.length};
            if (plan.two_power == plan.length)
                bit_reverse(lines);
            else
                digit_reverse(lines, plan.radices, plan.zero_imaginary, workr, worki);
            if (plan.two_power > 1) factor_of_two_passes(lines, plan.two_power, plan.forward);
            for (int i = 0; i < pass_count; ++i) odd_factor_pass(lines, passes[i], workr, worki);
        }
    }
}

// Whether every length is positive and the values can be counted; the count
// goes to `total`.
bool count_values(const int *nn, int ndim, std::ptrdiff_t &total) {
    if (ndim < 1) return false;
    total = 1;
    for (int d = 0; d < ndim; ++d) {
        if (nn[d] < 1 || total > PTRDIFF_MAX / nn[d]) return false;
        total *= nn[d];
    }
    return true;
}

// A real first dimension of even length: pairs of real values packed into
// complex ones, a complex transform of half the length, then the unfold.
void transform_real_even_first(double *re, double *im, int length, std::ptrdiff_t total,
                               const Factors &factors, bool forward, double *workr,
                               double *worki) {
    const std::ptrdiff_t half = length / 2;
    pack_real_pairs(re, im, total / 2);
    const LinePlan plan{half,
                        1,
                        total / length,
                        1,
                        factors.two_power / 2,
                        {factors.factor + 1, factors.count - 1},
                        factors.factor + factors.first_odd,
                        factors.count - factors.first_odd,
                        false,
                        forward};
    transform_lines(re, im, plan, workr, worki);
    unfold_real_lines(re, im, total / length, half, forward);
}

}  // namespace

void transform(double *re, double *im, const int *nn, int ndim, bool forward, bool complex_input,
               double *workr, double *worki) {
    std::ptrdiff_t total = 0;
    if (!count_values(nn, ndim, total)) return;
    std::ptrdiff_t np0 = 1;
    std::ptrdiff_t np1 = 1;
    std::ptrdiff_t previous_length = 1;
    for (int d = 0; d < ndim; ++d) {
        const int length = nn[d];
        const std::ptrdiff_t np2 = np1 * length;
        if (length > 1) {
            const Factors factors = factorise(length);
            const bool real_first = !complex_input && d == 0;
            if (real_first && factors.two_power > 1) {
                transform_real_even_first(re, im, length, total, factors, forward, workr, worki);
            } else {
                // After a real first dimension only the columns up to the middle of
                // the previous dimension are needed; the rest follow by symmetry.
                const bool symmetric = !complex_input && d > 0;
                const std::ptrdiff_t columns = symmetric ? np0 * (1 + previous_length / 2) : np1;
                const LinePlan plan{length,
                                    np1,
                                    total / np2,
                                    columns,
                                    factors.two_power,
                                    {factors.factor, factors.count},
                                    factors.factor + factors.first_odd,
                                    factors.count - factors.first_odd,
                                    real_first,
                                    forward};
                transform_lines(re, im, plan, workr, worki);
                if (symmetric && previous_length > 2)
                    complete_by_symmetry(re, im, {nn, d - 1, np0, previous_length, length, total});
            }
        }
        np0 = np1;
        np1 = np2;
        previous_length = length;
    }
}

}  // namespace zorvel::fft

extern "C" void fourt(double *datar, double *datai, int nn[], int ndim, int ifrwd, int icplx,
                      double *workr, double *worki) {
    zorvel::fft::transform(datar, datai, nn, ndim, ifrwd != 0, icplx != 0, workr, worki);
}
