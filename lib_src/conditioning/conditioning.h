// Kriging with the generated field's own covariance, and conditional
// realisations by kriging of the residual.
//
// The plan's field (zero mean) has on its periodic extended grid the
// covariance C_eff = F^-1[S_eff] / ntot, S_eff the covariance spectrum as the
// filter leaves it. In dual form the kriged field is a sum of covariances
// centred at the data cells,
//     k(x) = mu + sum_i w_i C_eff(x - x_i),
// so for every cell it is one convolution of the weights with C_eff on the
// extended grid, with the plan's cached spectrum.
//  - simple kriging (known mean 0): mu = 0, (K + N) w = d;
//  - ordinary kriging (unknown constant mean): the Lagrange system
//        [K + N  1] [w ]   [d]
//        [1^T    0] [mu] = [0],
//    solved through u = (K + N)^-1 1 (once per data set):
//        mu = 1^T (K + N)^-1 d / 1^T u,  w = (K + N)^-1 d - mu u.
// K_ij = C_eff(x_i - x_j); N holds the data's measurement variances (zero for
// exact data, which are then honoured; noisy data are smoothed).
// A realisation z is conditioned by kriging its residual at the data:
//     z_c = z + k(d - z(x_i)),
// which at each exact datum is d_j. The solves with K + N run on the dense or
// the iterative road (kriging_system.h), chosen by road_choice.h; either way
// the weights are refined until the data's residual,
// d_j - mu - (K w)_j - N_j w_j, is below the tolerance at every datum,
// checked with the same convolution that makes the field.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "conditioning/covariance_operator.h"
#include "conditioning/data_points.h"
#include "conditioning/kriging_system.h"
#include "conditioning/road_choice.h"
#include "engine/plan.h"
#include "noise/noise_source.h"

namespace zorvel {

enum class KrigingMethod { simple, ordinary };

struct ConditioningSettings {
    KrigingMethod method = KrigingMethod::simple;
    SolverRoad road = SolverRoad::automatic;
    // One per datum, in the field's units squared over its variance (the
    // standard field's); null: exact data.
    const double *measurement_variance = nullptr;
    // The largest residual left at a datum, as a fraction of the field's
    // standard deviation.
    double tolerance = 1e-8;
    // Neighbours per datum in the iterative road's preconditioner (0: Jacobi;
    // -1: automatic_neighbours).
    int neighbours = -1;
    // The iterative road's limit on iterations per solve; 0: the default.
    int max_iterations = 0;
    // The iterative road's training solves in the set-up, whose conjugate
    // directions every later solve is deflated by; -1: the default.
    int training_solves = -1;
};

class Conditioning {
  public:
    // Below this reciprocal condition number the data-to-data covariance is
    // refused as singular: its solve would lose more than 12 of the 16 digits,
    // and the data would no longer be honoured closely.
    static constexpr double kSmallestReciprocalCondition = 1e-12;
    static constexpr int kDefaultMaxIterations = 2000;
    // Measured on 256^3 with an exponential of range 32 cells: three training
    // solves save one iteration in nine to sixteen, for the cost of some
    // thirty; so none unless asked for.
    static constexpr int kDefaultTrainingSolves = 0;
    // The preconditioner's neighbours when not given: 96 up to 30 000 data
    // cells, 150 beyond. Measured on 256^3 with an exponential of range 32
    // cells: at 10^4 data 96 neighbours take 6 iterations where 48 take 11,
    // for a set-up well under a second; at 10^5 data 150 take 6 where 96
    // take 7, for a set-up some 10 s longer on 8 threads.
    static int automatic_neighbours(std::size_t cells) { return cells <= 30000 ? 96 : 150; }
    // The neighbours when not given and the products are by the stored
    // matrix: its iterations cost some 0.02 s at 10^4 data cells against
    // 0.3 s for a convolution, so the three iterations that 96 neighbours
    // save over 48 are not worth their set-up (some 0.6 s longer on 8 threads).
    static constexpr int kStoredMatrixNeighbours = 48;

    // The data at `count` points (3 coordinates each, see data_points.h); the
    // plan must outlive the conditioning. Uses the plan's work array.
    static zorvel_status create(Plan &plan, const double *points, std::size_t count,
                                const ConditioningSettings &settings, std::unique_ptr<Conditioning> &made);

    const DataPoints &data() const { return data_; }
    bool dense() const { return system_->dense(); }
    KrigingRoad road() const { return road_; }
    KrigingMethod method() const { return settings_.method; }
    double reciprocal_condition() const;
    // Iterations of the last kriging, conditioning or variance (0 on the dense road).
    int last_iterations() const { return last_iterations_; }
    // The preconditioner's neighbours per datum (the setting, or the automatic count).
    int neighbours() const { return neighbours_; }
    // Entries of the preconditioner (neighbours summed over the data); 0 on the dense road.
    std::size_t preconditioner_entries() const;
    // Directions the iterative road's solves are deflated by; 0 on the dense road.
    std::size_t kept_directions() const;
    // Iterations of the set-up's training solves (and ordinary kriging's solve).
    int setup_iterations() const { return setup_iterations_; }

    // The kriging of the values on every cell.
    zorvel_status krige(const double *values, double *kriged);
    // field conditioned on the values; field may be the same array as conditioned.
    zorvel_status condition(const double *values, const double *field, double *conditioned);
    // `count` realisations drawn one after the other from the stream, each
    // conditioned on the values, into fields (count x cells()).
    zorvel_status draw(const double *values, NoiseSource &stream, std::size_t count, double *fields);

    // The kriging variance (the variance of the field given the data, in the
    // standard field's units) at `count` points, exactly.
    zorvel_status variance_at(const double *points, std::size_t count, double *variance);
    // The kriging variance on every cell: exactly on the dense road (n
    // convolutions); on the iterative road estimated from `realisations`
    // conditioned realisations drawn from `stream` (the mean square of
    // z - k(z at the data), an unbiased estimate with relative standard error
    // sqrt(2 / realisations)). exact says which.
    zorvel_status variance_field(NoiseSource *stream, std::size_t realisations, double *variance, bool &exact);

    // The weights w of the values (simple kriging: (K + N)^-1 (d - field at the data)).
    zorvel_status weights(const double *values, const double *field, std::vector<double> &w);

  private:
    // One unconditioned draw of the stream into field (cells() values).
    zorvel_status draw_into(NoiseSource &stream, double *field);
    Conditioning(Plan &plan, const ConditioningSettings &settings) : plan_(plan), settings_(settings) {}
    bool stop_requested(double fraction) const;
    int threads() const { return plan_.settings().threads; }
    // The residual the solves and the refinement aim at, in standard units.
    double tolerance() const { return settings_.tolerance * std::sqrt(c0_); }
    // The weights and mean of the kriging of per-cell right-hand side r.
    zorvel_status solve_weights(const std::vector<double> &r, std::vector<double> &w, double &mu);
    // w and mu refined until the data's residual is within tolerance; leaves
    // the convolution of w in the plan's work array.
    zorvel_status refine_and_spread(const std::vector<double> &r, std::vector<double> &w, double &mu);
    zorvel_status residual_weights(const double *values, const double *field, std::vector<double> &w, double &mu);
    zorvel_status exact_variance_field(double *variance);

    Plan &plan_;
    ConditioningSettings settings_;
    DataPoints data_;
    std::unique_ptr<CovarianceOperator> operator_;
    std::unique_ptr<KrigingSystem> system_;
    KrigingRoad road_ = KrigingRoad::dense;
    double c0_ = 1.0;                 // C_eff(0), the field's variance
    std::vector<double> ones_weights_;  // u = (K + N)^-1 1 (ordinary kriging)
    double ones_total_ = 0.0;           // 1^T u
    int last_iterations_ = 0;
    int setup_iterations_ = 0;
    int neighbours_ = 0;
};

}  // namespace zorvel
