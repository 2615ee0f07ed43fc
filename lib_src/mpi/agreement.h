// Small collective steps. One outcome for every rank: a collective step that
// fails on some ranks must fail on all of them, or the others would wait for
// ever in the next collective call, so each step's local status is made common
// here. Values gathered in rank order, for sums in a fixed order.
//
// Waiting idly: MPI's blocking calls poll at full speed, so ranks waiting for
// a stopped one would keep their cores busy for ever. Every wait here tests
// its request with growing pauses instead, and every long stretch of local
// work (a draw's noise, the filter, a file's values) ends at one of these
// steps before the next blocking collective call or distributed transform, so
// that a rank that does not come finds the others asleep here.
#pragma once

#include <mpi.h>

#include <string>
#include <vector>

#include "zorvel/zorvel.h"

namespace zorvel::mpi {

// Collective. ZORVEL_OK when every rank's `local` is; otherwise, on every rank,
// the status of the lowest failing rank, with that rank's last-error sentence
// (prefixed with "rank R: " when there are several ranks) as this thread's
// last error.
zorvel_status agree(MPI_Comm comm, zorvel_status local);

// The longest idle wait of these steps for the other ranks, in seconds; 0
// (the default): no limit. Past it a step fails with ZORVEL_ERR_IO, its
// sentence saying "(a rank is stopped or gone)"; the communicator cannot be
// used again.
void set_wait_limit(double seconds);

// Collective. Every rank has come to this step: an idle barrier.
zorvel_status meet(MPI_Comm comm);

// Collective. MPI_Allreduce and MPI_Bcast, waited for idly.
zorvel_status reduce_idly(MPI_Comm comm, const void *mine, void *result, int count, MPI_Datatype type, MPI_Op op);
zorvel_status broadcast_idly(MPI_Comm comm, void *values, int count, MPI_Datatype type, int root);

// A setting as the ranks compare it: its name in messages and its value.
struct NamedSetting {
    std::string name;
    std::string value;
};

// Collective; `mine` lists the same names in the same order on every rank.
// ZORVEL_OK when every rank's values are rank 0's (sent to all); otherwise,
// on every rank, ZORVEL_ERR_INPUT with the sentence of the lowest differing
// rank, naming its first differing setting, its value and rank 0's.
zorvel_status agree_with_first_rank(MPI_Comm comm, const std::vector<NamedSetting> &mine);

int rank_of(MPI_Comm comm);
int size_of(MPI_Comm comm);

// Collective. Every rank's values, one after the other in rank order, on rank
// 0 (empty on the others): sums over them then do not depend on how the
// values are shared out.
std::vector<double> gathered_on_first_rank(MPI_Comm comm, const std::vector<double> &mine);

}  // namespace zorvel::mpi
