// The wave numbers of a periodic grid and the filtering of a real field's
// spectrum by a function of them.
//
// Along an axis of N cells of size D, mode a carries k = 2 pi m / (N D), m
// folded to -N/2 .. N/2 - 1 (-(N-1)/2 .. (N-1)/2 for odd N). On an even axis
// the mode m = -N/2 (Nyquist) is also m = +N/2: it stands for both, and a
// filter of a real field takes the mean over the two, in which every term odd
// in that wave number cancels. `odd` is the wave number as it enters such terms:
// k, except 0 at the Nyquist mode.
#pragma once

#include <cstddef>
#include <vector>

#include "fft/periodic_transform.h"

namespace zorvel {

constexpr double kTwoPi = 6.283185307179586;  // the double nearest 2 pi

struct WaveVector {
    double k[3];
    double odd[3];
};

class WaveNumbers {
  public:
    // n nodes and cells of size `spacing` along each axis; modes a = 0 .. n - 1.
    WaveNumbers(const int n[3], const double spacing[3]) {
        for (int axis = 0; axis < 3; ++axis) {
            const int count = n[axis];
            k_[axis].resize(count);
            odd_[axis].resize(count);
            for (int a = 0; a < count; ++a) {
                const int m = a <= (count - 1) / 2 ? a : a - count;
                const double k = (kTwoPi * m) / (count * spacing[axis]);
                k_[axis][a] = k;
                odd_[axis][a] = count % 2 == 0 && 2 * m == -count ? 0.0 : k;
            }
        }
    }

    WaveVector at(std::size_t a, std::size_t b, std::size_t c) const {
        return {{k_[0][a], k_[1][b], k_[2][c]}, {odd_[0][a], odd_[1][b], odd_[2][c]}};
    }

  private:
    std::vector<double> k_[3], odd_[3];
};

// Every filtered row from the spectrum: the zero mode set to 0, every other
// mode multiplied by factor(wave vector), a Complex.
template <class Factor>
void filter_spectrum(RealSpectrum &spectrum, const WaveNumbers &waves, int threads, Factor &&factor) {
    const std::size_t n1 = static_cast<std::size_t>(spectrum.nodes(1));
    for_each_row(spectrum.rows(), spectrum.row_modes(), threads, [&](std::size_t row) {
        const std::size_t b = row % n1, c = row / n1;
        const Complex *in = spectrum.spectrum_row(row);
        Complex *out = spectrum.filtered_row(row);
        for (std::size_t a = 0; a < spectrum.row_modes(); ++a) {
            if (row == 0 && a == 0) {
                out[a] = 0.0;
                continue;
            }
            const Complex f = factor(waves.at(a, b, c));
            const double re = in[a].real(), im = in[a].imag();
            out[a] = Complex(f.real() * re - f.imag() * im, f.real() * im + f.imag() * re);
        }
    });
}

}  // namespace zorvel
