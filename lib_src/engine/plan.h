// A plan: one covariance model on one grid, with its extended grid, padding
// mode, transform, threads, cached covariance spectrum and planned transforms,
// made once; run() then draws any number of fields.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/kriging_products.h"
#include "engine/draw_progress.h"
#include "engine/draw_source.h"
#include "engine/embedding.h"
#include "engine/embedding_covariance.h"
#include "engine/field_sink.h"
#include "engine/noise_order.h"
#include "engine/padding.h"
#include "engine/transform_engine.h"
#include "model/covariance_model.h"
#include "noise/mode_stream.h"
#include "stats/field_kind.h"
#include "base/settings.h"
#include "zorvel/zorvel.h"

namespace zorvel {

// The options with every default resolved.
struct PlanSettings {
    FftBackend transform = FftBackend::fftw;
    int threads = 1;
    FftEffort effort = FftEffort::estimate;  // FFTW's planning effort for the draws' transforms
    Padding padding = Padding::exact;
    double tolerance = 0.01;
    zorvel_progress_fn progress = nullptr;
    void *progress_data = nullptr;
    int noise = ZORVEL_NOISE_SPECTRAL;  // the stream the options select, resolved (the plan draws from any)
    // Extended dimensions chosen by the caller, used as they are (no sizing,
    // no growth) when all three are positive: each must hold the grid's cell
    // count along its axis, odd sizes included.
    std::array<int, 3> extended = {0, 0, 0};
    // Told of each work array that cannot be had.
    AllocationHook allocation;
    EmbeddingChoice embedding = EmbeddingChoice::automatic;
    bool approximate = false;
    double max_nodes = 0.0;  // 0: default_node_budget
    // Exact padding: every extended size a multiple of this along its axis, so
    // that the grids of cells so many times larger (coarsened()) share the
    // extended domain.
    std::array<int, 3> levels = {1, 1, 1};
};

class Plan {
  public:
    static zorvel_status create(std::shared_ptr<const CovarianceModel> model, const grid_mod &grid,
                                const PlanSettings &settings, std::unique_ptr<Plan> &plan);

    // The one draw road: the noise of `source` onto the extended grid (0 to
    // 0.3 of the progress where it is placed before the filter), the filter
    // (to 0.9), the field to `sink`, finished by the embedding (its intrinsic
    // plane, its rescaling). The progress callback is asked between the
    // stages and about every 0.1 s within them; an interrupted draw leaves the
    // stream where it stood. A sink that spends the plan makes its last draw:
    // the plan cannot draw again (ZORVEL_ERR_INPUT). A given noise array and
    // the field may alias.
    zorvel_status run(DrawSource &source, FieldSink &sink);

    // The real white noise on the extended grid (noise_count() values in
    // NoiseOrder) whose run() from a GivenNoise gives the spectral stream's
    // field of the stream's realisation; the stream does not move.
    zorvel_status spectral_noise(const SpectralStream &stream, double *noise);
    // The realisation's filtered half spectrum X(k) = sqrt(ntot) Z(k) times
    // the filter factor (and the approximate embedding's scale): modes
    // (u, b, c), u <= n0 / 2, as interleaved (re, im) at 2 (u + half (b + n1 c));
    // the field at cell (a, b, c) is sum over the full spectrum of
    // X(k) exp(+2 pi i (m . a / n)), X(-k) = conj X(k). The stream does not
    // move. Refused for the intrinsic embedding, whose random plane is no
    // part of a spectrum.
    zorvel_status spectrum(const SpectralStream &stream, double *half);
    // The plan of the same model on the grid of cells factor[d] times larger
    // along each axis, on the same extended domain (n[d] / factor[d] nodes)
    // and with the same embedding: drawn from the spectral stream, the coarse
    // field of a seed and realisation has the deviates of this plan's at every
    // wave vector it holds, each on its own grid's spectrum and cell centres.
    // Refused (ZORVEL_ERR_INPUT, naming the axis) unless exact padding, and
    // factor[d] divides both the cells and the extended nodes along d.
    // The coarse plan calls `progress` and runs on `threads` (resolved).
    zorvel_status coarsened(const int factor[3], zorvel_progress_fn progress, void *progress_data, int threads,
                            std::unique_ptr<Plan> &coarse) const;
    // The key of the stream's realisation on this plan's extended domain.
    SpectralKey spectral_key(const SpectralStream &stream) const;

    const int *extended() const { return n_; }
    const grid_mod &grid() const { return grid_; }
    std::size_t cells() const { return static_cast<std::size_t>(order_.cells()); }
    std::uint64_t noise_count() const { return order_.count() + plane_values(); }
    const NoiseOrder &noise_order() const { return order_; }
    const PlanSettings &settings() const { return settings_; }
    const CovarianceModel &model() const { return *model_; }
    double negative_mass() const { return engine_->negative_mass(); }
    const EmbeddingReport &embedding() const { return embedding_; }
    // The intrinsic embedding's random plane takes three deviates after the grid's.
    std::uint64_t plane_values() const { return replaced_ && replaced_->intrinsic() ? 3 : 0; }
    // The kriging products on the plan's transforms and work array (a draw
    // overwrites the work array). The work array is made again first when a
    // draw handed it over (throws std::bad_alloc when memory runs out).
    KrigingProducts &products() {
        engine_->restore();
        return *engine_;
    }

  private:
    Plan(std::shared_ptr<const CovarianceModel> model, const grid_mod &grid, const PlanSettings &settings);
    DrawPlace draw_place() const;
    // The plan spent, or the source's own refusal.
    zorvel_status refuse(const DrawSource &source, const DrawPlace &place) const;
    // The noise placed (a sequence, before the filter), filtered and taken by `take`.
    bool filter(DrawSource &source, const DrawPlace &place, const SpectralEngine::Planes &take,
                DrawProgress &progress);
    // The embedding changes the field after the transforms (intrinsic plane, rescaling).
    bool finishes_field() const;
    // The field's planes taken out of the engine into `sink`, or none when
    // the work array itself becomes the field.
    SpectralEngine::Planes taker(FieldSink &sink, bool work_becomes_field) const;
    // Hands the work array over as the field (spending the plan when the sink says).
    zorvel_status hand_over(FieldSink &sink);
    // The intrinsic plane and the rescaling, with the source's plane deviates.
    void finish_field(double *field, DrawSource &source, const DrawPlace &place) const;
    zorvel_status size_given(const std::array<int, 3> &given);
    zorvel_status make_engine();
    zorvel_status grow_against_negative_mass();
    // Exact padding: the embedding (embedding_choice.cpp).
    zorvel_status choose_exact_embedding();
    zorvel_status try_embedding(EmbeddingMethod method, const int n[3],
                                std::shared_ptr<const EmbeddedCovariance> replaced, double shape);
    zorvel_status judge_negative_mass();
    // The chosen extended sizes rounded up to admissible multiples of the
    // levels' factors, the embedding made again on them (plan_levels.cpp).
    zorvel_status fit_levels();
    // The intrinsic plane (from plane_noise) and the approximate rescaling.
    void finish_field(double *field, const double *plane_noise) const;

    std::shared_ptr<const CovarianceModel> model_;
    grid_mod grid_;
    PlanSettings settings_;
    int n_[3] = {0, 0, 0};
    NoiseOrder order_{};
    std::unique_ptr<TransformEngine> engine_;
    bool spent_ = false;
    std::shared_ptr<const EmbeddedCovariance> replaced_;
    EmbeddingReport embedding_;
};

}  // namespace zorvel
