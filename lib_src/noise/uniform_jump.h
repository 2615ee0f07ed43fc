// The two linear congruential generators inside the uniform generator, moved
// ahead in closed form: k steps from x give a^k x mod m. Every factor is below
// 2^31, so each product is exact in 64-bit arithmetic, and Schrage's steps
// compute the same a x mod m, so both roads give the same states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "noise/deviates.h"

namespace zorvel::uniform {

template <std::uint64_t A, std::uint64_t M>
struct Congruential {
    // a^k mod m, by repeated squaring.
    static std::uint64_t power(std::uint64_t k) {
        std::uint64_t result = 1, square = A;
        for (; k > 0; k >>= 1) {
            if (k & 1) result = result * square % M;
            square = square * square % M;
        }
        return result;
    }

    // The state k steps after x.
    static std::uint64_t jump(std::uint64_t x, std::uint64_t k) { return x * power(k) % M; }

    // The states 1, 2, ..., count steps after x, into out[0 .. count). Four
    // interleaved lanes, each stepping by a^4, keep four products in flight.
    static void run(std::uint64_t x, std::uint32_t *out, std::size_t count) {
        constexpr std::size_t kLanes = 4;
        std::uint64_t lane[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) lane[l] = x = x * A % M;
        const std::uint64_t stride = power(kLanes);
        std::size_t i = 0;
        for (; i + kLanes <= count; i += kLanes)
            for (std::size_t l = 0; l < kLanes; ++l) {
                out[i + l] = static_cast<std::uint32_t>(lane[l]);
                lane[l] = lane[l] * stride % M;
            }
        for (std::size_t l = 0; i < count; ++i, ++l) out[i] = static_cast<std::uint32_t>(lane[l]);
    }
};

using FirstGenerator = Congruential<kA1, kM1>;
using SecondGenerator = Congruential<kA2, kM2>;

// The shuffle slot iy / kSlotDivisor of an output iy in [0, 32 * kSlotDivisor),
// without the division: the divisor is 2^26 - 2, so the quotient is iy >> 26 or
// one more, and adding 2 (q + 1) before the shift picks the right one.
inline long shuffle_slot(long iy) {
    static_assert(kSlotDivisor == (1L << 26) - 2);
    return (iy + 2 * (iy >> 26) + 2) >> 26;
}

}  // namespace zorvel::uniform
