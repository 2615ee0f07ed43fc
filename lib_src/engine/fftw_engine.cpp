// The plan's FFTW engine: one padded half-spectrum array, planned once, and
// the covariance spectrum kept for every draw.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/failure.h"
#include "engine/covariance_transform.h"
#include "base/extended_grid.h"
#include "engine/transform_engine.h"
#include "base/parallel.h"
#include "base/settings.h"

namespace zorvel {

namespace {

class FftwEngine final : public TransformEngine {
  public:
    FftwEngine(const vario_mod &variogram, const grid_mod &grid, const int n[3], Padding padding,
               NodeCovariance node, FftEffort effort)
        : grid_(grid), layout_{n[0], n[1], n[2]}, padding_(padding), effort_(effort), work_(layout_),
          spectrum_(variogram, grid, n, std::move(node), effort), ntot_(static_cast<double>(ExtendedGrid(n).ntot())) {}

    zorvel_status prepare(int threads, const AllocationHook &hook) {
        if (work_.data == nullptr) {
            hook(WorkArray::field);
            return fail(ZORVEL_ERR_MEMORY, "not enough memory for the extended grid");
        }
        // Compact padding leaves the rows outside the field's corner at zero,
        // so the transform may skip them on the way forward; in either mode
        // only the field's rows are wanted back.
        const bool corner_only = padding_ == Padding::compact;
        transform_ = std::make_unique<HalfSpectrumTransform>(
            work_.data, layout_, corner_only ? grid_.NY : layout_.n1, corner_only ? grid_.NZ : layout_.n2,
            grid_.NY, grid_.NZ, effort_);
        if (!transform_->ready()) return fail(ZORVEL_ERR_MEMORY, "the transforms could not be planned");
        switch (spectrum_.compute(threads)) {
            case FastStatus::done:
                if (padding_ == Padding::exact) negative_mass_ = measure_negative_mass(threads);
                // From here on the spectrum holds the filter factors, computed once.
                spectrum_.map_values(threads, [padding = padding_, ntot = ntot_](double s) {
                    return filter_factor(padding, s, ntot);
                });
                return ZORVEL_OK;
            case FastStatus::no_memory:
                hook(WorkArray::covariance);
                return fail(ZORVEL_ERR_MEMORY, "not enough memory for the covariance spectrum");
            case FastStatus::unavailable: break;
        }
        return fail(ZORVEL_ERR_MEMORY, "the covariance spectrum's transform could not be planned");
    }

    void clear(int threads) override {
        parallel_for(layout_.n2, threads, [&](std::size_t c) {
            std::memset(work_.data + layout_.row(0, c), 0, layout_.n1 * layout_.row_stride() * sizeof(double));
        });
    }

    void clear_outside_field(int threads) override {
        const std::size_t nx = static_cast<std::size_t>(grid_.NX), ny = static_cast<std::size_t>(grid_.NY);
        const std::size_t stride = layout_.row_stride(), plane_doubles = layout_.n1 * stride;
        parallel_for(layout_.n2, threads, [&](std::size_t c) {
            double *plane = work_.data + layout_.row(0, c);
            if (c >= static_cast<std::size_t>(grid_.NZ)) {
                std::memset(plane, 0, plane_doubles * sizeof(double));
                return;
            }
            // The field's rows but their cells, then the rows beyond the field.
            for (std::size_t b = 0; b < ny; ++b)
                std::memset(plane + b * stride + nx, 0, (stride - nx) * sizeof(double));
            std::memset(plane + ny * stride, 0, (plane_doubles - ny * stride) * sizeof(double));
        });
    }

    double *node(std::size_t a, std::size_t b, std::size_t c) override {
        return work_.data + layout_.row(b, c) + a;
    }

    void filter_planes(int threads, bool whole_grid, const Planes &place, const Planes &take) override {
        Planes place_planes = place;
        if (place && !whole_grid) {
            clear_beyond_field_planes(threads);
            place_planes = [&](std::size_t z0, std::size_t z1) {
                clear_outside_field(z0, z1);
                place(z0, z1);
            };
        }
        transform_->round_trip(threads, place_planes, scale_by([](double f) { return f; }), take);
    }

    void filter_spectral(int threads, const SpectralKey &key, const Planes &take) override {
        transform_->inverse_filled(threads, spectral_fill(key), take);
    }

    double *hand_over(int threads, bool spend) override {
        if (work_.data == nullptr) return nullptr;
        if (spend) {
            spectrum_.release();
            transform_.reset();
        }
        sparse_.reset();  // its plans hold the array
        return pack_field_rows(work_.hand_over(), 0, layout_.row_stride(), layout_.n1, grid_, threads);
    }

    double filter_at(std::size_t u, std::size_t b, std::size_t c) const override { return spectrum_.at(u, b, c); }

    void restore() override {
        if (work_.data != nullptr || !transform_) return;
        work_.data = allocate_padded(layout_);
        if (work_.data == nullptr) throw std::bad_alloc();
        transform_->rebase(work_.data);
    }

    // covariance_factor from the filter factor kept, as it computes it.
    void apply_covariance(int threads) override {
        transform_->round_trip(threads, nullptr, scale_by([ntot = ntot_](double f) { return f * f * ntot; }), nullptr);
    }

    // A transform of its own, whose inverse computes every row, planned at
    // estimate (it runs once; measured planning would overwrite the input).
    zorvel_status apply_covariance_everywhere(int threads) override {
        const bool corner_only = padding_ == Padding::compact;
        HalfSpectrumTransform whole(work_.data, layout_, corner_only ? grid_.NY : layout_.n1,
                                    corner_only ? grid_.NZ : layout_.n2, layout_.n1, layout_.n2);
        if (!whole.ready()) return fail(ZORVEL_ERR_MEMORY, "the transforms could not be planned");
        whole.round_trip(threads, nullptr, scale_by([ntot = ntot_](double f) { return f * f * ntot; }), nullptr);
        return ZORVEL_OK;
    }

    // Its own transform, planned at estimate on first use (measured planning
    // would overwrite the work array), kept for the next products.
    void apply_covariance_on_rows(int threads, const GridRows &rows,
                                  const std::function<void(std::size_t, std::size_t)> &place,
                                  bool every_row) override {
        if (!sparse_ && !sparse_refused_) {
            sparse_ = std::make_unique<SparseRoundTrip>(work_.data, layout_, grid_.NY, grid_.NZ);
            if (!sparse_->ready()) {
                sparse_.reset();
                sparse_refused_ = true;
            }
        }
        if (!sparse_) {  // the full transform, which needs no plans of its own
            KrigingProducts::apply_covariance_on_rows(threads, rows, place, every_row);
            return;
        }
        sparse_->round_trip(threads, rows, place, scale_by([ntot = ntot_](double f) { return f * f * ntot; }),
                            every_row);
    }

    const double *row(std::size_t b, std::size_t c) const override { return work_.data + layout_.row(b, c); }

    double negative_mass() const override { return negative_mass_; }

  private:
    // The half-spectrum positions [p0, p1) of every plane of the work array
    // times factor(filter factor).
    template <class Factor>
    HalfSpectrumTransform::Positions scale_by(const Factor &factor) {
        return [this, factor](std::size_t p0, std::size_t p1) {
            const std::size_t half = layout_.half(), plane = half * static_cast<std::size_t>(layout_.n1);
            for (std::size_t c = 0; c < static_cast<std::size_t>(layout_.n2); ++c) {
                double *values = work_.data + 2 * c * plane;
                std::size_t p = p0;
                while (p < p1) {
                    const std::size_t b = p / half, u0 = p % half, u1 = std::min(half, u0 + (p1 - p));
                    const CovarianceSpectrum::Row row = spectrum_.row(b, c);
                    double *at = values + 2 * (b * half);
                    for (std::size_t u = u0; u < u1; ++u) {
                        const double f = factor(row.values[u * row.step]);
                        at[2 * u] *= f;
                        at[2 * u + 1] *= f;
                    }
                    p += u1 - u0;
                }
            }
        };
    }

    // The half-spectrum positions [p0, p1) of every plane set to the modes of
    // `key` times sqrt(ntot) and the filter factor.
    HalfSpectrumTransform::Positions spectral_fill(const SpectralKey &key) {
        return [this, key](std::size_t p0, std::size_t p1) {
            const std::size_t half = layout_.half(), plane = half * static_cast<std::size_t>(layout_.n1);
            const int n[3] = {layout_.n0, layout_.n1, layout_.n2};
            const double root_ntot = std::sqrt(ntot_);
            for (std::size_t c = 0; c < static_cast<std::size_t>(layout_.n2); ++c) {
                double *values = work_.data + 2 * c * plane;
                for (std::size_t p = p0; p < p1;) {
                    const std::size_t b = p / half, u0 = p % half, u1 = std::min(half, u0 + (p1 - p));
                    const CovarianceSpectrum::Row row = spectrum_.row(b, c);
                    scaled_modes(key, n, static_cast<int>(b), static_cast<int>(c), static_cast<int>(u0),
                                 static_cast<int>(u1), values + 2 * (b * half + u0),
                                 [&](int u) { return row.values[u * row.step] * root_ntot; });
                    p += u1 - u0;
                }
            }
        };
    }

    // Compact padding: the planes beyond the field's, and in the field's
    // planes z0 <= z < z1 every node but its cells, to 0.
    void clear_beyond_field_planes(int threads) {
        const std::size_t plane_doubles = layout_.n1 * layout_.row_stride();
        parallel_for(layout_.n2 - grid_.NZ, threads, [&](std::size_t k) {
            std::memset(work_.data + layout_.row(0, grid_.NZ + k), 0, plane_doubles * sizeof(double));
        });
    }
    void clear_outside_field(std::size_t z0, std::size_t z1) {
        const std::size_t nx = static_cast<std::size_t>(grid_.NX), ny = static_cast<std::size_t>(grid_.NY);
        const std::size_t stride = layout_.row_stride(), plane_doubles = layout_.n1 * stride;
        for (std::size_t c = z0; c < z1; ++c) {
            double *plane = work_.data + layout_.row(0, c);
            for (std::size_t b = 0; b < ny; ++b)
                std::memset(plane + b * stride + nx, 0, (stride - nx) * sizeof(double));
            std::memset(plane + ny * stride, 0, (plane_doubles - ny * stride) * sizeof(double));
        }
    }

    // The half spectrum stores frequency u of every row for itself and for
    // n0 - u, except u = 0 and, for even n0, u = n0 / 2.
    double measure_negative_mass(int threads) const {
        const std::size_t half = layout_.half(), n1 = static_cast<std::size_t>(layout_.n1);
        const bool even = layout_.n0 % 2 == 0;
        return spectrum_negative_mass(layout_.n2, threads, [&](std::size_t c, const auto &visit) {
            for (std::size_t b = 0; b < n1; ++b)
                for (std::size_t u = 0; u < half; ++u)
                    visit(spectrum_.at(u, b, c), u == 0 || (even && u == half - 1) ? 1.0 : 2.0);
        });
    }

    grid_mod grid_;
    PaddedLayout layout_;
    Padding padding_;
    FftEffort effort_;
    PaddedBuffer work_;
    CovarianceSpectrum spectrum_;
    double ntot_;
    std::unique_ptr<HalfSpectrumTransform> transform_;
    std::unique_ptr<SparseRoundTrip> sparse_;  // for apply_covariance_on_rows
    bool sparse_refused_ = false;              // its transforms could not be planned
    double negative_mass_ = 0.0;
};

}  // namespace

zorvel_status make_fftw_engine(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                               Padding padding, int threads, const AllocationHook &hook,
                               std::unique_ptr<TransformEngine> &engine, NodeCovariance node,
                               FftEffort effort) {
    if (!fftw_built_in()) return fail(ZORVEL_ERR_INPUT, "this library was built without FFTW");
    auto made = std::make_unique<FftwEngine>(variogram, grid, n, padding, std::move(node), effort);
    const zorvel_status status = made->prepare(threads, hook);
    if (status == ZORVEL_OK) engine = std::move(made);
    return status;
}

}  // namespace zorvel
