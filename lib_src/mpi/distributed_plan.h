// A plan spread over the ranks of a communicator: one covariance model on one
// grid, the extended grid cut into slabs along z (FFTW-MPI's decomposition),
// each rank holding only its slab of the work array, the covariance spectrum
// of its rows and its part of the transforms. draw() then runs any number of
// times; after each, the field's rows of this rank's planes are read in place.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/noise_order.h"
#include "engine/padding.h"
#include "fft/fftw_planner.h"
#include "geostat.h"
#include "model/covariance_model.h"
#include "mpi/filter_table.h"
#include "mpi/slab.h"
#include "noise/counter_stream.h"
#include "noise/gaussian_stream.h"
#include "noise/mode_stream.h"
#include "zorvel/zorvel.h"

namespace zorvel::mpi {

enum Stage { kSpectrumStage, kNoiseStage, kTransformStage, kWriteStage, kStageCount };

class DistributedPlan {
  public:
    // Collective over `comm` (which is duplicated, so that the plan's messages
    // never meet the caller's). Every rank gets the same status. `threads` per
    // rank draw the noise, fill the covariance and filter the spectrum (the
    // transforms run on one); the bits do not depend on it.
    // Exact padding embeds the covariance periodically, grown within the
    // budget of `max_nodes` nodes (0: the one-process plan's default); an
    // embedding whose negative mass would move the covariance by more than
    // the tolerance is refused, naming what would give it.
    static zorvel_status create(std::shared_ptr<const CovarianceModel> model, const grid_mod &grid,
                                Padding padding, double tolerance, double max_nodes, int threads, MPI_Comm comm,
                                std::unique_ptr<DistributedPlan> &plan);
    ~DistributedPlan();  // collective: releases the communicator and the transforms
    DistributedPlan(const DistributedPlan &) = delete;
    DistributedPlan &operator=(const DistributedPlan &) = delete;

    // Collective. A standard Gaussian field from the next noise_count()
    // deviates of `stream`, which every rank holds in the same state; on
    // return every rank's stream is past them. Fails only when the ranks
    // lost each other (the wait limit of agreement.h); the stream is then
    // left as it was.
    zorvel_status draw(GaussianStream &stream);
    // The same from the counter stream: each rank computes its own nodes'
    // deviates, nothing passes between ranks, and every rank's stream then
    // stands at the start of the next realisation.
    zorvel_status draw(CounterStream &stream);
    // The same from the spectral stream (exact padding only): each rank sets
    // its rows of the transposed half spectrum to the realisation's modes
    // times sqrt(ntot) and the filter factor, and one distributed inverse
    // transform (one all-to-all) makes the field; the stream then stands at
    // the next realisation.
    zorvel_status draw(SpectralStream &stream);
    // Collective. The spectral stream's real white noise of the stream's
    // realisation on this rank's planes, whose filtered transform is that
    // draw's field: w(x) = sum_k Z(k) exp(+i k x) / sqrt(ntot), written by one
    // distributed inverse transform into `slab` (FFTW's padded layout of the
    // rank's planes; an fftw_alloc'd array of work_doubles() doubles). The
    // field in the plan is left alone.
    zorvel_status spectral_noise(const SpectralStream &stream, double *slab);
    std::size_t work_doubles() const {
        return 2 * static_cast<std::size_t>(std::max<std::ptrdiff_t>(slab_.complex_count, 1));
    }

    // The field planes of this rank, z = first_plane() .. + plane_count() - 1,
    // and after a draw the NX values of row (b, c) of one of them.
    int first_plane() const { return first_plane_; }
    int plane_count() const { return plane_count_; }
    const double *field_row(std::size_t b, std::size_t c) const {
        return work_ + slab_.real_layout().row(b, c - static_cast<std::size_t>(slab_.z0));
    }

    MPI_Comm comm() const { return comm_; }
    int threads() const { return threads_; }
    const grid_mod &grid() const { return grid_; }
    const int *extended() const { return slab_.n; }
    const Slab &slab() const { return slab_; }
    // Exact padding: the covariance spectrum's negative mass (a fraction of its
    // total magnitude) that remains after growth; compact padding: 0.
    double negative_mass() const { return negative_mass_; }
    const NoiseOrder &noise_order() const { return order_; }
    std::uint64_t cells() const { return order_.cells(); }
    std::uint64_t noise_count() const { return order_.count(); }
    // Doubles held by this rank: the work array and the spectrum's factors.
    std::size_t doubles_held() const { return 2 * static_cast<std::size_t>(slab_.complex_count) + table_.size(); }

    // Seconds spent by this rank in each stage so far.
    double seconds(Stage stage) const { return seconds_[stage]; }
    void add_seconds(Stage stage, double seconds) { seconds_[stage] += seconds; }

  private:
    DistributedPlan() = default;
    zorvel_status prepare(const CovarianceModel &model, const grid_mod &grid, Padding padding, double tolerance,
                          double max_nodes);
    zorvel_status judge_negative_mass(const CovarianceModel &model, double tolerance) const;
    zorvel_status refuse_over_budget(const int n[3], double budget) const;
    zorvel_status build(const vario_mod &record, const int n[3]);
    zorvel_status build_even_spectrum(const vario_mod &record);
    std::uint64_t bytes_needed(const vario_mod &record) const;
    void release();
    void clear_slab();
    void filter();
    zorvel_status convolve_slab();
    zorvel_status check_spectral() const;
    SpectralKey spectral_key(const SpectralStream &stream) const;

    MPI_Comm comm_ = MPI_COMM_NULL;
    grid_mod grid_{};
    Padding padding_ = Padding::compact;
    int threads_ = 1;
    Slab slab_{};
    NoiseOrder order_{};
    int first_plane_ = 0, plane_count_ = 0;
    double *work_ = nullptr;  // FFTW's allocation, the rank's slab
    FftwPlan forward_, inverse_;
    FilterTable table_;
    double negative_mass_ = 0.0;
    double seconds_[kStageCount] = {};
};

}  // namespace zorvel::mpi
