// The settings every rank of a distributed plan must share. Each rank resolves
// its own options (from its own environment, under mpirun); ranks that size,
// embed or draw differently would exchange parts of different grids (a crash,
// a truncated message or a wait for ever), so rank 0's settings are the run's
// and a rank whose own differ ends the run on every rank.
#pragma once

#include <mpi.h>

#include "engine/plan.h"
#include "zorvel/zorvel.h"

namespace zorvel::mpi {

// Collective. `resolved`: this rank's outcome of resolving its options into
// `settings` (or of any other check of its own arguments). ZORVEL_OK when every
// rank resolved and every rank's settings are rank 0's, the threads and the
// progress callback aside (they leave the bits alone); otherwise the failure
// of the lowest failing or differing rank on every rank, naming the setting.
zorvel_status agree_on_settings(MPI_Comm comm, zorvel_status resolved, const PlanSettings &settings);

}  // namespace zorvel::mpi
