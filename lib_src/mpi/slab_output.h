// The files of a distributed field: each rank writes its own values into one
// shared file, in the layouts of the one-process writers (io/field_writers.h):
// raw little-endian float64 (x fastest, no header), text of one line per value
// ("%15.10f" or "%.17g"), NumPy .npy and VTK ImageData; and a summary of the
// values whose mean is summed in an order that no split of the planes changes.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zorvel/zorvel.h"

namespace zorvel::mpi {

enum class FileFormat { binary, text_fixed, text_full, npy, vti };

// This rank's values of one file, in groups: the file holds group 0 of every
// rank in rank order, then group 1 of every rank, and so on. A group is made
// of blocks (a plane's values), the units of the summary's sums.
class ValueSource {
  public:
    virtual int groups() const = 0;
    virtual std::vector<std::uint64_t> blocks(int group) const = 0;
    // The group's first value comes next; next() then gives its values in order.
    virtual void start(int group) = 0;
    virtual void next(double *values, std::size_t count) = 0;

  protected:
    ~ValueSource() = default;
};

struct Summary {
    std::uint64_t count = 0;
    double minimum = 0.0, mean = 0.0, maximum = 0.0;
};

// What the grid formats (.npy, .vti) say of the values beside them.
struct GridDescription {
    int cells[3];
    double spacing[3];
    double origin[3];
    const char *array_name;  // of the .vti file's one cell array
};

// Collective. As zorvel_check_fixed_text on the values of every rank: refused
// when their largest finite magnitude is non-zero and below 1e-5.
zorvel_status check_fixed_text(MPI_Comm comm, ValueSource &source);

// Collective. Writes the values of every rank into `path` (temporary name,
// then renamed into place). Fixed-decimal text is refused, before anything is
// written, as the one-process writer refuses it (zorvel_check_fixed_text).
// summary may be null.
zorvel_status write_values(MPI_Comm comm, const std::string &path, const std::string &role, FileFormat format,
                           const GridDescription &grid, ValueSource &source, Summary *summary);

}  // namespace zorvel::mpi
