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
// The deviates of the polar method lie within +-9.3 (the smallest radius two
// uniforms of the generator can give is about 4e-19), so each one's line is
// exactly 16 bytes.
constexpr std::size_t kNoiseLineBytes = 16;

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

// Sums block by block (a block is one plane's values), each in the values'
// order, and the extremes. Blocks are of two groups, each group's blocks lying
// in rank order: the sum is then the same for any split of the planes.
class BlockTotals {
  public:
    // The next `size` values added form the next block of `group` (0 or 1).
    void expect(int group, std::uint64_t size) {
        blocks_.push_back({group, size});
        sums_[group].push_back(0.0);
    }
    void add(const double *values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            while (left_ == 0) {
                const Block &next = blocks_[next_++];
                sum_ = &sums_[next.group][slot_[next.group]++];
                left_ = next.size;
            }
            *sum_ += values[i];
            --left_;
            minimum_ = std::min(minimum_, values[i]);
            maximum_ = std::max(maximum_, values[i]);
        }
    }
    // Collective: the blocks' sums added on rank 0, group 0 first, each group in rank order.
    Summary reduce(MPI_Comm comm, std::uint64_t count) const {
        double total = 0.0;
        for (const std::vector<double> &group : sums_)
            for (double s : gathered_on_first_rank(comm, group)) total += s;
        MPI_Bcast(&total, 1, MPI_DOUBLE, 0, comm);
        Summary summary;
        summary.count = count;
        summary.mean = total / static_cast<double>(count);
        MPI_Allreduce(&minimum_, &summary.minimum, 1, MPI_DOUBLE, MPI_MIN, comm);
        MPI_Allreduce(&maximum_, &summary.maximum, 1, MPI_DOUBLE, MPI_MAX, comm);
        return summary;
    }

  private:
    struct Block {
        int group;
        std::uint64_t size;
    };
    std::vector<Block> blocks_;
    std::vector<double> sums_[2];
    std::size_t next_ = 0, slot_[2] = {0, 0};
    double *sum_ = nullptr;
    std::uint64_t left_ = 0;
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

zorvel_status write_noise_text(MPI_Comm comm, const std::string &path, const std::string &role,
                               const NoiseOrder &order, int z0, int nz, const GaussianStream &stream,
                               Summary *summary) {
    CollectiveFile file(comm);
    zorvel_status status = file.open(path, role);
    if (status != ZORVEL_OK) return status;

    // This rank's positions, plane by plane: the field's cells, then the other nodes.
    struct Block {
        std::uint64_t first, end;
    };
    std::vector<Block> blocks;
    BlockTotals totals;
    const std::uint64_t plane_cells = std::uint64_t(order.nx) * order.ny;
    for (int z = z0; z < z0 + nz && z < order.nz; ++z) {
        blocks.push_back({z * plane_cells, (z + 1) * plane_cells});
        totals.expect(0, plane_cells);
    }
    for (int z = z0; order.whole_grid && z < z0 + nz; ++z) {
        const Block other{order.cells() + order.padding_before_plane(z), order.cells() + order.padding_before_plane(z + 1)};
        if (other.first == other.end) continue;
        blocks.push_back(other);
        totals.expect(1, other.end - other.first);
    }

    GaussianStream drawn = stream;
    std::uint64_t position = 0;
    std::vector<double> piece(kPieceValues);
    std::vector<char> text;
    for (const Block &block : blocks) {
        drawn.skip(block.first - position);
        for (position = block.first; position < block.end && status == ZORVEL_OK;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceValues, block.end - position));
            drawn.fill(piece.data(), n, 1);
            totals.add(piece.data(), n);
            if (format_text(piece.data(), n, text) != n * kNoiseLineBytes)
                status = fail(ZORVEL_ERR_INPUT, "a white-noise value does not fit the " +
                                                    std::to_string(kNoiseLineBytes) + "-byte line of the " + role);
            else
                file.write_at(position * kNoiseLineBytes, text.data(), text.size());
            position += n;
        }
    }
    // A failed line stops this rank's writing; the agreement tells every rank.
    if ((status = agree(comm, status)) != ZORVEL_OK) return status;
    if ((status = file.commit()) == ZORVEL_OK && summary != nullptr) *summary = totals.reduce(comm, order.count());
    return status;
}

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

    BlockTotals totals;
    for (int plane = 0; plane < plane_count; ++plane) totals.expect(0, plane_values);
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
