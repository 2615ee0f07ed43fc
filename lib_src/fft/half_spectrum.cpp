#include "fft/half_spectrum.h"

#ifdef ZORVEL_HAVE_FFTW

#include <fftw3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "util/parallel.h"

namespace zorvel {

namespace {

// FFTW's planner is not re-entrant; executing plans is.
std::mutex planner_mutex;

// Chunk sizes are fixed (never derived from the thread count), so every line
// is transformed by the same plan whatever the number of threads.
constexpr std::size_t kChunkBytes = 1 << 20;

struct PlanDeleter {
    void operator()(fftw_plan_s *plan) const {
        std::lock_guard<std::mutex> lock(planner_mutex);
        fftw_destroy_plan(plan);
    }
};
using Plan = std::unique_ptr<fftw_plan_s, PlanDeleter>;

fftw_complex *as_complex(double *p) { return reinterpret_cast<fftw_complex *>(p); }

// One pass of 1-D transforms along one axis, cut into chunks of `chunk` units.
// unit_offset(u) is the offset, in doubles, of unit u; make(count, data)
// plans `count` units starting at data; run(plan, data) executes on data.
template <typename Make, typename Run>
bool run_pass(double *data, std::size_t units, std::size_t chunk, std::size_t unit_doubles,
              int threads, Make make, Run run) {
    if (units == 0) return true;
    chunk = std::max<std::size_t>(1, std::min(chunk, units));
    const std::size_t chunks = (units + chunk - 1) / chunk;
    const std::size_t tail = units - (chunks - 1) * chunk;
    Plan full, last;
    {
        std::lock_guard<std::mutex> lock(planner_mutex);
        full.reset(make(chunk, data));
        if (tail != chunk) last.reset(make(tail, data + (chunks - 1) * chunk * unit_doubles));
    }
    if (!full || (tail != chunk && !last)) return false;
    // Every chunk start must share the alignment the plan was made for.
    const int alignment = fftw_alignment_of(data);
    for (std::size_t k = 0; k < chunks; ++k)
        if (fftw_alignment_of(data + k * chunk * unit_doubles) != alignment) return false;
    parallel_for(chunks, threads, [&](std::size_t k) {
        double *start = data + k * chunk * unit_doubles;
        run(k + 1 == chunks && last ? last.get() : full.get(), start);
    });
    return true;
}

// Whole multiples of four units keep every chunk start on the alignment of the
// first one, whatever the vector width the plans were made for.
std::size_t units_per_chunk(std::size_t unit_bytes) {
    const std::size_t units = kChunkBytes / std::max<std::size_t>(1, unit_bytes);
    return units >= 4 ? units / 4 * 4 : 4;
}

// Complex transforms along y (sign -1 forward, +1 inverse), plane by plane.
bool pass_y(double *data, const PaddedLayout &L, int sign, int threads) {
    if (L.n1 == 1) return true;
    const std::ptrdiff_t h = static_cast<std::ptrdiff_t>(L.half());
    const std::size_t plane = L.half() * L.n1;  // complex values per z-plane
    auto make = [&](std::size_t count, double *at) {
        fftw_iodim64 dim{L.n1, h, h};
        fftw_iodim64 loops[2] = {{static_cast<std::ptrdiff_t>(count), static_cast<std::ptrdiff_t>(plane),
                                  static_cast<std::ptrdiff_t>(plane)},
                                 {h, 1, 1}};
        return fftw_plan_guru64_dft(1, &dim, 2, loops, as_complex(at), as_complex(at), sign,
                                    FFTW_ESTIMATE);
    };
    auto run = [](fftw_plan plan, double *at) { fftw_execute_dft(plan, as_complex(at), as_complex(at)); };
    return run_pass(data, L.n2, units_per_chunk(plane * 16), 2 * plane, threads, make, run);
}

// Complex transforms along z, over blocks of the contiguous (x, y) vector.
bool pass_z(double *data, const PaddedLayout &L, int sign, int threads) {
    if (L.n2 == 1) return true;
    const std::size_t vector = L.half() * L.n1;  // complex values per z-plane
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(vector);
    auto make = [&](std::size_t count, double *at) {
        fftw_iodim64 dim{L.n2, stride, stride};
        fftw_iodim64 loop{static_cast<std::ptrdiff_t>(count), 1, 1};
        return fftw_plan_guru64_dft(1, &dim, 1, &loop, as_complex(at), as_complex(at), sign,
                                    FFTW_ESTIMATE);
    };
    auto run = [](fftw_plan plan, double *at) { fftw_execute_dft(plan, as_complex(at), as_complex(at)); };
    return run_pass(data, vector, units_per_chunk(16 * static_cast<std::size_t>(L.n2)), 2, threads,
                    make, run);
}

}  // namespace

double *allocate_padded(const PaddedLayout &layout) {
    return static_cast<double *>(fftw_malloc(layout.doubles() * sizeof(double)));
}

void release_padded(double *data) { fftw_free(data); }

bool forward_half_spectrum(double *data, const PaddedLayout &L, int threads) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(L.row_stride());
    const std::ptrdiff_t h = static_cast<std::ptrdiff_t>(L.half());
    auto make = [&](std::size_t count, double *at) {
        fftw_iodim64 dim{L.n0, 1, 1};
        fftw_iodim64 loop{static_cast<std::ptrdiff_t>(count), stride, h};
        return fftw_plan_guru64_dft_r2c(1, &dim, 1, &loop, at, as_complex(at), FFTW_ESTIMATE);
    };
    auto run = [](fftw_plan plan, double *at) { fftw_execute_dft_r2c(plan, at, as_complex(at)); };
    return run_pass(data, L.rows(), units_per_chunk(L.row_stride() * 8), L.row_stride(), threads,
                    make, run) &&
           pass_y(data, L, FFTW_FORWARD, threads) && pass_z(data, L, FFTW_FORWARD, threads);
}

bool inverse_half_spectrum(double *data, const PaddedLayout &L, int threads) {
    if (!pass_z(data, L, FFTW_BACKWARD, threads) || !pass_y(data, L, FFTW_BACKWARD, threads))
        return false;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(L.row_stride());
    const std::ptrdiff_t h = static_cast<std::ptrdiff_t>(L.half());
    auto make = [&](std::size_t count, double *at) {
        fftw_iodim64 dim{L.n0, 1, 1};
        fftw_iodim64 loop{static_cast<std::ptrdiff_t>(count), h, stride};
        return fftw_plan_guru64_dft_c2r(1, &dim, 1, &loop, as_complex(at), at, FFTW_ESTIMATE);
    };
    auto run = [](fftw_plan plan, double *at) { fftw_execute_dft_c2r(plan, as_complex(at), at); };
    return run_pass(data, L.rows(), units_per_chunk(L.row_stride() * 8), L.row_stride(), threads,
                    make, run);
}

bool even_grid_spectrum(double *half_grid, const int n[3]) {
    // Row-major dimensions for FFTW: z, y, x; flat axes drop out.
    int sizes[3];
    fftw_r2r_kind kinds[3];
    int rank = 0;
    for (int axis = 2; axis >= 0; --axis) {
        if (n[axis] == 1) continue;
        sizes[rank] = n[axis] / 2 + 1;
        kinds[rank] = FFTW_REDFT00;
        ++rank;
    }
    if (rank == 0) return true;  // a single node: its own spectrum
    Plan plan;
    {
        std::lock_guard<std::mutex> lock(planner_mutex);
        plan.reset(fftw_plan_r2r(rank, sizes, half_grid, half_grid, kinds, FFTW_ESTIMATE));
    }
    if (!plan) return false;
    fftw_execute(plan.get());
    return true;
}

}  // namespace zorvel

#else  // built without FFTW: the fast path is never selected

namespace zorvel {
double *allocate_padded(const PaddedLayout &) { return nullptr; }
void release_padded(double *) {}
bool forward_half_spectrum(double *, const PaddedLayout &, int) { return false; }
bool inverse_half_spectrum(double *, const PaddedLayout &, int) { return false; }
bool even_grid_spectrum(double *, const int[3]) { return false; }
}  // namespace zorvel

#endif
