#include "noise/mode_stream.h"

#include <Random123/philox.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "noise/normal_pair.h"
#include "noise/vector_builds.h"

namespace zorvel {

namespace {

// Tags that keep the spectral stream's blocks apart from every other use of
// Philox under a key derived from the same seed.
constexpr std::uint32_t kDomainTag = 0x53504543;  // a fixed word, the same in every release
// No signed wave vector component reaches -2^31 (an axis has fewer nodes), so
// counters with it in the first word belong to no mode.
constexpr std::uint32_t kNoMode = 0x80000000u;

constexpr std::size_t kModesPerBatch = 128;
constexpr double kHalfSqrt2 = 0.70710678118654752440;  // 1 / sqrt(2)

// The bits of a length rounded to nearest at 40 significant bits: lengths
// that agree to about 1e-12 relative are one length.
std::uint64_t rounded_length_bits(double length) {
    std::uint64_t bits = normal_pair::bits_of(length);
    constexpr std::uint64_t kDropped = 12;  // of 52 mantissa bits
    bits += std::uint64_t{1} << (kDropped - 1);
    return bits & ~((std::uint64_t{1} << kDropped) - 1);
}

philox4x32_ctr_t block(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3,
                       const std::uint32_t key[2]) {
    const philox4x32_ctr_t counter = {{w0, w1, w2, w3}};
    const philox4x32_key_t k = {{key[0], key[1]}};
    return philox4x32_R(10, counter, k);
}

// The four words of a batch's blocks, lane by lane, so that the block
// function and the transform each run as one loop of separate lanes.
struct BlockWords {
    std::uint32_t w0[kModesPerBatch], w1[kModesPerBatch], w2[kModesPerBatch], w3[kModesPerBatch];
};

inline void store_block(const philox4x32_ctr_t &block, std::size_t i, BlockWords &words) {
    words.w0[i] = block.v[0];
    words.w1[i] = block.v[1];
    words.w2[i] = block.v[2];
    words.w3[i] = block.v[3];
}

// The Box-Muller pair of lane i: words 0-1 the radius, words 2-3 the angle.
inline void pair_of(const BlockWords &words, std::size_t i, double &g1, double &g2) {
    normal_pair::box_muller((std::uint64_t{words.w1[i]} << 32) | words.w0[i],
                            (std::uint64_t{words.w3[i]} << 32) | words.w2[i], g1, g2);
}

// -s on an axis of n nodes: the Nyquist component n/2 of an even axis is its own negative.
inline int negated(int s, int n) { return (n % 2 == 0 && s == n / 2) ? s : -s; }

constexpr std::uint64_t kTurn = std::uint64_t{1} << 53;  // a whole turn, in the units of turn_cos_sin

// The phase k DX / 2 of component s of an axis of n nodes, in turns of 2^-53:
// s / (2 n) turns, rounded, odd in s (so that a pair's phases are opposite).
// The Nyquist component of an even axis, its own negative, takes none.
inline std::uint64_t half_cell_turns(int s, int n) {
    if (s == 0 || (n % 2 == 0 && s == n / 2)) return 0;
    const std::uint64_t m = static_cast<std::uint64_t>(s < 0 ? -static_cast<std::int64_t>(s) : s);
    const std::uint64_t turns =
        static_cast<std::uint64_t>(((static_cast<unsigned __int128>(m) << 52) + static_cast<unsigned>(n) / 2) /
                                   static_cast<unsigned>(n));
    return s < 0 ? (kTurn - turns) & (kTurn - 1) : turns;
}

// (re, im) times (c, s), in place.
inline void rotate(double &re, double &im, double c, double s) {
    const double r = re * c - im * s;
    const double i = re * s + im * c;
    re = r;
    im = i;
}

// The phase of the cells' centres of vector (x, y, z), given by its indices
// on the axes: x times (y times z), the one order of every road.
inline void vector_phase(const SpectralKey &key, std::size_t x, std::size_t y, std::size_t z, double &c, double &s) {
    const double *px = key.phases[0]->data() + 2 * x, *py = key.phases[1]->data() + 2 * y,
                 *pz = key.phases[2]->data() + 2 * z;
    double yz_c = py[0], yz_s = py[1];
    rotate(yz_c, yz_s, pz[0], pz[1]);
    c = px[0], s = px[1];
    rotate(c, s, yz_c, yz_s);
}

inline std::size_t folded(int s, int n) { return static_cast<std::size_t>(s < 0 ? s + n : s); }

// The deviates of one batch of modes of row (b, c): for each the vector that
// draws (itself or its partner), then the blocks, then the pairs turned by the
// drawing vector's phase, then the conjugation and the self-conjugate modes'
// real values.
ZORVEL_VECTOR_BUILDS
void mode_batch(const SpectralKey &key, const int n[3], int b, int c, int a0, std::size_t count, double *out) {
    BlockWords words;
    std::uint32_t kind[kModesPerBatch];  // 0: draws itself, 1: its partner's conjugate, 2: self-conjugate
    double phase_c[kModesPerBatch], phase_s[kModesPerBatch];  // of the drawing vector
    const int sy = signed_wave_index(b, n[1]), sz = signed_wave_index(c, n[2]);
    const int py = negated(sy, n[1]), pz = negated(sz, n[2]);
    const philox4x32_key_t k = {{key.key[0], key.key[1]}};
    for (std::size_t i = 0; i < count; ++i) {
        const int sx = signed_wave_index(a0 + static_cast<int>(i), n[0]);
        const int px = negated(sx, n[0]);
        const bool self = px == sx && py == sy && pz == sz;
        // (sx, sy, sz) >= (px, py, pz) lexicographically: it draws.
        const bool draws = sx != px ? sx > px : (sy != py ? sy > py : sz >= pz);
        kind[i] = self ? 2u : (draws ? 0u : 1u);
        if (draws) vector_phase(key, folded(sx, n[0]), folded(sy, n[1]), folded(sz, n[2]), phase_c[i], phase_s[i]);
        else vector_phase(key, folded(px, n[0]), folded(py, n[1]), folded(pz, n[2]), phase_c[i], phase_s[i]);
        const philox4x32_ctr_t counter = {{static_cast<std::uint32_t>(draws ? sx : px),
                                           static_cast<std::uint32_t>(draws ? sy : py),
                                           static_cast<std::uint32_t>(draws ? sz : pz), key.realisation_low}};
        store_block(philox4x32_R(10, counter, k), i, words);
    }
    for (std::size_t i = 0; i < count; ++i) {
        double g1, g2;
        pair_of(words, i, g1, g2);
        double re = g1 * kHalfSqrt2, im = g2 * kHalfSqrt2;
        rotate(re, im, phase_c[i], phase_s[i]);
        out[2 * i] = kind[i] == 2u ? g1 : re;
        out[2 * i + 1] = kind[i] == 2u ? 0.0 : (kind[i] == 1u ? -im : im);
    }
}

// The modes a0 .. a0 + count - 1 of row (b, c) whose x component is strictly
// between 0 and the Nyquist index (nearly every mode of the half spectrum):
// each draws its own block at (a, sy, sz) and turns it, as mode_batch
// computes it, in a loop of plain lanes.
ZORVEL_VECTOR_BUILDS
void interior_batch(const SpectralKey &key, const int n[3], int sy, int sz, int a0, std::size_t count, double *out) {
    BlockWords words;
    const philox4x32_key_t k = {{key.key[0], key.key[1]}};
    const std::uint32_t y = static_cast<std::uint32_t>(sy), z = static_cast<std::uint32_t>(sz);
    const double *py = key.phases[1]->data() + 2 * folded(sy, n[1]), *pz = key.phases[2]->data() + 2 * folded(sz, n[2]);
    double yz_c = py[0], yz_s = py[1];
    rotate(yz_c, yz_s, pz[0], pz[1]);
    const double *px = key.phases[0]->data();
    for (std::size_t i = 0; i < count; ++i) {
        const philox4x32_ctr_t counter = {
            {static_cast<std::uint32_t>(a0) + static_cast<std::uint32_t>(i), y, z, key.realisation_low}};
        store_block(philox4x32_R(10, counter, k), i, words);
    }
    for (std::size_t i = 0; i < count; ++i) {
        double g1, g2;
        pair_of(words, i, g1, g2);
        double c = px[2 * (a0 + i)], s = px[2 * (a0 + i) + 1];
        rotate(c, s, yz_c, yz_s);
        double re = g1 * kHalfSqrt2, im = g2 * kHalfSqrt2;
        rotate(re, im, c, s);
        out[2 * i] = re;
        out[2 * i + 1] = im;
    }
}

}  // namespace

SpectralDomain spectral_domain(const int n[3], const double dx[3]) {
    SpectralDomain domain{};
    for (int d = 0; d < 3; ++d) {
        domain.n[d] = n[d];
        domain.length[d] = static_cast<double>(n[d]) * dx[d];
    }
    return domain;
}

// Two chained blocks hash the seed, the realisation's high word and the three
// lengths into the key; the realisation's low word goes into every mode's
// counter, so that realisations within 2^32 of each other on one domain use
// distinct counters under one key and are exactly independent streams.
SpectralKey spectral_key(std::uint64_t seed, std::uint64_t realisation, const SpectralDomain &domain) {
    const std::uint64_t l0 = rounded_length_bits(domain.length[0]), l1 = rounded_length_bits(domain.length[1]),
                        l2 = rounded_length_bits(domain.length[2]);
    const std::uint32_t seed_key[2] = {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
    const philox4x32_ctr_t first = block(static_cast<std::uint32_t>(l0), static_cast<std::uint32_t>(l0 >> 32),
                                         static_cast<std::uint32_t>(l1), static_cast<std::uint32_t>(l1 >> 32), seed_key);
    const std::uint32_t first_key[2] = {first.v[0] ^ first.v[2], first.v[1] ^ first.v[3]};
    const philox4x32_ctr_t second =
        block(static_cast<std::uint32_t>(l2), static_cast<std::uint32_t>(l2 >> 32),
              static_cast<std::uint32_t>(realisation >> 32), kDomainTag, first_key);
    SpectralKey key{};
    key.key[0] = second.v[0] ^ second.v[2];
    key.key[1] = second.v[1] ^ second.v[3];
    key.realisation_low = static_cast<std::uint32_t>(realisation);
    for (int d = 0; d < 3; ++d) {
        auto table = std::make_shared<std::vector<double>>(2 * static_cast<std::size_t>(domain.n[d]));
        for (int i = 0; i < domain.n[d]; ++i) {
            normal_pair::turn_cos_sin(half_cell_turns(signed_wave_index(i, domain.n[d]), domain.n[d]),
                                      (*table)[2 * i], (*table)[2 * i + 1]);
        }
        key.phases[d] = std::move(table);
    }
    return key;
}

void spectral_modes(const SpectralKey &key, const int n[3], int b, int c, int a0, int a1, double *out) {
    // The interior of the row, 0 < a < n0 / 2 (and a <= n0 / 2 for odd n0):
    // no partner in the half spectrum, no self-conjugate mode.
    const int interior_end = (n[0] + 1) / 2;
    const int sy = signed_wave_index(b, n[1]), sz = signed_wave_index(c, n[2]);
    for (int a = a0; a < a1;) {
        const bool interior = a > 0 && a < interior_end;
        const int end = std::min(a1, interior ? interior_end : (a == 0 ? 1 : a1));
        const std::size_t count = std::min<std::size_t>(kModesPerBatch, static_cast<std::size_t>(end - a));
        double *at = out + 2 * static_cast<std::size_t>(a - a0);
        if (interior) interior_batch(key, n, sy, sz, a, count, at);
        else mode_batch(key, n, b, c, a, count, at);
        a += static_cast<int>(count);
    }
}

void spectral_plane_deviates(const SpectralKey &key, double out[3]) {
    double values[4];
    for (std::uint32_t j = 0; j < 2; ++j) {
        const philox4x32_ctr_t r = block(kNoMode, j, kNoMode, key.realisation_low, key.key);
        normal_pair::box_muller((std::uint64_t{r.v[1]} << 32) | r.v[0], (std::uint64_t{r.v[3]} << 32) | r.v[2],
                                values[2 * j], values[2 * j + 1]);
    }
    std::copy(values, values + 3, out);
}

}  // namespace zorvel
