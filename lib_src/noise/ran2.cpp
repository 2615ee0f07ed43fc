// L'Ecuyer's combined multiplicative congruential generator with a Bays-Durham
// shuffle: one uniform deviate strictly between 0 and 1.
#include "toolsZORVEL.h"

namespace {

constexpr long kM1 = 2147483563;
constexpr long kM2 = 2147483399;
constexpr long kA1 = 40014;
constexpr long kA2 = 40692;
constexpr long kQ1 = 53668;
constexpr long kR1 = 12211;
constexpr long kQ2 = 52774;
constexpr long kR2 = 3791;
constexpr long kM1MinusOne = kM1 - 1;
constexpr int kTableSize = 32;
constexpr long kSlotDivisor = 1 + kM1MinusOne / kTableSize;  // 67108862
constexpr double kScale = 1.0 / kM1;
constexpr double kCeiling = 1.0 - 1.2e-7;

// Schrage's method: state = a*state mod m without overflow.
inline void advance(long &state, long a, long q, long r, long m) {
    const long k = state / q;
    state = a * (state - k * q) - k * r;
    if (state < 0) state += m;
}

}  // namespace

extern "C" double ran2(long *idum, long *idum2, long *iy, long iv[]) {
    if (*idum <= 0) {
        *idum = -(*idum) < 1 ? 1 : -(*idum);
        *idum2 = *idum;
        for (int j = kTableSize + 7; j >= 0; --j) {  // the first 8 advances warm up
            advance(*idum, kA1, kQ1, kR1, kM1);
            if (j < kTableSize) iv[j] = *idum;
        }
        *iy = iv[0];
    }
    advance(*idum, kA1, kQ1, kR1, kM1);
    advance(*idum2, kA2, kQ2, kR2, kM2);
    const long j = *iy / kSlotDivisor;
    *iy = iv[j] - *idum2;
    iv[j] = *idum;
    if (*iy < 1) *iy += kM1MinusOne;
    const double temp = kScale * static_cast<double>(*iy);
    return temp > kCeiling ? kCeiling : temp;
}
