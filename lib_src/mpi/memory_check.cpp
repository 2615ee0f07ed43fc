#include "mpi/memory_check.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/failure.h"
#include "mpi/agreement.h"

namespace zorvel::mpi {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

std::string gib(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GiB", bytes / kGiB);
    return text;
}

// The bytes this process maps now (its virtual size), or 0 when unknown.
double mapped_bytes() {
    unsigned long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0.0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    const long page = sysconf(_SC_PAGESIZE);
    return read && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0.0;
}

std::string shortage(double bytes) {
    return "not enough memory for this rank's arrays (its slab of the extended grid and of the covariance "
           "spectrum, about " + gib(bytes) + "): ";
}

zorvel_status check_address_space(double bytes) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ZORVEL_OK;
    const double allowed = static_cast<double>(limit.rlim_cur), left = allowed - mapped_bytes();
    if (bytes <= left) return ZORVEL_OK;
    return fail(ZORVEL_ERR_MEMORY, shortage(bytes) + "its address-space limit of " + gib(allowed) +
                                       " (ulimit -v) leaves " + gib(left > 0.0 ? left : 0.0) +
                                       "; use more ranks or raise the limit");
}

double physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0.0;
}

}  // namespace

zorvel_status check_rank_memory(MPI_Comm comm, std::uint64_t bytes) {
    const double mine = static_cast<double>(bytes);
    zorvel_status status = agree(comm, check_address_space(mine));
    if (status != ZORVEL_OK) return status;
    MPI_Comm node;
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    double on_node = 0.0;
    MPI_Allreduce(&mine, &on_node, 1, MPI_DOUBLE, MPI_SUM, node);
    const int ranks_on_node = size_of(node);
    MPI_Comm_free(&node);
    const double memory = physical_memory();
    if (memory > 0.0 && on_node > memory)
        status = fail(ZORVEL_ERR_MEMORY, shortage(mine) + "this node's " + std::to_string(ranks_on_node) +
                                             (ranks_on_node == 1 ? " rank needs about " : " ranks need about ") +
                                             gib(on_node) + ", more than its " + gib(memory) +
                                             " of memory; run on more nodes or with fewer ranks per node");
    return agree(comm, status);
}

}  // namespace zorvel::mpi
