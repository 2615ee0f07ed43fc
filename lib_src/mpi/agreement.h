// One outcome for every rank. A collective step that fails on some ranks must
// fail on all of them, or the others would wait for ever in the next
// collective call; each step's local status is therefore made common here.
#pragma once

#include <mpi.h>

#include "zorvel/zorvel.h"

namespace zorvel::mpi {

// Collective. ZORVEL_OK when every rank's `local` is; otherwise, on every rank,
// the status of the lowest failing rank, with that rank's last-error sentence
// (prefixed with "rank R: " when there are several ranks) as this thread's
// last error.
zorvel_status agree(MPI_Comm comm, zorvel_status local);

int rank_of(MPI_Comm comm);
int size_of(MPI_Comm comm);

}  // namespace zorvel::mpi
