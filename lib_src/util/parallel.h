// Work split into a fixed set of chunks, run on the selected number of threads.
// The chunks do not depend on the thread count, so neither do the results.
#pragma once

#include <cstddef>
#include <functional>

namespace zorvel {

// Calls body(chunk) once for every chunk in [0, chunks), spread over up to
// `threads` threads (the caller's thread included); returns when all are done.
void parallel_for(std::size_t chunks, int threads, const std::function<void(std::size_t)> &body);

}  // namespace zorvel
