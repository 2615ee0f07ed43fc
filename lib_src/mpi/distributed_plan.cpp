#include "mpi/distributed_plan.h"

#include <fftw3-mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/extended_grid.h"
#include "engine/embedding.h"
#include "mpi/agreement.h"
#include "mpi/covariance_slab.h"
#include "mpi/even_spectrum.h"
#include "mpi/memory_check.h"
#include "engine/covariance_transform.h"
#include "mpi/slab_noise.h"
#include "mpi/mode_slab.h"
#include "base/parallel.h"

namespace zorvel::mpi {

namespace {

// FFTW_ESTIMATE: plans chosen without timing runs, so the bits do not depend on timing.
constexpr unsigned kForwardFlags = FFTW_ESTIMATE | FFTW_MPI_TRANSPOSED_OUT;
constexpr unsigned kInverseFlags = FFTW_ESTIMATE | FFTW_MPI_TRANSPOSED_IN;

fftw_complex *as_complex(double *p) { return reinterpret_cast<fftw_complex *>(p); }

double nodes_of(const int n[3]) { return static_cast<double>(n[0]) * n[1] * n[2]; }

// What the distributed plan cannot do, and what can.
constexpr const char *kOtherEmbeddings =
    "; it has neither the cutoff and intrinsic embeddings nor the approximate rescaling of the one-process "
    "driver: use compact padding (--padding compact), or zorvel with exact padding";

std::string megabytes(std::size_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

}  // namespace

zorvel_status DistributedPlan::create(std::shared_ptr<const CovarianceModel> model, const grid_mod &grid,
                                      Padding padding, double tolerance, double max_nodes, int threads,
                                      MPI_Comm comm, std::unique_ptr<DistributedPlan> &plan) {
    std::unique_ptr<DistributedPlan> made(new DistributedPlan());
    made->threads_ = threads;
    if (MPI_Comm_dup(comm, &made->comm_) != MPI_SUCCESS) {
        made->comm_ = MPI_COMM_NULL;
        return fail(ZORVEL_ERR_INPUT, "the communicator could not be duplicated");
    }
    const double start = MPI_Wtime();
    const zorvel_status status = made->prepare(*model, grid, padding, tolerance, max_nodes);
    made->add_seconds(kSpectrumStage, MPI_Wtime() - start);
    if (status != ZORVEL_OK) return status;
    plan = std::move(made);
    return ZORVEL_OK;
}

DistributedPlan::~DistributedPlan() {
    release();
    if (comm_ != MPI_COMM_NULL) MPI_Comm_free(&comm_);
}

// Sized by the padding rule; an exact embedding whose spectrum has negative
// mass then grows as the one-process plan's does (its node count in 64 bits),
// within the same node budget.
zorvel_status DistributedPlan::prepare(const CovarianceModel &model, const grid_mod &grid, Padding padding,
                                       double tolerance, double max_nodes) {
    grid_ = grid;
    padding_ = padding;
    const vario_mod record = model.record();
    int n[3] = {0, 0, 0};
    zorvel_status status = agree(comm_, size_extended_axes(model, grid, padding, tolerance, n));
    if (status != ZORVEL_OK) return status;
    // The one-process default budget without its cap by one process's memory:
    // each rank's memory is checked for its own slab as the plan is built.
    const double cells = static_cast<double>(grid.NX) * grid.NY * grid.NZ;
    const double budget = max_nodes > 0.0 ? max_nodes : std::max(kLeastBudget, kBudgetPerCell * cells);
    if (padding == Padding::exact && nodes_of(n) > budget) return refuse_over_budget(n, budget);
    if ((status = build(record, n)) != ZORVEL_OK || padding != Padding::exact) return status;
    status = grow_embedding(
        grid, tolerance, n, [&](const int *dims) { return nodes_of(dims) <= budget; },
        [&](const int dims[3]) {
            release();
            return build(record, dims);
        },
        [this] { return negative_mass_; });
    return status == ZORVEL_OK ? judge_negative_mass(model, tolerance) : status;
}

// The one-process plan's bound of how far the negative mass mu, set to zero,
// moves the covariance: mu C(0) / (1 - 2 mu) at any lag. Beyond the
// tolerance, the one-process plan turns to another embedding or rescales;
// the distributed plan has neither and refuses, the same on every rank.
zorvel_status DistributedPlan::judge_negative_mass(const CovarianceModel &model, double tolerance) const {
    const double mass = negative_mass_, variance = model.sill();
    const double bound = mass > 0.0 ? mass * variance / (1.0 - 2.0 * mass) : 0.0;
    if (!(bound > tolerance * variance)) return ZORVEL_OK;
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "keeps a negative mass of %.3g, which may move the covariance by up to "
                  "%.3g (%.3g %% of the variance %.3g) at any lag", mass, bound, 100.0 * bound / variance, variance);
    return fail(ZORVEL_ERR_INPUT, "exact padding: the distributed plan embeds the covariance periodically only, and "
                                  "its periodic embedding on " + describe_grid(slab_.n) + " " + numbers +
                                  kOtherEmbeddings);
}

zorvel_status DistributedPlan::refuse_over_budget(const int n[3], double budget) const {
    char nodes[64];
    std::snprintf(nodes, sizeof nodes, "%.0f", budget);
    return fail(ZORVEL_ERR_SIZE, "exact padding: the periodic embedding needs " + describe_grid(n) +
                                     ", above the budget of " + nodes + " nodes (max_nodes), and the distributed "
                                     "plan embeds the covariance periodically only" + kOtherEmbeddings);
}

// Each step ends with every rank agreeing on its outcome, so that all ranks
// take the same road into the next collective call.
zorvel_status DistributedPlan::build(const vario_mod &record, const int n[3]) {
    zorvel_status status = agree(comm_, measure_slab(n, comm_, slab_));
    if (status != ZORVEL_OK) return status;
    order_ = NoiseOrder{grid_.NX, grid_.NY, grid_.NZ, n[0], n[1], n[2], padding_ == Padding::exact};
    first_plane_ = static_cast<int>(std::min<std::ptrdiff_t>(slab_.z0, grid_.NZ));
    plane_count_ = static_cast<int>(std::min<std::ptrdiff_t>(slab_.z0 + slab_.nz, grid_.NZ)) - first_plane_;

    const std::size_t complex_values = static_cast<std::size_t>(std::max<std::ptrdiff_t>(slab_.complex_count, 1));
    if ((status = check_rank_memory(comm_, bytes_needed(record))) != ZORVEL_OK) return status;
    work_ = reinterpret_cast<double *>(fftw_alloc_complex(complex_values));
    status = work_ ? ZORVEL_OK
                   : fail(ZORVEL_ERR_MEMORY, "not enough memory for this rank's slab of the extended grid (" +
                                                 megabytes(complex_values * sizeof(fftw_complex)) + ")");
    if ((status = agree(comm_, status)) != ZORVEL_OK) return status;

    // Planning is collective; FFTW_ESTIMATE leaves the array's values alone.
    forward_.reset(under_planner_lock(
        [&] { return fftw_mpi_plan_dft_r2c_3d(n[2], n[1], n[0], work_, as_complex(work_), comm_, kForwardFlags); }));
    inverse_.reset(under_planner_lock(
        [&] { return fftw_mpi_plan_dft_c2r_3d(n[2], n[1], n[0], as_complex(work_), work_, comm_, kInverseFlags); }));
    status = forward_ && inverse_ ? ZORVEL_OK : fail(ZORVEL_ERR_MEMORY, "the distributed transforms could not be planned");
    if ((status = agree(comm_, status)) != ZORVEL_OK) return status;

    if (even_spectrum_applies(record, n)) return build_even_spectrum(record);
    // The covariance grid of this rank's planes, and its transform.
    fill_covariance_slab(work_, slab_.real_layout(), slab_.z0, slab_.n, record, grid_, threads_);
    fftw_mpi_execute_dft_r2c(forward_.get(), work_, as_complex(work_));
    negative_mass_ = padding_ == Padding::exact ? spectrum_negative_mass(comm_, slab_, work_) : 0.0;
    return agree(comm_, table_.build(slab_, work_, padding_, covariance_grid_even_along_z(record, slab_.n)));
}

// A covariance even along each axis: its spectrum from one eighth of its grid,
// straight into the filter table's folded layout, the work array lending its
// room on the way.
zorvel_status DistributedPlan::build_even_spectrum(const vario_mod &record) {
    zorvel_status status = agree(comm_, table_.allocate(slab_, true));
    if (status != ZORVEL_OK) return status;
    status = even_slab_spectrum(comm_, slab_, record, grid_, threads_, work_, work_doubles(), table_.values());
    if (status != ZORVEL_OK) return status;
    if (padding_ == Padding::exact) {
        const double *spectrum = table_.values();
        const std::size_t planes = static_cast<std::size_t>(slab_.n[2]) / 2 + 1, half = slab_.half();
        negative_mass_ = spectrum_negative_mass_of(comm_, slab_, [&](std::size_t u, std::size_t row, std::size_t c) {
            return spectrum[(row * planes + fold(c, slab_.n[2])) * half + u];
        });
    } else {
        negative_mass_ = 0.0;
    }
    table_.take_factors(padding_, static_cast<double>(slab_.nodes()));
    // The work array's pages made resident now (the spectrum's scratch left
    // most untouched), as a filled covariance grid would make them: a
    // shortage shows while planning, and each draw's time is the draw's own.
    std::memset(work_, 0, work_doubles() * sizeof(double));
    return ZORVEL_OK;
}

// The work array, the filter table and any scratch beyond the work array
// that the spectrum takes on the way.
std::uint64_t DistributedPlan::bytes_needed(const vario_mod &record) const {
    const std::uint64_t work = 2 * static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(slab_.complex_count, 1));
    const bool folded = covariance_grid_even_along_z(record, slab_.n);
    const std::uint64_t planes = folded ? static_cast<std::uint64_t>(slab_.n[2]) / 2 + 1 : slab_.n[2];
    const std::uint64_t table = static_cast<std::uint64_t>(slab_.ny) * planes * slab_.half();
    std::uint64_t scratch = 0;
    if (even_spectrum_applies(record, slab_.n)) {
        const std::uint64_t wanted = even_spectrum_scratch_doubles(slab_, rank_of(comm_), size_of(comm_));
        scratch = wanted > work ? wanted : 0;
    }
    return (work + table + scratch) * sizeof(double);
}

void DistributedPlan::release() {
    forward_.reset();
    inverse_.reset();
    fftw_free(work_);
    work_ = nullptr;
    table_ = FilterTable();
}

void DistributedPlan::clear_slab() {
    const PaddedLayout layout = slab_.real_layout();
    std::memset(work_, 0, layout.doubles() * sizeof(double));
}

void DistributedPlan::filter() {
    const std::size_t half = slab_.half(), n2 = static_cast<std::size_t>(slab_.n[2]);
    parallel_for(static_cast<std::size_t>(slab_.ny), threads_, [&](std::size_t row) {
        const std::size_t b = static_cast<std::size_t>(slab_.y0) + row;
        for (std::size_t c = 0; c < n2; ++c) {
            double *values = work_ + 2 * slab_.spectrum_index(0, b, c);
            for (std::size_t u = 0; u < half; ++u) {
                const double f = table_.at(u, row, c);
                values[2 * u] *= f;
                values[2 * u + 1] *= f;
            }
        }
    });
}

zorvel_status DistributedPlan::draw(GaussianStream &stream) {
    double start = MPI_Wtime();
    if (!order_.whole_grid) clear_slab();
    GaussianStream after = stream;
    const bool drew_last = place_slab_noise(order_, slab_.z0, slab_.real_layout(), stream, threads_, work_, after);
    // The rank that drew the field's last deviate hands the stream past them to all.
    int mine = drew_last ? rank_of(comm_) : -1, holder = -1;
    zorvel_status status = reduce_idly(comm_, &mine, &holder, 1, MPI_INT, MPI_MAX);
    if (status == ZORVEL_OK) status = share_stream(comm_, holder, after);
    add_seconds(kNoiseStage, MPI_Wtime() - start);
    if (status == ZORVEL_OK) status = convolve_slab();
    if (status == ZORVEL_OK) stream = after;
    return status;
}

zorvel_status DistributedPlan::draw(CounterStream &stream) {
    const double start = MPI_Wtime();
    if (!order_.whole_grid) clear_slab();
    place_slab_noise(order_, slab_.z0, slab_.real_layout(), stream, threads_, work_);
    add_seconds(kNoiseStage, MPI_Wtime() - start);
    const zorvel_status status = convolve_slab();
    if (status == ZORVEL_OK) stream.next_realisation();
    return status;
}

// FFTW-MPI's transforms exchange the slabs with MPI's blocking calls, which
// poll at full speed: the ranks meet idly before each, so that only a rank
// stopped inside a transform leaves the others polling.
zorvel_status DistributedPlan::convolve_slab() {
    const double start = MPI_Wtime();
    zorvel_status status = meet(comm_);
    if (status != ZORVEL_OK) return status;
    fftw_mpi_execute_dft_r2c(forward_.get(), work_, as_complex(work_));
    filter();
    if ((status = meet(comm_)) != ZORVEL_OK) return status;
    fftw_mpi_execute_dft_c2r(inverse_.get(), as_complex(work_), work_);
    add_seconds(kTransformStage, MPI_Wtime() - start);
    return ZORVEL_OK;
}

// The padding is the same on every rank, so is the refusal.
zorvel_status DistributedPlan::check_spectral() const {
    if (padding_ == Padding::exact) return ZORVEL_OK;
    return fail(ZORVEL_ERR_INPUT, "the spectral stream draws noise on every node of the extended grid, which "
                                  "compact padding leaves empty: draw compact fields from the counter or "
                                  "documented stream");
}

// The one-process plan's key: the same seed, realisation and extended domain
// give the same modes.
SpectralKey DistributedPlan::spectral_key(const SpectralStream &stream) const {
    const double dx[3] = {grid_.DX, grid_.DY, grid_.DZ};
    return zorvel::spectral_key(stream.seed(), stream.realisation(), spectral_domain(slab_.n, dx));
}

// The factor of each mode is the one-process plan's, sqrt(ntot) times the
// filter factor, applied as it applies it.
zorvel_status DistributedPlan::draw(SpectralStream &stream) {
    const zorvel_status allowed = check_spectral();
    if (allowed != ZORVEL_OK) return allowed;
    double start = MPI_Wtime();
    const double root_ntot = std::sqrt(static_cast<double>(slab_.nodes()));
    fill_mode_slab(slab_, spectral_key(stream), threads_, work_, [&](std::size_t u, std::size_t row, std::size_t c) {
        return table_.at(u, row, c) * root_ntot;
    });
    add_seconds(kNoiseStage, MPI_Wtime() - start);
    start = MPI_Wtime();
    // The ranks meet idly before the transform's exchange, as convolve_slab's do.
    if (const zorvel_status status = meet(comm_); status != ZORVEL_OK) return status;
    fftw_mpi_execute_dft_c2r(inverse_.get(), as_complex(work_), work_);
    add_seconds(kTransformStage, MPI_Wtime() - start);
    stream.next_realisation();
    return ZORVEL_OK;
}

// The plan's inverse transform run on another array of the work array's size
// and alignment (FFTW's allocation), as FFTW's new-array execution allows.
zorvel_status DistributedPlan::spectral_noise(const SpectralStream &stream, double *slab) {
    const zorvel_status allowed = check_spectral();
    if (allowed != ZORVEL_OK) return allowed;
    const double scale = 1.0 / std::sqrt(static_cast<double>(slab_.nodes()));
    fill_mode_slab(slab_, spectral_key(stream), threads_, slab,
                       [scale](std::size_t, std::size_t, std::size_t) { return scale; });
    if (const zorvel_status status = meet(comm_); status != ZORVEL_OK) return status;
    fftw_mpi_execute_dft_c2r(inverse_.get(), as_complex(slab), slab);
    return ZORVEL_OK;
}

}  // namespace zorvel::mpi
