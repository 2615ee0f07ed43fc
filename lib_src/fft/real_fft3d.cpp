#include "fft/real_fft3d.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#ifdef ZORVEL_HAVE_FFTW

#include <algorithm>
#include <bit>

#include "fft/fftw_planner.h"
#include "base/parallel.h"

namespace zorvel {

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::size_t kAlignment = 64;

using Plan = FftwPlan;

fftw_complex *as_complex(double *p) { return reinterpret_cast<fftw_complex *>(p); }
std::ptrdiff_t signed_size(std::size_t n) { return static_cast<std::ptrdiff_t>(n); }

// Whole multiples of four units keep every chunk start on the alignment of the
// first one (units are at least 16 bytes).
std::size_t units_per_chunk(std::size_t unit_bytes) {
    const std::size_t units = chunk_size(kChunkBytes) / std::max<std::size_t>(1, unit_bytes);
    return units >= 4 ? units / 4 * 4 : 4;
}

enum class Kind { real_to_half, half_to_real, complex_forward, complex_inverse, even_cosine };

// One 1-D transform of length `length` (strides in units of the data kind),
// repeated over an inner loop, for every unit of an outer loop.
struct Lines {
    Kind kind;
    int length;
    std::ptrdiff_t in_stride, out_stride;  // along the line
    fftw_iodim64 inner;                    // the lines of one unit
    std::size_t unit_doubles;              // distance of units, in doubles
};

fftw_plan make_plan(const Lines &lines, std::size_t units, double *at, unsigned effort_flags) {
    fftw_iodim64 dim{lines.length, lines.in_stride, lines.out_stride};
    fftw_iodim64 loops[2] = {{signed_size(units), 0, 0}, lines.inner};
    switch (lines.kind) {
        case Kind::real_to_half:
            loops[0].is = signed_size(lines.unit_doubles);
            loops[0].os = signed_size(lines.unit_doubles / 2);
            return fftw_plan_guru64_dft_r2c(1, &dim, 2, loops, at, as_complex(at), effort_flags);
        case Kind::half_to_real:
            loops[0].is = signed_size(lines.unit_doubles / 2);
            loops[0].os = signed_size(lines.unit_doubles);
            return fftw_plan_guru64_dft_c2r(1, &dim, 2, loops, as_complex(at), at, effort_flags);
        case Kind::even_cosine: {
            // The half grid comes from the plain allocator: the plan must not
            // depend on its alignment. Planned after the grid is written: estimate.
            loops[0].is = loops[0].os = signed_size(lines.unit_doubles);
            const fftw_r2r_kind kind = FFTW_REDFT00;
            return fftw_plan_guru64_r2r(1, &dim, 2, loops, at, at, &kind,
                                        FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_NO_SIMD);
        }
        case Kind::complex_forward:
        case Kind::complex_inverse:
            loops[0].is = loops[0].os = signed_size(lines.unit_doubles / 2);
            return fftw_plan_guru64_dft(1, &dim, 2, loops, as_complex(at), as_complex(at),
                                        lines.kind == Kind::complex_forward ? FFTW_FORWARD
                                                                            : FFTW_BACKWARD,
                                        effort_flags);
    }
    return nullptr;
}

void execute(fftw_plan plan, Kind kind, double *at) {
    switch (kind) {
        case Kind::real_to_half: fftw_execute_dft_r2c(plan, at, as_complex(at)); break;
        case Kind::half_to_real: fftw_execute_dft_c2r(plan, as_complex(at), at); break;
        case Kind::even_cosine: fftw_execute_r2r(plan, at, at); break;
        default: fftw_execute_dft(plan, as_complex(at), as_complex(at)); break;
    }
}

}  // namespace

// A pass over `units` units of the grid, in chunks of a fixed number of units.
struct HalfSpectrumTransform::Pass {
    Lines lines;
    double *data;
    std::size_t units, chunk, chunks;
    Plan full, last;

    Pass(const Lines &l, double *d, std::size_t u, FftEffort effort) : lines(l), data(d), units(u) {
        chunk = std::min(units_per_chunk(span_doubles() * sizeof(double)), units);
        chunks = (units + chunk - 1) / chunk;
        const std::size_t tail = units - (chunks - 1) * chunk;
        plan_with_effort(effort, [&](unsigned flags) {
            full.reset(make_plan(lines, chunk, data, flags));
            if (tail != chunk) last.reset(make_plan(lines, tail, start_of(chunks - 1), flags));
        });
    }
    bool planned() const {
        if (!full || (chunks > 1 && units % chunk != 0 && !last)) return false;
        for (std::size_t k = 0; k < chunks; ++k)
            if (fftw_alignment_of(start_of(k)) != fftw_alignment_of(data)) return false;
        return true;
    }
    double *start_of(std::size_t k) const { return data + k * chunk * lines.unit_doubles; }
    // The doubles one unit's lines run over: its own block, or for lines across
    // the units' blocks (along z) the whole line.
    std::size_t span_doubles() const {
        const bool complex = lines.kind == Kind::complex_forward || lines.kind == Kind::complex_inverse;
        return std::max(lines.unit_doubles, static_cast<std::size_t>(lines.length) * (complex ? 2 : 1));
    }
    void run_chunk(std::size_t k) const {
        const bool tail = k + 1 == chunks && last;
        execute(tail ? last.get() : full.get(), lines.kind, start_of(k));
    }
    void run(int threads) {
        parallel_for(chunks, threads, [&](std::size_t k) { run_chunk(k); });
    }
    // The units of chunk k.
    std::size_t first_unit(std::size_t k) const { return k * chunk; }
    std::size_t end_unit(std::size_t k) const { return std::min(units, (k + 1) * chunk); }
};

namespace {
using Pass = HalfSpectrumTransform::Pass;

// Passes over the same units in the same chunks (the transforms along x and y
// of a set of planes) run chunk by chunk, with before(z0, z1) and
// after(z0, z1) on the chunk's planes.
void run_plane_passes(const std::vector<Pass *> &passes, int threads, const HalfSpectrumTransform::Planes &before,
                      const HalfSpectrumTransform::Planes &after) {
    const Pass &lead = *passes.front();
    const bool shared = std::all_of(passes.begin(), passes.end(), [&](const Pass *p) {
        return p->chunk == lead.chunk && p->units == lead.units;
    });
    if (!shared) {
        if (before) parallel_for(lead.chunks, threads, [&](std::size_t k) { before(lead.first_unit(k), lead.end_unit(k)); });
        for (Pass *p : passes) p->run(threads);
        if (after) parallel_for(lead.chunks, threads, [&](std::size_t k) { after(lead.first_unit(k), lead.end_unit(k)); });
        return;
    }
    parallel_for(lead.chunks, threads, [&](std::size_t k) {
        if (before) before(lead.first_unit(k), lead.end_unit(k));
        for (const Pass *p : passes) p->run_chunk(k);
        if (after) after(lead.first_unit(k), lead.end_unit(k));
    });
}
}  // namespace

HalfSpectrumTransform::HalfSpectrumTransform(double *data, const PaddedLayout &L, int in_rows_y,
                                             int in_rows_z, int out_rows_y, int out_rows_z, FftEffort effort) {
    const std::ptrdiff_t h = signed_size(L.half());
    const std::size_t plane = L.half() * L.n1;  // complex values of one z-plane
    const std::ptrdiff_t stride = signed_size(L.row_stride());
    // Along x, the rows of the corner, plane by plane.
    const Lines x_forward{Kind::real_to_half, L.n0, 1, 1, {in_rows_y, stride, h}, 2 * plane};
    const Lines x_inverse{Kind::half_to_real, L.n0, 1, 1, {out_rows_y, h, stride}, 2 * plane};
    // Along y, plane by plane; along z, over blocks of the contiguous (x, y) values.
    auto y_lines = [&](Kind kind) { return Lines{kind, L.n1, h, h, {h, 1, 1}, 2 * plane}; };
    auto z_lines = [&](Kind kind) {
        return Lines{kind, L.n2, signed_size(plane), signed_size(plane), {1, 0, 0}, 2};
    };
    auto add = [&](std::vector<std::unique_ptr<Pass>> &passes, const Lines &lines, std::size_t units) {
        passes.push_back(std::make_unique<Pass>(lines, data, units, effort));
    };
    add(forward_passes_, x_forward, in_rows_z);
    if (L.n1 > 1) add(forward_passes_, y_lines(Kind::complex_forward), in_rows_z);
    if (L.n2 > 1) add(forward_passes_, z_lines(Kind::complex_forward), plane);
    along_z_ = L.n2 > 1;
    positions_ = plane;
    if (L.n2 > 1) add(inverse_passes_, z_lines(Kind::complex_inverse), plane);
    if (L.n1 > 1) add(inverse_passes_, y_lines(Kind::complex_inverse), out_rows_z);
    add(inverse_passes_, x_inverse, out_rows_z);
    ready_ = std::all_of(forward_passes_.begin(), forward_passes_.end(), [](auto &p) { return p->planned(); }) &&
             std::all_of(inverse_passes_.begin(), inverse_passes_.end(), [](auto &p) { return p->planned(); });
}

HalfSpectrumTransform::~HalfSpectrumTransform() = default;

void HalfSpectrumTransform::forward(int threads) {
    for (auto &pass : forward_passes_) pass->run(threads);
}

void HalfSpectrumTransform::inverse(int threads) {
    for (auto &pass : inverse_passes_) pass->run(threads);
}

void HalfSpectrumTransform::round_trip(int threads, const Planes &place, const Positions &scale, const Planes &take) {
    // forward_passes_: x, then y and z where the grid has them; inverse_passes_: z, y, x.
    const bool along_z = along_z_;
    std::vector<Pass *> planes_forward, planes_inverse;
    for (std::size_t i = 0; i + (along_z ? 1 : 0) < forward_passes_.size(); ++i)
        planes_forward.push_back(forward_passes_[i].get());
    for (std::size_t i = along_z ? 1 : 0; i < inverse_passes_.size(); ++i)
        planes_inverse.push_back(inverse_passes_[i].get());
    run_plane_passes(planes_forward, threads, place, nullptr);
    if (along_z) {
        const Pass &forward_z = *forward_passes_.back(), &inverse_z = *inverse_passes_.front();
        if (forward_z.chunk == inverse_z.chunk) {
            parallel_for(forward_z.chunks, threads, [&](std::size_t k) {
                forward_z.run_chunk(k);
                scale(forward_z.first_unit(k), forward_z.end_unit(k));
                inverse_z.run_chunk(k);
            });
        } else {
            forward_passes_.back()->run(threads);
            parallel_for(forward_z.chunks, threads,
                         [&](std::size_t k) { scale(forward_z.first_unit(k), forward_z.end_unit(k)); });
            inverse_passes_.front()->run(threads);
        }
    } else {
        const std::size_t piece = chunk_size(std::size_t{1} << 14);
        parallel_for((positions_ + piece - 1) / piece, threads,
                     [&](std::size_t k) { scale(k * piece, std::min(positions_, (k + 1) * piece)); });
    }
    run_plane_passes(planes_inverse, threads, nullptr, take);
}

void HalfSpectrumTransform::inverse_filled(int threads, const Positions &fill, const Planes &take) {
    std::vector<Pass *> planes_inverse;
    for (std::size_t i = along_z_ ? 1 : 0; i < inverse_passes_.size(); ++i) planes_inverse.push_back(inverse_passes_[i].get());
    if (along_z_) {
        const Pass &inverse_z = *inverse_passes_.front();
        parallel_for(inverse_z.chunks, threads, [&](std::size_t k) {
            fill(inverse_z.first_unit(k), inverse_z.end_unit(k));
            inverse_z.run_chunk(k);
        });
    } else {
        const std::size_t piece = chunk_size(std::size_t{1} << 14);
        parallel_for((positions_ + piece - 1) / piece, threads,
                     [&](std::size_t k) { fill(k * piece, std::min(positions_, (k + 1) * piece)); });
    }
    run_plane_passes(planes_inverse, threads, nullptr, take);
}

void HalfSpectrumTransform::rebase(double *data) {
    for (auto *passes : {&forward_passes_, &inverse_passes_})
        for (auto &pass : *passes) pass->data = data;
}

namespace {

// A plan of one unit (rows along x, or a plane along y) executed at any
// position of the grid with the alignment of the one it was planned at.
struct UnitPlan {
    Kind kind;
    Plan plan;
    void run(double *at) const { execute(plan.get(), kind, at); }
};

UnitPlan plan_unit(const Lines &lines, double *at) {
    UnitPlan unit{lines.kind, nullptr};
    under_planner_lock([&] { unit.plan.reset(make_plan(lines, 1, at, FFTW_ESTIMATE)); });
    return unit;
}

// Runs of consecutive rows are transformed in pieces of 2^j rows, so that the
// pieces of a run, and their plans, follow from the rows alone.
constexpr std::size_t kRunPlans = 7;  // pieces of up to 64 rows

}  // namespace

struct SparseRoundTrip::Plans {
    PaddedLayout layout;
    double *data;
    std::vector<UnitPlan> x_forward, x_inverse;  // piece j: 2^j rows
    UnitPlan y_forward, y_inverse;               // one plane
    std::unique_ptr<Pass> z_forward, z_inverse;  // every column
    std::vector<std::unique_ptr<Pass>> corner_inverse;  // along y, then x, over the corner's planes
    std::size_t positions;                       // complex values of one plane

    // Along x, every run of consecutive rows b of plane c in rows[0 .. count).
    void along_x(const std::vector<UnitPlan> &pieces, std::size_t c, const int *rows, std::size_t count) const {
        std::size_t i = 0;
        while (i < count) {
            std::size_t run = 1;
            while (i + run < count && rows[i + run] == rows[i] + static_cast<int>(run)) ++run;
            std::size_t b = static_cast<std::size_t>(rows[i]);
            for (std::size_t left = run; left > 0;) {
                std::size_t j = std::min(pieces.size() - 1, static_cast<std::size_t>(std::bit_width(left) - 1));
                pieces[j].run(data + layout.row(b, c));
                b += std::size_t{1} << j;
                left -= std::size_t{1} << j;
            }
            i += run;
        }
    }
};

SparseRoundTrip::SparseRoundTrip(double *data, const PaddedLayout &L, int out_rows_y, int out_rows_z)
    : plans_(std::make_unique<Plans>()) {
    Plans &p = *plans_;
    p.layout = L;
    p.data = data;
    const std::ptrdiff_t h = signed_size(L.half()), stride = signed_size(L.row_stride());
    const std::size_t plane = L.half() * L.n1;
    p.positions = plane;
    const std::size_t most_rows = std::min<std::size_t>(kRunPlans, std::bit_width(static_cast<std::size_t>(L.n1)));
    for (std::size_t j = 0; j < most_rows; ++j) {
        const std::ptrdiff_t rows = signed_size(std::size_t{1} << j);
        p.x_forward.push_back(plan_unit(Lines{Kind::real_to_half, L.n0, 1, 1, {rows, stride, h}, 2 * plane}, data));
        p.x_inverse.push_back(plan_unit(Lines{Kind::half_to_real, L.n0, 1, 1, {rows, h, stride}, 2 * plane}, data));
    }
    const auto y_lines = [&](Kind kind) { return Lines{kind, L.n1, h, h, {h, 1, 1}, 2 * plane}; };
    const auto z_lines = [&](Kind kind) {
        return Lines{kind, L.n2, signed_size(plane), signed_size(plane), {1, 0, 0}, 2};
    };
    if (L.n1 > 1) {
        p.y_forward = plan_unit(y_lines(Kind::complex_forward), data);
        p.y_inverse = plan_unit(y_lines(Kind::complex_inverse), data);
        p.corner_inverse.push_back(std::make_unique<Pass>(y_lines(Kind::complex_inverse), data, out_rows_z,
                                                          FftEffort::estimate));
    }
    p.corner_inverse.push_back(std::make_unique<Pass>(
        Lines{Kind::half_to_real, L.n0, 1, 1, {out_rows_y, h, stride}, 2 * plane}, data, out_rows_z,
        FftEffort::estimate));
    if (L.n2 > 1) {
        p.z_forward = std::make_unique<Pass>(z_lines(Kind::complex_forward), data, plane, FftEffort::estimate);
        p.z_inverse = std::make_unique<Pass>(z_lines(Kind::complex_inverse), data, plane, FftEffort::estimate);
    }
    // Every row and plane starts a whole number of complex values into the
    // grid, so each has the alignment the unit plans were made at.
    ready_ = std::all_of(p.x_forward.begin(), p.x_forward.end(), [](const UnitPlan &u) { return u.plan != nullptr; }) &&
             std::all_of(p.x_inverse.begin(), p.x_inverse.end(), [](const UnitPlan &u) { return u.plan != nullptr; }) &&
             (L.n1 == 1 || (p.y_forward.plan && p.y_inverse.plan)) &&
             std::all_of(p.corner_inverse.begin(), p.corner_inverse.end(), [](auto &pass) { return pass->planned(); }) &&
             (L.n2 == 1 || (p.z_forward->planned() && p.z_inverse->planned() &&
                            p.z_forward->chunk == p.z_inverse->chunk));
}

SparseRoundTrip::~SparseRoundTrip() = default;

void SparseRoundTrip::round_trip(int threads, const GridRows &rows, const Planes &place, const Positions &scale,
                                 bool every_row) {
    const Plans &p = *plans_;
    const PaddedLayout &L = p.layout;
    const std::size_t plane_doubles = L.n1 * L.row_stride();
    std::vector<char> holds_rows(L.n2, 0);
    for (std::size_t k = 0; k < rows.planes(); ++k) holds_rows[rows.plane(k)] = 1;

    parallel_for(rows.planes(), threads, [&](std::size_t k) {
        const std::size_t c = static_cast<std::size_t>(rows.plane(k));
        double *plane = p.data + L.row(0, c);
        std::fill(plane, plane + plane_doubles, 0.0);
        place(c, c + 1);
        p.along_x(p.x_forward, c, rows.b_of(k), rows.rows_in(k));
        if (L.n1 > 1) p.y_forward.run(plane);
    });
    // The planes without rows are zero in the spectrum too: cleared here,
    // block by block, right before the transform along z reads them.
    const auto clear_empty_planes = [&](std::size_t p0, std::size_t p1) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(L.n2); ++c)
            if (!holds_rows[c]) std::fill(p.data + 2 * (c * p.positions + p0), p.data + 2 * (c * p.positions + p1), 0.0);
    };
    if (L.n2 > 1) {
        const Pass &forward_z = *p.z_forward, &inverse_z = *p.z_inverse;
        parallel_for(forward_z.chunks, threads, [&](std::size_t k) {
            const std::size_t p0 = forward_z.first_unit(k), p1 = forward_z.end_unit(k);
            clear_empty_planes(p0, p1);
            forward_z.run_chunk(k);
            scale(p0, p1);
            inverse_z.run_chunk(k);
        });
    } else {
        const std::size_t piece = chunk_size(std::size_t{1} << 14);
        parallel_for((p.positions + piece - 1) / piece, threads, [&](std::size_t k) {
            const std::size_t p0 = k * piece, p1 = std::min(p.positions, (k + 1) * piece);
            clear_empty_planes(p0, p1);
            scale(p0, p1);
        });
    }
    if (every_row) {
        std::vector<Pass *> passes;
        for (auto &pass : p.corner_inverse) passes.push_back(pass.get());
        run_plane_passes(passes, threads, nullptr, nullptr);
        return;
    }
    parallel_for(rows.planes(), threads, [&](std::size_t k) {
        const std::size_t c = static_cast<std::size_t>(rows.plane(k));
        if (L.n1 > 1) p.y_inverse.run(p.data + L.row(0, c));
        p.along_x(p.x_inverse, c, rows.b_of(k), rows.rows_in(k));
    });
}

bool even_grid_spectrum(double *half_grid, const int n[3], int threads) {
    // A cosine transform along each axis in turn: along x over the rows of each
    // z-plane, along y over its columns, along z over every (x, y) position.
    const std::size_t m[3] = {static_cast<std::size_t>(n[0] / 2 + 1), static_cast<std::size_t>(n[1] / 2 + 1),
                              static_cast<std::size_t>(n[2] / 2 + 1)};
    const std::size_t plane = m[0] * m[1];
    std::vector<std::unique_ptr<HalfSpectrumTransform::Pass>> passes;
    auto add = [&](int axis, const Lines &lines, std::size_t units) {
        if (n[axis] > 1) passes.push_back(std::make_unique<HalfSpectrumTransform::Pass>(lines, half_grid, units, FftEffort::estimate));
    };
    const std::ptrdiff_t m0 = signed_size(m[0]), m1 = signed_size(m[1]), mp = signed_size(plane);
    add(0, Lines{Kind::even_cosine, static_cast<int>(m[0]), 1, 1, {m1, m0, m0}, plane}, m[2]);
    add(1, Lines{Kind::even_cosine, static_cast<int>(m[1]), m0, m0, {m0, 1, 1}, plane}, m[2]);
    add(2, Lines{Kind::even_cosine, static_cast<int>(m[2]), mp, mp, {1, 0, 0}, 1}, plane);
    for (auto &pass : passes)
        if (!pass->planned()) return false;
    for (auto &pass : passes) pass->run(threads);
    return true;
}

}  // namespace zorvel

#else  // built without FFTW: the fast path is never selected

namespace zorvel {
struct HalfSpectrumTransform::Pass {};
HalfSpectrumTransform::HalfSpectrumTransform(double *, const PaddedLayout &, int, int, int, int, FftEffort) {}
HalfSpectrumTransform::~HalfSpectrumTransform() = default;
void HalfSpectrumTransform::forward(int) {}
void HalfSpectrumTransform::inverse(int) {}
void HalfSpectrumTransform::round_trip(int, const Planes &, const Positions &, const Planes &) {}
void HalfSpectrumTransform::inverse_filled(int, const Positions &, const Planes &) {}
void HalfSpectrumTransform::rebase(double *) {}
struct SparseRoundTrip::Plans {};
SparseRoundTrip::SparseRoundTrip(double *, const PaddedLayout &, int, int) {}
SparseRoundTrip::~SparseRoundTrip() = default;
void SparseRoundTrip::round_trip(int, const GridRows &, const Planes &, const Positions &, bool) {}
bool even_grid_spectrum(double *, const int[3], int) { return false; }
}  // namespace zorvel

#endif

namespace zorvel {

namespace {
// Large grids on 2 MiB pages where the system gives them on request: the
// transforms along y and z stride through the whole array, and with small
// pages nearly every value of a line would need a page-table walk (and the
// first touch a page fault). Where they are not given, nothing changes.
void ask_for_huge_pages(void *memory, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(memory) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}
}  // namespace

double *allocate_padded(const PaddedLayout &layout) {
    void *memory = nullptr;
    const std::size_t bytes = layout.doubles() * sizeof(double);
    if (posix_memalign(&memory, 64, bytes == 0 ? 64 : bytes) != 0) return nullptr;
    ask_for_huge_pages(memory, bytes);
    return static_cast<double *>(memory);
}

}  // namespace zorvel
