// The plan's FFTW engine: one padded half-spectrum array, planned once, and
// the covariance spectrum kept for every draw.
#include <cstring>

#include "base/failure.h"
#include "engine/covariance_transform.h"
#include "base/extended_grid.h"
#include "engine/transform_engine.h"
#include "base/parallel.h"
#include "base/settings.h"

namespace zorvel {

namespace {

class FftwEngine final : public SpectralEngine {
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

    void filter(int threads) override {
        transform_->forward(threads);
        scale_spectrum(threads, [](Padding p, double v, double n) { return filter_factor(p, v, n); });
        transform_->inverse(threads);
    }

    double *filter_and_hand_over(int threads) override {
        if (work_.data == nullptr) return nullptr;
        transform_->forward(threads);
        scale_spectrum(threads, [](Padding p, double v, double n) { return filter_factor(p, v, n); });
        spectrum_.release();
        transform_->inverse(threads);
        transform_.reset();
        return pack_field_rows(work_.hand_over(), 0, layout_.row_stride(), layout_.n1, grid_, threads);
    }

    void apply_covariance(int threads) override {
        transform_->forward(threads);
        scale_spectrum(threads, [](Padding p, double v, double n) { return covariance_factor(p, v, n); });
        transform_->inverse(threads);
    }

    const double *row(std::size_t b, std::size_t c) const override { return work_.data + layout_.row(b, c); }

    double negative_mass() const override { return negative_mass_; }

  private:
    // Every value of the half spectrum in the work array times
    // factor(padding, covariance spectrum value, node count).
    template <class Factor>
    void scale_spectrum(int threads, const Factor &factor) {
        parallel_for(layout_.n2, threads, [&](std::size_t c) {
            for (std::size_t b = 0; b < static_cast<std::size_t>(layout_.n1); ++b) {
                double *row = work_.data + layout_.row(b, c);
                for (std::size_t u = 0; u < layout_.half(); ++u) {
                    const double f = factor(padding_, spectrum_.at(u, b, c), ntot_);
                    row[2 * u] *= f;
                    row[2 * u + 1] *= f;
                }
            }
        });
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
    double negative_mass_ = 0.0;
};

}  // namespace

zorvel_status make_fftw_engine(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                               Padding padding, int threads, const AllocationHook &hook,
                               std::unique_ptr<SpectralEngine> &engine, NodeCovariance node,
                               FftEffort effort) {
    if (!fftw_built_in()) return fail(ZORVEL_ERR_INPUT, "this library was built without FFTW");
    auto made = std::make_unique<FftwEngine>(variogram, grid, n, padding, std::move(node), effort);
    const zorvel_status status = made->prepare(threads, hook);
    if (status == ZORVEL_OK) engine = std::move(made);
    return status;
}

}  // namespace zorvel
