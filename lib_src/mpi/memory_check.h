// The memory a plan's arrays will take, checked before any of them is
// allocated or touched: a run too large for its ranks is refused at once,
// naming what one rank needs, rather than ending in the kernel's
// out-of-memory killer partway through the transforms.
#pragma once

#include <mpi.h>

#include <cstdint>

#include "zorvel/zorvel.h"

namespace zorvel::mpi {

// Collective. ZORVEL_ERR_MEMORY (the same on every rank) when `bytes`, this
// rank's arrays, exceed what its address-space limit (RLIMIT_AS, ulimit -v)
// leaves beside what the process maps already, or when the ranks sharing a
// node need together more than the node's physical memory.
zorvel_status check_rank_memory(MPI_Comm comm, std::uint64_t bytes);

}  // namespace zorvel::mpi
