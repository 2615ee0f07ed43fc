// The files of a distributed field: each rank writes the values of its planes
// into one shared file, in the layouts of the one-process driver (binary: x
// fastest, little-endian float64, no header; text: one "%15.10f" line per
// value) and NumPy's .npy, and a summary of the values reduced in plane order,
// so that it is the same for any number of ranks.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/noise_order.h"
#include "noise/gaussian_stream.h"
#include "zorvel/zorvel.h"

namespace zorvel::mpi {

enum class FileFormat { binary, text, npy };

// This rank's values in file order, produced piece by piece from the first.
class ValueSource {
  public:
    virtual void restart() = 0;
    virtual void next(double *values, std::size_t count) = 0;

  protected:
    ~ValueSource() = default;
};

struct Summary {
    std::uint64_t count = 0;
    double minimum = 0.0, mean = 0.0, maximum = 0.0;
};

// Collective. The deviates of stream positions 0 .. order.count() - 1 as text,
// one line of fixed width per deviate, so that a position's line has its place
// in the file wherever a rank draws it: this rank draws those of the planes
// z0 .. z0 + nz - 1 of the extended grid, from `stream` as it stands. The
// mean is summed plane by plane, the field's cells first, then the others.
zorvel_status write_noise_text(MPI_Comm comm, const std::string &path, const std::string &role,
                               const NoiseOrder &order, int z0, int nz, const GaussianStream &stream,
                               Summary *summary);

// Collective. Writes the field of cells[0] x cells[1] x cells[2] values into
// `path` (temporary name, then renamed into place); this rank gives the values
// of planes first_plane .. first_plane + plane_count - 1. summary may be null.
zorvel_status write_planes(MPI_Comm comm, const std::string &path, const std::string &role, FileFormat format,
                           const int cells[3], int first_plane, int plane_count, ValueSource &source,
                           Summary *summary);

}  // namespace zorvel::mpi
