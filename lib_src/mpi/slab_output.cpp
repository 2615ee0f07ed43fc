#include "mpi/slab_output.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/failure.h"
#include "io/field_files.h"
#include "io/field_writers.h"
#include "mpi/agreement.h"
#include "mpi/collective_file.h"

namespace zorvel::mpi {

namespace {

constexpr std::size_t kPieceValues = std::size_t(1) << 20;  // values per write
constexpr std::size_t kLongestLine = 400;                   // "%15.10f\n" of the largest double: 330

bool is_text(FileFormat format) { return format == FileFormat::text_fixed || format == FileFormat::text_full; }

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

std::size_t format_text(const double *values, std::size_t count, FileFormat format, std::vector<char> &text) {
    const char *line_format = format == FileFormat::text_fixed ? kFixedDecimalLine : kFullPrecisionLine;
    text.clear();
    char line[kLongestLine];
    for (std::size_t i = 0; i < count; ++i) {
        const int length = std::snprintf(line, sizeof line, line_format, values[i]);
        text.insert(text.end(), line, line + std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    }
    return text.size();
}

// The values scaled by 2^-64 sum without overflow; the scaling is exact for
// all but values below 2^-958, which matter only when the plain sum, finite
// then, is the one taken.
constexpr double kSummingScale = 0x1p-64;

// Sums block by block, each in the values' order, and the extremes. The sum
// of the blocks is taken on rank 0, group by group, each group's blocks in
// rank order: the order of the file, whatever the ranks' shares. Each block
// keeps its plain sum and its scaled one side by side: the mean is the plain
// sum's when that is finite, else the scaled one's (a field of 1e308).
class BlockTotals {
  public:
    explicit BlockTotals(const ValueSource &source) {
        for (int group = 0; group < source.groups(); ++group) {
            sums_.emplace_back();
            for (std::uint64_t size : source.blocks(group)) {
                blocks_.push_back({group, size});
                sums_.back().push_back(0.0);
                sums_.back().push_back(0.0);
                count_ += size;
            }
        }
        slot_.assign(sums_.size(), 0);
    }
    std::uint64_t count() const { return count_; }
    void add(const double *values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            while (left_ == 0) {
                const Block &next = blocks_[next_++];
                sum_ = &sums_[next.group][2 * slot_[next.group]++];
                left_ = next.size;
            }
            sum_[0] += values[i];
            sum_[1] += values[i] * kSummingScale;
            --left_;
            minimum_ = std::min(minimum_, values[i]);
            maximum_ = std::max(maximum_, values[i]);
        }
    }
    // Collective.
    Summary reduce(MPI_Comm comm) const {
        double totals[2] = {0.0, 0.0};  // plain, scaled
        for (const std::vector<double> &group : sums_) {
            const std::vector<double> all = gathered_on_first_rank(comm, group);
            for (std::size_t i = 0; i < all.size(); ++i) totals[i % 2] += all[i];
        }
        MPI_Bcast(totals, 2, MPI_DOUBLE, 0, comm);
        Summary summary;
        MPI_Allreduce(&count_, &summary.count, 1, MPI_UINT64_T, MPI_SUM, comm);
        const double count = static_cast<double>(summary.count);
        summary.mean = std::isfinite(totals[0]) ? totals[0] / count : totals[1] / count / kSummingScale;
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
    std::vector<std::vector<double>> sums_;
    std::vector<std::size_t> slot_;
    std::size_t next_ = 0;
    double *sum_ = nullptr;
    std::uint64_t left_ = 0, count_ = 0;
    double minimum_ = std::numeric_limits<double>::infinity();
    double maximum_ = -std::numeric_limits<double>::infinity();
};

std::uint64_t sum_over_ranks(MPI_Comm comm, std::uint64_t mine) {
    std::uint64_t total = 0;
    MPI_Allreduce(&mine, &total, 1, MPI_UINT64_T, MPI_SUM, comm);
    return total;
}

// The sum over the ranks before this one.
std::uint64_t sum_before(MPI_Comm comm, std::uint64_t mine) {
    std::uint64_t before = 0;
    MPI_Exscan(&mine, &before, 1, MPI_UINT64_T, MPI_SUM, comm);
    return rank_of(comm) == 0 ? 0 : before;  // MPI_Exscan leaves rank 0's undefined
}

std::uint64_t group_values(const ValueSource &source, int group) {
    std::uint64_t count = 0;
    for (std::uint64_t size : source.blocks(group)) count += size;
    return count;
}

// Text lines have no fixed width: a first pass over a group tells its bytes,
// and the largest finite magnitude, which the fixed-decimal check reads.
std::uint64_t text_bytes(ValueSource &source, int group, FileFormat format, std::vector<double> &piece,
                         std::vector<char> &text, double &largest) {
    const std::uint64_t count = group_values(source, group);
    source.start(group);
    std::uint64_t bytes = 0;
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceValues, count - done));
        source.next(piece.data(), n);
        for (std::size_t i = 0; i < n; ++i)
            if (std::isfinite(piece[i])) largest = std::max(largest, std::fabs(piece[i]));
        bytes += format_text(piece.data(), n, format, text);
        done += n;
    }
    return bytes;
}

// Collective. The fixed-decimal rule on the largest finite magnitude of every rank's values.
zorvel_status check_largest_magnitude(MPI_Comm comm, double largest) {
    double everywhere = 0.0;
    MPI_Allreduce(&largest, &everywhere, 1, MPI_DOUBLE, MPI_MAX, comm);
    return zorvel::check_fixed_text(&everywhere, 1);  // the same on every rank
}

std::string header_of(FileFormat format, const GridDescription &grid, std::uint64_t data_bytes) {
    if (format == FileFormat::npy) return npy_header(grid.cells);
    if (format != FileFormat::vti) return "";
    std::string header = vti_header(grid.cells, grid.spacing, grid.origin, 1, &grid.array_name, data_bytes);
    return header.append(reinterpret_cast<const char *>(&data_bytes), sizeof data_bytes);
}

}  // namespace

zorvel_status check_fixed_text(MPI_Comm comm, ValueSource &source) {
    std::vector<double> piece(kPieceValues);
    double largest = 0.0;
    for (int g = 0; g < source.groups(); ++g) {
        const std::uint64_t count = group_values(source, g);
        source.start(g);
        for (std::uint64_t done = 0; done < count; done += kPieceValues) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceValues, count - done));
            source.next(piece.data(), n);
            for (std::size_t i = 0; i < n; ++i)
                if (std::isfinite(piece[i])) largest = std::max(largest, std::fabs(piece[i]));
        }
    }
    if (const zorvel_status met = meet(comm); met != ZORVEL_OK) return met;
    return check_largest_magnitude(comm, largest);
}

zorvel_status write_values(MPI_Comm comm, const std::string &path, const std::string &role, FileFormat format,
                           const GridDescription &grid, ValueSource &source, Summary *summary) {
    CollectiveFile file(comm);
    zorvel_status status = file.open(path, role);
    if (status != ZORVEL_OK) return status;

    const int groups = source.groups();
    std::vector<double> piece(kPieceValues);
    std::vector<char> text;
    std::vector<std::uint64_t> bytes(static_cast<std::size_t>(groups));
    double largest = 0.0;
    for (int g = 0; g < groups; ++g)
        bytes[g] = is_text(format) ? text_bytes(source, g, format, piece, text, largest)
                                   : group_values(source, g) * sizeof(double);
    // The text's first pass is each rank's own long work: the ranks meet idly after it.
    if ((status = meet(comm)) != ZORVEL_OK) return status;
    if (format == FileFormat::text_fixed && check_largest_magnitude(comm, largest) != ZORVEL_OK)
        return fail(ZORVEL_ERR_INPUT, path + ": " + last_error_text());

    // Group g of this rank starts after the header, every rank's earlier
    // groups and the earlier ranks' group g.
    std::vector<std::uint64_t> offset(static_cast<std::size_t>(groups));
    std::uint64_t all_before = 0;
    for (int g = 0; g < groups; ++g) {
        offset[g] = all_before + sum_before(comm, bytes[g]);
        all_before += sum_over_ranks(comm, bytes[g]);
    }
    const std::string header = header_of(format, grid, all_before);
    if (rank_of(comm) == 0) file.write_at(0, header.data(), header.size());

    BlockTotals totals(source);
    for (int g = 0; g < groups; ++g) {
        const std::uint64_t count = group_values(source, g);
        std::uint64_t at = header.size() + offset[g];
        source.start(g);
        for (std::uint64_t done = 0; done < count; done += kPieceValues) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceValues, count - done));
            source.next(piece.data(), n);
            totals.add(piece.data(), n);
            if (is_text(format)) {
                file.write_at(at, text.data(), format_text(piece.data(), n, format, text));
                at += text.size();
            } else {
                to_little_endian(piece.data(), n);
                file.write_at(at, piece.data(), n * sizeof(double));
                at += n * sizeof(double);
            }
        }
    }
    if (format == FileFormat::vti && rank_of(comm) == 0)
        file.write_at(header.size() + all_before, kVtiFooter, sizeof kVtiFooter - 1);
    if ((status = file.commit()) == ZORVEL_OK && summary != nullptr) *summary = totals.reduce(comm);
    return status;
}

}  // namespace zorvel::mpi
