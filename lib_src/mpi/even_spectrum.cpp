#include "mpi/even_spectrum.h"

#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/buffer.h"
#include "base/failure.h"
#include "base/parallel.h"
#include "engine/covariance.h"
#include "engine/covariance_transform.h"
#include "fft/fftw_planner.h"
#include "mpi/agreement.h"

namespace zorvel::mpi {

namespace {

// Cosine transforms of lines, planned without regard to alignment and
// without vector code, so that each line's values do not depend on where it
// lies (and equal those of a plan drawn by one process).
constexpr unsigned kCosineFlags = FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_NO_SIMD;

// The message tag of the spectrum rows sent between ranks.
constexpr int kSpectrumRowsTag = 1;

std::size_t half_size(int n) { return n == 1 ? 1 : static_cast<std::size_t>(n) / 2 + 1; }

// `count` lines of `length` values at `stride`, each line `step` after the last, in place.
FftwPlan cosine_lines(std::size_t length, std::size_t stride, std::size_t count, std::size_t step, double *at) {
    if (length < 2) return FftwPlan();
    const fftw_iodim64 line{static_cast<std::ptrdiff_t>(length), static_cast<std::ptrdiff_t>(stride),
                            static_cast<std::ptrdiff_t>(stride)};
    const fftw_iodim64 loop{static_cast<std::ptrdiff_t>(count), static_cast<std::ptrdiff_t>(step),
                            static_cast<std::ptrdiff_t>(step)};
    const fftw_r2r_kind kind = FFTW_REDFT00;
    return FftwPlan(under_planner_lock([&] { return fftw_plan_guru64_r2r(1, &line, 1, &loop, at, at, &kind, kCosineFlags); }));
}

// The half grid's z-planes are shared out in blocks: rank k takes planes first(k) .. first(k + 1) - 1.
std::size_t first_plane(std::size_t planes, int rank, int ranks) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(planes) * static_cast<std::uint64_t>(rank) /
                                    static_cast<std::uint64_t>(ranks));
}

}  // namespace

bool even_spectrum_applies(const vario_mod &variogram, const int n[3]) {
    for (int d = 0; d < 3; ++d)
        if (n[d] != 1 && n[d] % 2 != 0) return false;
    return axes_along_grid_axes(variogram);
}

std::size_t folded_spectrum_doubles(const Slab &slab) {
    return static_cast<std::size_t>(slab.ny) * half_size(slab.n[2]) * half_size(slab.n[0]);
}

std::size_t even_spectrum_scratch_doubles(const Slab &slab, int rank, int ranks) {
    const std::size_t m0 = half_size(slab.n[0]), m1 = half_size(slab.n[1]), m2 = half_size(slab.n[2]);
    const std::size_t planes = first_plane(m2, rank + 1, ranks) - first_plane(m2, rank, ranks);
    return planes * m0 * (m1 + static_cast<std::size_t>(slab.n[1]));
}

zorvel_status even_slab_spectrum(MPI_Comm comm, const Slab &slab, const vario_mod &variogram,
                                 const grid_mod &grid, int threads, double *scratch, std::size_t scratch_doubles,
                                 double *spectrum) {
    const int ranks = size_of(comm), me = rank_of(comm);
    const std::size_t m0 = half_size(slab.n[0]), m1 = half_size(slab.n[1]), m2 = half_size(slab.n[2]);
    const std::size_t plane = m0 * m1;
    const std::size_t c0 = first_plane(m2, me, ranks), planes = first_plane(m2, me + 1, ranks) - c0;

    // Every rank's spectrum rows.
    std::vector<long long> rows(2 * static_cast<std::size_t>(ranks));
    const long long mine[2] = {static_cast<long long>(slab.y0), static_cast<long long>(slab.ny)};
    MPI_Allgather(mine, 2, MPI_LONG_LONG, rows.data(), 2, MPI_LONG_LONG, comm);

    // The rank's planes, then the rows it sends, each destination's in turn.
    const std::size_t needed = even_spectrum_scratch_doubles(slab, me, ranks);
    DoubleBuffer allocated;
    double *block = scratch;
    if (needed > scratch_doubles) block = (allocated = allocate_doubles(needed)).get();
    zorvel_status status = block ? ZORVEL_OK
                                 : fail(ZORVEL_ERR_MEMORY, "not enough memory for this rank's share of the "
                                                           "covariance spectrum (" +
                                                               std::to_string((needed * sizeof(double)) >> 20) + " MB)");
    const FftwPlan along_x = cosine_lines(m0, 1, m1, m0, spectrum);
    const FftwPlan along_y = cosine_lines(m1, m0, m0, 1, spectrum);
    const FftwPlan along_z = cosine_lines(m2, m0, m0, 1, spectrum);
    if (status == ZORVEL_OK && ((m0 > 1 && !along_x) || (m1 > 1 && !along_y) || (m2 > 1 && !along_z)))
        status = fail(ZORVEL_ERR_MEMORY, "the covariance spectrum's cosine transforms could not be planned");
    if ((status = agree(comm, status)) != ZORVEL_OK) return status;

    double *send = block + planes * plane;
    parallel_for(planes, threads, [&](std::size_t k) {
        double *values = block + k * plane;
        const std::size_t c = c0 + k;
        for (std::size_t b = 0; b < m1; ++b)
            for (std::size_t a = 0; a < m0; ++a)
                values[a + m0 * b] = cov_value(variogram, a * grid.DX, b * grid.DY, c * grid.DZ);
        if (along_x) fftw_execute_r2r(along_x.get(), values, values);
        if (along_y) fftw_execute_r2r(along_y.get(), values, values);
    });
    // Row b of the spectrum is row fold(b) of the half grid: the rows of the
    // other ranks are packed to be sent, this rank's own copied in place.
    const std::size_t my_y0 = static_cast<std::size_t>(slab.y0), my_ny = static_cast<std::size_t>(slab.ny);
    std::vector<std::size_t> sent_at(static_cast<std::size_t>(ranks) + 1, 0);
    for (int d = 0; d < ranks; ++d) {
        const std::size_t y0 = static_cast<std::size_t>(rows[2 * d]), ny = static_cast<std::size_t>(rows[2 * d + 1]);
        double *to = send + sent_at[d] * m0;
        for (std::size_t b = y0; b < y0 + ny && d != me; ++b)
            for (std::size_t k = 0; k < planes; ++k, to += m0)
                std::memcpy(to, block + k * plane + fold(b, slab.n[1]) * m0, m0 * sizeof(double));
        sent_at[d + 1] = sent_at[d] + (d != me ? ny * planes : 0);
    }
    for (std::size_t row = 0; row < my_ny; ++row)
        for (std::size_t k = 0; k < planes; ++k)
            std::memcpy(spectrum + (row * m2 + c0 + k) * m0, block + k * plane + fold(my_y0 + row, slab.n[1]) * m0,
                        m0 * sizeof(double));

    // Rank s's planes of row `row` go to spectrum[(row * m2 + first(s)) * m0 ...].
    MPI_Datatype line;
    MPI_Type_contiguous(static_cast<int>(m0), MPI_DOUBLE, &line);
    MPI_Type_commit(&line);
    std::vector<MPI_Datatype> from(static_cast<std::size_t>(ranks), MPI_DATATYPE_NULL);
    std::vector<MPI_Request> requests;
    const int tag = kSpectrumRowsTag;
    for (int s = 0; s < ranks; ++s) {
        const std::size_t first = first_plane(m2, s, ranks), count = first_plane(m2, s + 1, ranks) - first;
        if (count == 0 || slab.ny == 0 || s == me) continue;
        MPI_Type_vector(static_cast<int>(slab.ny), static_cast<int>(count * m0), static_cast<int>(m2 * m0), MPI_DOUBLE,
                        &from[s]);
        MPI_Type_commit(&from[s]);
        requests.emplace_back();
        MPI_Irecv(spectrum + first * m0, 1, from[s], s, tag, comm, &requests.back());
    }
    for (int d = 0; d < ranks; ++d) {
        const std::size_t count = sent_at[d + 1] - sent_at[d];
        if (count == 0) continue;
        requests.emplace_back();
        MPI_Isend(send + sent_at[d] * m0, static_cast<int>(count), line, d, tag, comm, &requests.back());
    }
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    for (MPI_Datatype &type : from)
        if (type != MPI_DATATYPE_NULL) MPI_Type_free(&type);
    MPI_Type_free(&line);

    // A row whose mirror row n1 - b this rank holds too (one rank, or the
    // middle of the grid) takes the mirror's values once they are transformed.
    const std::size_t n1 = static_cast<std::size_t>(slab.n[1]);
    const auto mirror_row = [&](std::size_t row) -> std::ptrdiff_t {
        const std::size_t b = my_y0 + row, mirror = n1 - b;
        return 2 * b > n1 && mirror >= my_y0 && mirror < my_y0 + my_ny ? static_cast<std::ptrdiff_t>(mirror - my_y0)
                                                                        : -1;
    };
    if (along_z)
        parallel_for(my_ny, threads, [&](std::size_t row) {
            if (mirror_row(row) >= 0) return;
            double *values = spectrum + row * m2 * m0;
            fftw_execute_r2r(along_z.get(), values, values);
        });
    for (std::size_t row = 0; row < my_ny; ++row)
        if (const std::ptrdiff_t mirror = mirror_row(row); mirror >= 0)
            std::memcpy(spectrum + row * m2 * m0, spectrum + static_cast<std::size_t>(mirror) * m2 * m0,
                        m2 * m0 * sizeof(double));
    return ZORVEL_OK;
}

}  // namespace zorvel::mpi
