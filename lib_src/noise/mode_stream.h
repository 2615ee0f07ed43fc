// The spectral white-noise stream: the complex white noise of a realisation
// drawn directly on the spectrum of the periodic extended grid, so that a
// field is one inverse transform of sqrt(S) times it.
//
// The Fourier transform of real white noise on a periodic grid of N nodes is
// complex white noise with Hermitian symmetry, Z(-k) = conj Z(k): here every
// mode k gets Z(k) = (g1 + i g2) / sqrt(2) from one Philox4x32-10 block (the
// Box-Muller pair g1, g2), and a self-conjugate mode (k = -k on the grid: the
// zero and Nyquist components) the real g1; E|Z|^2 = 1 for every mode, and
// sqrt(N) Z is distributed exactly as the transform of unit white noise.
//
// A mode is named by its signed integer wave vector (component i of an axis
// of n nodes is i for i <= n/2, i - n above), never by a memory position, and
// the block is keyed by the seed, the realisation and the extended domain's
// physical lengths n_d * DX_d: a mode's value is the same for any thread or
// rank count and memory layout, two plans share a mode exactly when they share
// the extended domain (a coarser grid on the same domain draws the same
// deviates at the wave vectors it has), and unrelated domains with one seed
// draw unrelated noise. Of a pair {k, -k} the member whose (kx, ky, kz) is
// lexicographically larger draws the block; the other takes its conjugate.
//
// A realisation is a function of position: the mode k contributes
// Z(k) exp(i k.x) at the physical position x measured from the corner of the
// first cell, sampled at the cells' centres, x = (a + 1/2) DX. Relative to the
// grid's nodes that is the phase k DX / 2 = pi s / n per axis, which the
// drawn Z carries; so a grid of cells twice as large on the same domain
// samples the same realisation at its own centres. Components that are their
// own negatives (0, and n/2 of an even axis) take no phase, so that pairs stay
// conjugate and self-conjugate modes real: the field's covariance is exactly
// the embedding's on every grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorvel {

// The Philox key and counter word of one realisation on one extended domain,
// with the domain's phases of the cells' centres along each axis.
struct SpectralKey {
    std::uint32_t key[2];
    std::uint32_t realisation_low;  // the counter's fourth word
    // exp(i pi s / n) at each index of axis d (s its signed component; 1 for
    // the components that are their own negatives), interleaved cos, sin.
    std::shared_ptr<const std::vector<double>> phases[3];
};

// The extended domain of a plan: its node counts and physical lengths.
struct SpectralDomain {
    int n[3];
    double length[3];  // n_d * DX_d
};

// The domain of an n[0] x n[1] x n[2] extended grid of cells dx[0..2].
SpectralDomain spectral_domain(const int n[3], const double dx[3]);

// The key of realisation `realisation` of `seed` on `domain`. The lengths are
// rounded to 40 significant bits first, so that the same domain computed two
// ways (n DX, or n/2 times 2 DX) is one domain.
SpectralKey spectral_key(std::uint64_t seed, std::uint64_t realisation, const SpectralDomain &domain);

// The signed wave vector component of index i on an axis of n nodes.
inline int signed_wave_index(int i, int n) { return i <= n / 2 ? i : i - n; }

// Z at the modes (a, b, c) for a0 <= a < a1 of one row of the extended grid
// (indices 0 <= a < n0, b < n1, c < n2), as interleaved (re, im) pairs into
// out[0 .. 2 (a1 - a0)). Any split of a grid's modes gives the same bits.
void spectral_modes(const SpectralKey &key, const int n[3], int b, int c, int a0, int a1, double *out);

// spectral_modes with mode a then multiplied by factor(a): a filtered
// realisation's spectrum, or its noise's scale.
template <class Factor>
void scaled_modes(const SpectralKey &key, const int n[3], int b, int c, int a0, int a1, double *out,
                  const Factor &factor) {
    spectral_modes(key, n, b, c, a0, a1, out);
    for (int a = a0; a < a1; ++a) {
        const double f = factor(a);
        out[2 * (a - a0)] *= f;
        out[2 * (a - a0) + 1] *= f;
    }
}

// Three further deviates of the realisation (the intrinsic embedding's random
// plane), from blocks no wave vector takes.
void spectral_plane_deviates(const SpectralKey &key, double out[3]);

// A stream standing at one realisation of one seed: a plan's draw takes the
// modes of that realisation and moves to the next.
class SpectralStream {
  public:
    explicit SpectralStream(std::uint64_t seed) : seed_(seed) {}
    void seek(std::uint64_t realisation) { realisation_ = realisation; }
    void next_realisation() { ++realisation_; }
    std::uint64_t seed() const { return seed_; }
    std::uint64_t realisation() const { return realisation_; }

  private:
    std::uint64_t seed_;
    std::uint64_t realisation_ = 0;
};

}  // namespace zorvel
