// A plan: one covariance model on one grid, with its extended grid, padding
// mode, transform, threads, cached covariance spectrum and planned transforms,
// made once; convolve() and draw() then run any number of times.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/embedding.h"
#include "engine/embedding_covariance.h"
#include "engine/noise_order.h"
#include "engine/padding.h"
#include "engine/transform_engine.h"
#include "model/covariance_model.h"
#include "noise/counter_stream.h"
#include "noise/gaussian_stream.h"
#include "noise/noise_source.h"
#include "noise/spectral_stream.h"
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

// The noise of one draw, handed to `sink` in pieces: the next `count` deviates
// of a stream, on up to `threads` threads (a stream's fill_to).
using NoiseFill = std::function<void(std::uint64_t count, int threads, const NoiseSink &sink)>;

class Plan {
  public:
    static zorvel_status create(std::shared_ptr<const CovarianceModel> model, const grid_mod &grid,
                                const PlanSettings &settings, std::unique_ptr<Plan> &plan);

    // noise: noise_count() values in NoiseOrder; field: cells() values; may alias.
    zorvel_status convolve(const double *noise, double *field);
    // The same with the next noise_count() deviates of the stream.
    // Both ask the progress callback between their stages and, about every
    // 0.1 s, within them (on the calling thread).
    zorvel_status draw(GaussianStream &stream, double *field);
    // The counter stream: then moved to the start of the next realisation.
    zorvel_status draw(CounterStream &stream, double *field);
    // draw() into the field of a kind: to_kind applied to every value (after
    // the embedding's own finishing) in the pass that takes the field out of
    // the transforms where it can be, and in that pass the check that every
    // value before and after it is finite; `finite` tells.
    zorvel_status draw(GaussianStream &stream, const FieldKind &to_kind, double *field, bool &finite);
    zorvel_status draw(CounterStream &stream, const FieldKind &to_kind, double *field, bool &finite);

    // The spectral stream: the realisation's modes drawn on the extended
    // grid's spectrum, one inverse transform; then the stream moves to the
    // next realisation. Exact padding only (ZORVEL_ERR_INPUT in compact padding).
    zorvel_status draw(SpectralStream &stream, double *field);
    zorvel_status draw(SpectralStream &stream, const FieldKind &to_kind, double *field, bool &finite);
    // The real white noise on the extended grid (noise_count() values in
    // NoiseOrder) whose convolve() gives the spectral stream's field of the
    // stream's realisation; the stream does not move.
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

    // The plan's last draw, with the least memory: the work array itself
    // becomes the field, NX*NY*NZ values handed over in *field (release with
    // std::free); the covariance spectrum is released before the field is
    // packed. The plan cannot draw again (ZORVEL_ERR_INPUT).
    zorvel_status convolve_once(const double *noise, double **field);
    zorvel_status draw_once(const NoiseFill &fill, double **field);
    zorvel_status draw_once(const SpectralStream &stream, double **field);
    // A field of the kind in a new array (release with std::free), the plan
    // still usable: with the spectral stream on the FFTW transform the work
    // array itself, packed and shrunk, the plan making a new one at its next
    // use, so that a field costs the memory of the work array alone; other
    // streams draw into a new array. `finite` as in draw().
    zorvel_status draw_new(NoiseSource &stream, const FieldKind &to_kind, double **field, bool &finite);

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
    // The transforms and work array, for other convolutions on the extended grid
    // (conditioning); a draw overwrites the work array.
    // The work array is made again first when a draw handed it over (throws
    // std::bad_alloc when memory runs out).
    SpectralEngine &engine() {
        engine_->restore();
        return *engine_;
    }

  private:
    Plan(std::shared_ptr<const CovarianceModel> model, const grid_mod &grid, const PlanSettings &settings);
    template <class Stream>
    zorvel_status draw_stream(Stream &stream, double *field);
    template <class PlaceNoise, class TakeField>
    zorvel_status run(const PlaceNoise &place_noise, const TakeField &take_field);
    template <class PlaceNoise>
    zorvel_status run_into(const PlaceNoise &place_noise, double *field);
    template <class PlacePlanes>
    zorvel_status run_planes(const PlacePlanes &place, double *field, const FieldKind *to_kind = nullptr,
                             bool *finite = nullptr);
    zorvel_status draw_counter(CounterStream &stream, double *field, const FieldKind *to_kind, bool *finite);
    zorvel_status draw_spectral(SpectralStream &stream, double *field, const FieldKind *to_kind, bool *finite);
    // Refused where the spectral stream has no form (compact padding).
    zorvel_status check_spectral() const;
    // Hands the field's planes of the work array to `field` as they are done,
    // through to_kind when given, noting any value that is not finite.
    SpectralEngine::Planes field_taker(double *field, const FieldKind *to_kind,
                                       std::atomic<bool> &non_finite) const;
    // The embedding changes the field after the transforms (intrinsic plane, rescaling).
    bool finishes_field() const;
    // to_kind over the whole field, checking as it goes.
    void apply_kind(double *field, const FieldKind &to_kind, bool &finite) const;
    template <class PlaceNoise>
    zorvel_status run_once(const PlaceNoise &place_noise, double **field);
    zorvel_status size_given(const std::array<int, 3> &given);
    bool stop_requested(double fraction) const;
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
    std::unique_ptr<SpectralEngine> engine_;
    bool spent_ = false;
    std::shared_ptr<const EmbeddedCovariance> replaced_;
    EmbeddingReport embedding_;
};

}  // namespace zorvel
