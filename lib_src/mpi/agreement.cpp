#include "mpi/agreement.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "base/failure.h"

namespace zorvel::mpi {

int rank_of(MPI_Comm comm) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    return rank;
}

int size_of(MPI_Comm comm) {
    int size = 1;
    MPI_Comm_size(comm, &size);
    return size;
}

std::vector<double> gathered_on_first_rank(MPI_Comm comm, const std::vector<double> &mine) {
    const int ranks = size_of(comm);
    int count = static_cast<int>(mine.size());
    std::vector<int> counts(static_cast<std::size_t>(ranks)), first(static_cast<std::size_t>(ranks));
    MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, comm);
    std::vector<double> all;
    if (rank_of(comm) == 0) {
        for (int r = 1; r < ranks; ++r) first[r] = first[r - 1] + counts[r - 1];
        all.resize(static_cast<std::size_t>(first[ranks - 1] + counts[ranks - 1]));
    }
    MPI_Gatherv(mine.data(), count, MPI_DOUBLE, all.data(), counts.data(), first.data(), MPI_DOUBLE, 0, comm);
    return all;
}

namespace {

std::atomic<double> wait_limit_seconds{0.0};

// The longest pause between two tests of a request: short against a step's
// time, long enough that a rank waiting for ever uses next to no processor.
constexpr long kLongestPauseNs = 10000000L;

// The request, tested with pauses that grow from 20 us to 10 ms; false past
// the wait limit (the request is then left pending: the job is ending).
bool wait_idly(MPI_Request &request) {
    const double limit = wait_limit_seconds.load();
    const double start = MPI_Wtime();
    long pause_ns = 20000;
    for (int done = 0;;) {
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done) return true;
        if (limit > 0.0 && MPI_Wtime() - start > limit) return false;
        const timespec pause{0, pause_ns};
        nanosleep(&pause, nullptr);
        pause_ns = std::min(pause_ns * 2, kLongestPauseNs);
    }
}

zorvel_status ranks_lost(MPI_Comm comm) {
    return fail(ZORVEL_ERR_IO, "rank " + std::to_string(rank_of(comm)) + ": not every rank reached the step within " +
                                   std::to_string(wait_limit_seconds.load()) +
                                   " s (a rank is stopped or gone); the ranks cannot go on together");
}

// The values one after the other, each ended by a NUL.
std::string joined(const std::vector<NamedSetting> &settings) {
    std::string text;
    for (const NamedSetting &s : settings) text.append(s.value).push_back('\0');
    return text;
}

std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> values;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\0', from)) != std::string::npos; from = end + 1)
        values.push_back(text.substr(from, end - from));
    return values;
}

}  // namespace

void set_wait_limit(double seconds) { wait_limit_seconds.store(seconds > 0.0 && std::isfinite(seconds) ? seconds : 0.0); }

zorvel_status meet(MPI_Comm comm) {
    MPI_Request request;
    MPI_Ibarrier(comm, &request);
    return wait_idly(request) ? ZORVEL_OK : ranks_lost(comm);
}

zorvel_status reduce_idly(MPI_Comm comm, const void *mine, void *result, int count, MPI_Datatype type, MPI_Op op) {
    MPI_Request request;
    MPI_Iallreduce(mine, result, count, type, op, comm, &request);
    return wait_idly(request) ? ZORVEL_OK : ranks_lost(comm);
}

zorvel_status broadcast_idly(MPI_Comm comm, void *values, int count, MPI_Datatype type, int root) {
    MPI_Request request;
    MPI_Ibcast(values, count, type, root, comm, &request);
    return wait_idly(request) ? ZORVEL_OK : ranks_lost(comm);
}

zorvel_status agree(MPI_Comm comm, zorvel_status local) {
    const int rank = rank_of(comm), size = size_of(comm);
    int mine = local == ZORVEL_OK ? size : rank, failing = size;
    if (const zorvel_status met = reduce_idly(comm, &mine, &failing, 1, MPI_INT, MPI_MIN); met != ZORVEL_OK)
        return met;
    if (failing == size) return ZORVEL_OK;

    int status = local;
    std::string message = rank == failing ? last_error_text() : "";
    int length = static_cast<int>(message.size());
    zorvel_status sent = broadcast_idly(comm, &status, 1, MPI_INT, failing);
    if (sent == ZORVEL_OK) sent = broadcast_idly(comm, &length, 1, MPI_INT, failing);
    std::vector<char> text(message.begin(), message.end());
    text.resize(static_cast<std::size_t>(length));
    if (sent == ZORVEL_OK && length > 0) sent = broadcast_idly(comm, text.data(), length, MPI_CHAR, failing);
    if (sent != ZORVEL_OK) return sent;
    message.assign(text.begin(), text.end());
    if (size > 1) message = "rank " + std::to_string(failing) + ": " + message;
    return fail(static_cast<zorvel_status>(status), message);
}

zorvel_status agree_with_first_rank(MPI_Comm comm, const std::vector<NamedSetting> &mine) {
    const bool first = rank_of(comm) == 0;
    std::string text = first ? joined(mine) : "";
    int length = static_cast<int>(text.size());
    zorvel_status status = broadcast_idly(comm, &length, 1, MPI_INT, 0);
    if (status != ZORVEL_OK) return status;
    std::vector<char> bytes(text.begin(), text.end());
    bytes.resize(static_cast<std::size_t>(length));
    if (length > 0 && (status = broadcast_idly(comm, bytes.data(), length, MPI_CHAR, 0)) != ZORVEL_OK) return status;
    const std::vector<std::string> theirs = split(std::string(bytes.begin(), bytes.end()));
    zorvel_status local = ZORVEL_OK;
    for (std::size_t i = 0; i < mine.size() && local == ZORVEL_OK; ++i) {
        const std::string &first_value = i < theirs.size() ? theirs[i] : std::string("unknown");
        if (mine[i].value != first_value)
            local = fail(ZORVEL_ERR_INPUT, "its " + mine[i].name + " is " + mine[i].value + ", rank 0's " +
                                               first_value + ": every rank must run with the same settings");
    }
    return agree(comm, local);
}

}  // namespace zorvel::mpi
