// The arithmetic of the uniform and Gaussian generators, inline so that the
// white-noise loop runs without a call per deviate. ran2() and gasdev() are
// thin wrappers over the same functions, so both roads give the same bits.
#pragma once

#include <cmath>

namespace zorvel {

// The uniform generator's state. Held by value in the white-noise loop, so that
// the compiler keeps it in registers instead of reloading it through pointers.
struct UniformState {
    long idum;   // first generator; <= 0 asks for a re-seed
    long idum2;  // second generator
    long iy;     // previous output, selects the next shuffle slot
    long iv[32]; // shuffle table
};

// The process-wide spare of the polar method.
struct SpareDeviate {
    int iset = 0;  // 1 while a spare is pending
    double gset = 0.0;
};
SpareDeviate &spare_deviate();

// Forgets a pending spare deviate, as in a freshly loaded library. Tests use it
// to start from the state of a fresh process.
void reset_spare_deviate();

namespace uniform {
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
}  // namespace uniform

// A state asking for a re-seed (idum <= 0) is seeded: the shuffle table is
// filled after 8 warm-up advances of the first generator.
inline void seed_if_asked(UniformState &s) {
    using namespace uniform;
    if (s.idum > 0) return;
    s.idum = -s.idum < 1 ? 1 : -s.idum;
    s.idum2 = s.idum;
    for (int j = kTableSize + 7; j >= 0; --j) {
        advance(s.idum, kA1, kQ1, kR1, kM1);
        if (j < kTableSize) s.iv[j] = s.idum;
    }
    s.iy = s.iv[0];
}

// The deviate of a shuffled output iy in [1, m1 - 1].
inline double uniform_value(long iy) {
    const double temp = uniform::kScale * static_cast<double>(iy);
    return temp > uniform::kCeiling ? uniform::kCeiling : temp;
}

// L'Ecuyer's combined generator with a Bays-Durham shuffle.
inline double uniform_deviate(UniformState &s) {
    using namespace uniform;
    seed_if_asked(s);
    advance(s.idum, kA1, kQ1, kR1, kM1);
    advance(s.idum2, kA2, kQ2, kR2, kM2);
    const long j = s.iy / kSlotDivisor;
    s.iy = s.iv[j] - s.idum2;
    s.iv[j] = s.idum;
    if (s.iy < 1) s.iy += kM1MinusOne;
    return uniform_value(s.iy);
}

// The state behind the four pointers of ran2() and gasdev(), loaded and
// stored back around one call.
class BorrowedState {
  public:
    BorrowedState(long *idum, long *idum2, long *iy, long *iv)
        : idum_(idum), idum2_(idum2), iy_(iy), iv_(iv), state_{*idum, *idum2, *iy, {}} {
        for (int j = 0; j < uniform::kTableSize; ++j) state_.iv[j] = iv[j];
    }
    ~BorrowedState() {
        *idum_ = state_.idum;
        *idum2_ = state_.idum2;
        *iy_ = state_.iy;
        for (int j = 0; j < uniform::kTableSize; ++j) iv_[j] = state_.iv[j];
    }
    BorrowedState(const BorrowedState &) = delete;
    BorrowedState &operator=(const BorrowedState &) = delete;
    UniformState &state() { return state_; }

  private:
    long *idum_, *idum2_, *iy_, *iv_;
    UniformState state_;
};

// The factor that turns an accepted point into two deviates, from its squared
// radius and that value's logarithm.
inline double polar_factor(double rsq, double log_rsq) { return std::sqrt(-2.0 * log_rsq / rsq); }

// One attempt of Marsaglia's polar method, from two uniform deviates: a point
// of the square (-1, 1)^2, accepted inside the unit circle but off its centre.
struct PolarAttempt {
    double v1, v2, rsq;
    bool accepted() const { return rsq < 1.0 && rsq != 0.0; }
    // The pair's deviates are v1 * factor() and v2 * factor().
    double factor() const { return polar_factor(rsq, std::log(rsq)); }
};

inline PolarAttempt polar_attempt(double u1, double u2) {
    const double v1 = 2.0 * u1 - 1.0;
    const double v2 = 2.0 * u2 - 1.0;
    return {v1, v2, v1 * v1 + v2 * v2};
}

// Marsaglia's polar method: the second deviate of a pair is returned first,
// the first is kept as the spare for the next call.
inline double gaussian_deviate(UniformState &s, SpareDeviate &spare) {
    if (spare.iset == 1) {
        spare.iset = 0;
        return spare.gset;
    }
    PolarAttempt attempt;
    do {
        const double u1 = uniform_deviate(s);
        attempt = polar_attempt(u1, uniform_deviate(s));
    } while (!attempt.accepted());
    const double fac = attempt.factor();
    spare.gset = attempt.v1 * fac;
    spare.iset = 1;
    return attempt.v2 * fac;
}

}  // namespace zorvel
