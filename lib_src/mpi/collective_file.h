// One file written by every rank of a communicator with MPI-IO, appearing
// under its name complete or not at all, as the one-process writers' files do
// (io/atomic_file.h): rank 0 creates a temporary file beside the destination,
// every rank writes its own parts into it, and rank 0 renames it into place
// once every rank's parts are written and flushed. Any failure, on any rank,
// leaves neither file; a signal that ends rank 0 (through
// zorvel_discard_unfinished_files) takes the temporary file with it.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "zorvel/zorvel.h"

namespace zorvel::mpi {

class CollectiveFile {
  public:
    explicit CollectiveFile(MPI_Comm comm) : comm_(comm) {}
    ~CollectiveFile();  // collective: discards the temporary file unless committed
    CollectiveFile(const CollectiveFile &) = delete;
    CollectiveFile &operator=(const CollectiveFile &) = delete;

    // Collective. `role` names the file in messages ("permeability file").
    zorvel_status open(const std::string &path, const std::string &role);
    // Writes this rank's bytes at `offset` (any rank, any number of times).
    // A failure is kept for commit(), and later writes are skipped.
    void write_at(std::uint64_t offset, const void *bytes, std::size_t count);
    // Collective. Flushes, closes and renames into place; the same status on every rank.
    zorvel_status commit();

  private:
    void discard();
    zorvel_status failure(const std::string &what, int mpi_error);

    MPI_Comm comm_;
    MPI_File file_ = MPI_FILE_NULL;
    std::string path_, role_, destination_, temporary_;
    int slot_ = -1;                      // rank 0: the temporary file's entry among the unfinished
    zorvel_status written_ = ZORVEL_OK;  // this rank's first write failure
};

// Collective. Checked before any computation, on rank 0: the file can be
// created (its directory exists and takes new files) and is not a directory,
// a device, a pipe or another kind of non-regular file, and an existing one is
// writable. The same status on every rank.
zorvel_status check_output(MPI_Comm comm, const std::string &path, const std::string &role);

}  // namespace zorvel::mpi
