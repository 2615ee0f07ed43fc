#include "mpi/slab_output.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "api/failure.h"
#include "mpi/agreement.h"
#include "mpi/collective_file.h"

namespace zorvel::mpi {

namespace {

constexpr std::size_t kPieceValues = std::size_t(1) << 20;  // values per collective write
constexpr char kTextLine[] = "%15.10f\n";                 // the one-process driver's text files
constexpr std::size_t kLongestTextLine = 330;              // "%15.10f\n" of the largest double

// NumPy's .npy format 1.0: magic, version, header length, a dict literal padded
// with blanks so that the data start on a multiple of 64 bytes.
std::string npy_header(const int cells[3]) {
    std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(cells[2]) + ", " +
                       std::to_string(cells[1]) + ", " + std::to_string(cells[0]) + "), }";
    constexpr std::size_t kPreamble = 10;
    dict.append((64 - (kPreamble + dict.size() + 1) % 64) % 64, ' ');
    dict += '\n';
    std::string header("\x93NUMPY\x01\x00", 8);
    header += static_cast<char>(dict.size() & 0xff);
    header += static_cast<char>(dict.size() >> 8);
    return header + dict;
}

// The files hold little-endian doubles whatever the machine's order.
void to_little_endian(double *values, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) return;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, values + i, sizeof bytes);
        std::reverse(bytes, bytes + sizeof bytes);
        std::memcpy(values + i, bytes, sizeof bytes);
    }
}

std::size_t format_text(const double *values, std::size_t count, std::vector<char> &text) {
    text.clear();
    char line[kLongestTextLine];
    for (std::size_t i = 0; i < count; ++i) {
        const int length = std::snprintf(line, sizeof line, kTextLine, values[i]);
        text.insert(text.end(), line, line + std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    }
    return text.size();
}

// Sums plane by plane, each in the values' order, and the extremes.
class PlaneTotals {
  public:
    PlaneTotals(int planes, std::uint64_t plane_values) : sums_(static_cast<std::size_t>(planes), 0.0), plane_values_(plane_values) {}
    void add(const double *values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++seen_) {
            sums_[seen_ / plane_values_] += values[i];
            minimum_ = std::min(minimum_, values[i]);
            maximum_ = std::max(maximum_, values[i]);
        }
    }
    // Collective: the planes' sums added in plane order on rank 0, whatever the ranks' shares.
    Summary reduce(MPI_Comm comm, std::uint64_t count) const {
        const int ranks = size_of(comm), rank = rank_of(comm);
        int mine = static_cast<int>(sums_.size());
        std::vector<int> planes(static_cast<std::size_t>(ranks)), first(static_cast<std::size_t>(ranks));
        MPI_Gather(&mine, 1, MPI_INT, planes.data(), 1, MPI_INT, 0, comm);
        std::vector<double> all;
        if (rank == 0) {
            for (int r = 1; r < ranks; ++r) first[r] = first[r - 1] + planes[r - 1];
            all.resize(static_cast<std::size_t>(first[ranks - 1] + planes[ranks - 1]));
        }
        MPI_Gatherv(sums_.data(), mine, MPI_DOUBLE, all.data(), planes.data(), first.data(), MPI_DOUBLE, 0, comm);
        double total = 0.0;
        for (double s : all) total += s;
        MPI_Bcast(&total, 1, MPI_DOUBLE, 0, comm);
        Summary summary;
        summary.count = count;
        summary.mean = total / static_cast<double>(count);
        MPI_Allreduce(&minimum_, &summary.minimum, 1, MPI_DOUBLE, MPI_MIN, comm);
        MPI_Allreduce(&maximum_, &summary.maximum, 1, MPI_DOUBLE, MPI_MAX, comm);
        return summary;
    }

  private:
    std::vector<double> sums_;
    std::uint64_t plane_values_, seen_ = 0;
    double minimum_ = std::numeric_limits<double>::infinity();
    double maximum_ = -std::numeric_limits<double>::infinity();
};

// Bytes of this rank's text, from a first formatting pass: text lines have no
// fixed width, so a rank's place in the file depends on the text before it.
std::uint64_t text_bytes(ValueSource &source, std::uint64_t count, std::vector<double> &piece, std::vector<char> &text) {
    source.restart();
    std::uint64_t bytes = 0;
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceValues, count - done));
        source.next(piece.data(), n);
        bytes += format_text(piece.data(), n, text);
        done += n;
    }
    return bytes;
}

}  // namespace

zorvel_status write_planes(MPI_Comm comm, const std::string &path, const std::string &role, FileFormat format,
                           const int cells[3], int first_plane, int plane_count, ValueSource &source,
                           Summary *summary) {
    CollectiveFile file(comm);
    zorvel_status status = file.open(path, role);
    if (status != ZORVEL_OK) return status;

    const std::uint64_t plane_values = std::uint64_t(cells[0]) * cells[1];
    const std::uint64_t count = plane_values * static_cast<std::uint64_t>(plane_count);
    std::vector<double> piece(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(count, 1), kPieceValues)));
    std::vector<char> text;

    std::uint64_t offset = 0;
    if (format == FileFormat::npy) {
        const std::string header = npy_header(cells);
        if (rank_of(comm) == 0) file.write_at(0, header.data(), header.size());
        offset = header.size();
    }
    if (format == FileFormat::text) {
        const std::uint64_t mine = text_bytes(source, count, piece, text);
        MPI_Exscan(&mine, &offset, 1, MPI_UINT64_T, MPI_SUM, comm);
        if (rank_of(comm) == 0) offset = 0;  // MPI_Exscan leaves rank 0's result undefined
    } else {
        offset += plane_values * static_cast<std::uint64_t>(first_plane) * sizeof(double);
    }

    PlaneTotals totals(plane_count, plane_values);
    source.restart();
    for (std::uint64_t done = 0; done < count; done += kPieceValues) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceValues, count - done));
        source.next(piece.data(), n);
        totals.add(piece.data(), n);
        if (format == FileFormat::text) {
            const std::size_t bytes = format_text(piece.data(), n, text);
            file.write_at(offset, text.data(), bytes);
            offset += bytes;
        } else {
            to_little_endian(piece.data(), n);
            file.write_at(offset, piece.data(), n * sizeof(double));
            offset += n * sizeof(double);
        }
    }
    status = file.commit();
    if (status == ZORVEL_OK && summary != nullptr) *summary = totals.reduce(comm, plane_values * cells[2]);
    return status;
}

}  // namespace zorvel::mpi
