// The plan's reference engine: the documented transform on full complex
// arrays, with the same steps and bits as the documented generator.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/failure.h"
#include "engine/convolution_steps.h"
#include "engine/covariance.h"
#include "base/extended_grid.h"
#include "engine/transform_engine.h"
#include "base/buffer.h"
#include "base/parallel.h"

namespace zorvel {

namespace {

class ReferenceEngine final : public TransformEngine {
  public:
    ReferenceEngine(const grid_mod &grid, const int n[3], Padding padding)
        : grid_(grid), extended_(n), padding_(padding) {
        for (int d = 0; d < 3; ++d) n_[d] = n[d];
    }

    // The arrays in the documented generator's order, each checked as it comes.
    zorvel_status prepare(const vario_mod &variogram, const AllocationHook &hook, const NodeCovariance &node) {
        const std::size_t size = static_cast<std::size_t>(extended_.ntot()) + 1;
        const std::size_t work = static_cast<std::size_t>(extended_.nmax()) + 1;
        const struct {
            DoubleBuffer &buffer;
            std::size_t count;
            WorkArray role;
        } arrays[] = {{covar_, size, WorkArray::covariance},
                      {im_, size, WorkArray::imaginary},
                      {re_, size, WorkArray::field},
                      {workr_, work, WorkArray::row_real},
                      {worki_, work, WorkArray::row_imaginary}};
        for (const auto &array : arrays) {
            array.buffer = allocate_doubles(array.count);
            if (array.buffer) continue;
            hook(array.role);
            return fail(ZORVEL_ERR_MEMORY, "not enough memory for the extended grid");
        }
        fill_covariance(covar_.get(), variogram, grid_, extended_, node ? &node : nullptr);
        std::fill(im_.get(), im_.get() + size, 0.0);
        fourt(covar_.get(), im_.get(), n_, extended_.ndim(), 1, 0, workr_.get(), worki_.get());
        if (padding_ == Padding::exact) negative_mass_ = measure_negative_mass();
        return ZORVEL_OK;
    }

    void clear(int) override { std::fill(re_.get(), re_.get() + extended_.ntot() + 1, 0.0); }

    double *node(std::size_t a, std::size_t b, std::size_t c) override {
        return re_.get() + extended_.index(a, b, c);
    }

    // The reference transform runs on the whole grid at once: every plane's
    // noise is placed first, and the field taken when the filter is done.
    void filter_planes(int threads, bool whole_grid, const Planes &place, const Planes &take) override {
        if (place) place_planes(threads, whole_grid, place);
        transform_forward();
        scale_spectrum([](Padding p, double v, double n) { return filter_factor(p, v, n); });
        transform_inverse();
        if (take) take(0, static_cast<std::size_t>(grid_.NZ));
    }

    void apply_covariance(int) override {
        transform_forward();
        scale_spectrum([](Padding p, double v, double n) { return covariance_factor(p, v, n); });
        transform_inverse();
    }

    void filter_spectral(int, const SpectralKey &key, const Planes &take) override {
        place_spectral_modes(key);
        transform_inverse();
        if (take) take(0, static_cast<std::size_t>(grid_.NZ));
    }

    // The field array itself goes; kept, the engine makes a new one in restore().
    double *hand_over(int threads, bool spend) override {
        if (!re_) return nullptr;
        if (spend) {
            covar_.reset();
            im_.reset();
            workr_.reset();
            worki_.reset();
        }
        return pack_field_rows(re_.release(), extended_.index(0, 0, 0), static_cast<std::size_t>(extended_.n0),
                               extended_.n1, grid_, threads);
    }

    void restore() override {
        if (re_ || !covar_) return;
        re_ = allocate_doubles(static_cast<std::size_t>(extended_.ntot()) + 1);
        if (!re_) throw std::bad_alloc();
    }

    double filter_at(std::size_t u, std::size_t b, std::size_t c) const override {
        return filter_factor(padding_, covar_[extended_.index(u, b, c)], static_cast<double>(extended_.ntot()));
    }

    const double *row(std::size_t b, std::size_t c) const override {
        return re_.get() + extended_.index(0, b, c);
    }

    double negative_mass() const override { return negative_mass_; }

  private:
    void transform_forward() {
        std::fill(im_.get(), im_.get() + extended_.ntot() + 1, 0.0);
        fourt(re_.get(), im_.get(), n_, extended_.ndim(), 1, 0, workr_.get(), worki_.get());
    }

    void transform_inverse() { fourt(re_.get(), im_.get(), n_, extended_.ndim(), 0, 1, workr_.get(), worki_.get()); }

    // Every mode of the full spectrum: sqrt(ntot) Z(k) times the filter factor.
    void place_spectral_modes(const SpectralKey &key) {
        const int n[3] = {extended_.n0, extended_.n1, extended_.n2};
        const double count = static_cast<double>(extended_.ntot()), root_count = std::sqrt(count);
        std::vector<double> modes(2 * static_cast<std::size_t>(n[0]));
        for (int c = 0; c < n[2]; ++c)
            for (int b = 0; b < n[1]; ++b) {
                spectral_modes(key, n, b, c, 0, n[0], modes.data());
                const std::size_t first = extended_.index(0, b, c);
                for (int a = 0; a < n[0]; ++a) {
                    const double f = filter_factor(padding_, covar_[first + a], count) * root_count;
                    re_[first + a] = modes[2 * a] * f;
                    im_[first + a] = modes[2 * a + 1] * f;
                }
            }
    }

    // Compact padding: the nodes outside the field's cells are 0 before its
    // noise is placed; the noise covers the planes that hold any.
    void place_planes(int threads, bool whole_grid, const Planes &place) {
        if (!whole_grid) clear(threads);
        const std::size_t planes = static_cast<std::size_t>(whole_grid ? extended_.n2 : grid_.NZ);
        parallel_for(planes, threads, [&](std::size_t c) { place(c, c + 1); });
    }

    // re/im[1 .. ntot] times factor(padding, covariance spectrum value, node count).
    template <class Factor>
    void scale_spectrum(const Factor &factor) {
        const std::int64_t ntot = extended_.ntot();
        const double count = static_cast<double>(ntot);
        const Padding padding = padding_;
        scale_full_spectrum(ntot, covar_.get(), re_.get(), im_.get(),
                            [&](double s) { return factor(padding, s, count); });
    }

    // The full spectrum: every frequency stored once.
    double measure_negative_mass() const {
        const std::size_t plane = static_cast<std::size_t>(extended_.n0) * extended_.n1;
        return spectrum_negative_mass(extended_.n2, 1, [&](std::size_t c, const auto &visit) {
            const double *values = covar_.get() + extended_.index(0, 0, c);
            for (std::size_t i = 0; i < plane; ++i) visit(values[i], 1.0);
        });
    }

    grid_mod grid_;
    ExtendedGrid extended_;
    Padding padding_;
    int n_[3];
    DoubleBuffer covar_, re_, im_, workr_, worki_;
    double negative_mass_ = 0.0;
};

}  // namespace

zorvel_status make_reference_engine(const vario_mod &variogram, const grid_mod &grid, const int n[3],
                                    Padding padding, const AllocationHook &hook,
                                    std::unique_ptr<TransformEngine> &engine, NodeCovariance node) {
    auto made = std::make_unique<ReferenceEngine>(grid, n, padding);
    const zorvel_status status = made->prepare(variogram, hook, node);
    if (status == ZORVEL_OK) engine = std::move(made);
    return status;
}

}  // namespace zorvel
