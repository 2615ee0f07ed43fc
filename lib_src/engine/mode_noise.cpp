// The spectral stream on a plan: its realisation as real white noise on the
// extended grid (what a given-noise draw turns into its field), and as its
// filtered half spectrum (what samples it anywhere).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/extended_grid.h"
#include "base/failure.h"
#include "base/parallel.h"
#include "base/settings.h"
#include "engine/noise_source_kinds.h"
#include "engine/plan.h"
#include "fft/real_fft3d.h"

namespace zorvel {

SpectralKey Plan::spectral_key(const SpectralStream &stream) const {
    return zorvel::spectral_key(stream.seed(), stream.realisation(), draw_place().domain);
}

// w(x) = sum_k Z(k) exp(+i k x) / sqrt(ntot): its forward transform is
// sqrt(ntot) Z, the spectrum the spectral draw filters. Computed on a grid of
// its own, every row of it, and gathered into the noise order.
zorvel_status Plan::spectral_noise(const SpectralStream &stream, double *noise) {
    const zorvel_status allowed = refuse_spectral(order_);
    if (allowed != ZORVEL_OK) return allowed;
    if (!fftw_built_in()) return fail(ZORVEL_ERR_INPUT, "the spectral stream's noise needs FFTW, which this library was built without");
    const PaddedLayout layout{n_[0], n_[1], n_[2]};
    PaddedBuffer grid(layout);
    if (grid.data == nullptr) return fail(ZORVEL_ERR_MEMORY, "not enough memory for the spectral stream's noise");
    HalfSpectrumTransform transform(grid.data, layout, n_[1], n_[2], n_[1], n_[2]);
    if (!transform.ready()) return fail(ZORVEL_ERR_MEMORY, "the transforms could not be planned");
    const SpectralKey key = spectral_key(stream);
    const std::size_t half = layout.half(), plane = half * static_cast<std::size_t>(n_[1]);
    const double scale = 1.0 / std::sqrt(static_cast<double>(ExtendedGrid(n_).ntot()));
    const int n[3] = {n_[0], n_[1], n_[2]};
    transform.inverse_filled(
        settings_.threads,
        [&](std::size_t p0, std::size_t p1) {
            for (std::size_t c = 0; c < static_cast<std::size_t>(n[2]); ++c)
                for (std::size_t p = p0; p < p1;) {
                    const std::size_t b = p / half, u0 = p % half, u1 = std::min(half, u0 + (p1 - p));
                    scaled_modes(key, n, static_cast<int>(b), static_cast<int>(c), static_cast<int>(u0),
                                 static_cast<int>(u1), grid.data + 2 * (c * plane + b * half + u0),
                                 [scale](int) { return scale; });
                    p += u1 - u0;
                }
        },
        nullptr);
    const NoiseOrder order = order_;
    for (std::uint64_t i = 0; i < order.count();) {
        const NoiseOrder::Node at = order.locate(i);
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(at.run, order.count() - i));
        std::memcpy(noise + i, grid.data + layout.row(at.b, at.c) + at.a, run * sizeof(double));
        i += run;
    }
    if (plane_values() > 0) spectral_plane_deviates(key, noise + order.count());
    return ZORVEL_OK;
}

zorvel_status Plan::spectrum(const SpectralStream &stream, double *half) {
    const zorvel_status allowed = refuse_spectral(order_);
    if (allowed != ZORVEL_OK) return allowed;
    if (replaced_ && replaced_->intrinsic())
        return fail(ZORVEL_ERR_INPUT, "the intrinsic embedding's fields carry a random plane beside their spectrum: "
                                      "its spectrum alone is not the field");
    engine_->restore();
    const SpectralEngine &engine = *engine_;
    const SpectralKey key = spectral_key(stream);
    const std::size_t width = static_cast<std::size_t>(n_[0]) / 2 + 1, n1 = static_cast<std::size_t>(n_[1]);
    const double scale = std::sqrt(static_cast<double>(ExtendedGrid(n_).ntot())) * embedding_.field_scale;
    const int n[3] = {n_[0], n_[1], n_[2]};
    parallel_for(static_cast<std::size_t>(n_[2]), settings_.threads, [&](std::size_t c) {
        for (std::size_t b = 0; b < n1; ++b) {
            scaled_modes(key, n, static_cast<int>(b), static_cast<int>(c), 0, static_cast<int>(width),
                         half + 2 * width * (b + n1 * c), [&](int u) { return engine.filter_at(u, b, c) * scale; });
        }
    });
    return ZORVEL_OK;
}

}  // namespace zorvel
