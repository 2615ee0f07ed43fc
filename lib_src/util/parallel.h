// Work split into a fixed set of chunks, run on the selected number of threads.
// The chunks do not depend on the thread count, so neither do the results.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>

namespace zorvel {

// Calls body(chunk) once for every chunk in [0, chunks), spread over up to
// `threads` threads (the caller's thread included); returns when all are done.
void parallel_for(std::size_t chunks, int threads, const std::function<void(std::size_t)> &body);

// Calls body(i) for every i in [0, count), in pieces of a fixed number of
// values spread over up to `threads` threads: for work value by value, whose
// results cannot depend on the split.
template <class Body>
void parallel_for_each(std::size_t count, int threads, const Body &body);

// The size of a stage's chunks: `normal`, the stage's own constant, unless a
// ChunkLimitForTests is alive, which caps every stage's chunks so that small
// grids and draws are split as large ones are. Stages round the result to what
// they need (a whole number of pairs, of aligned units).
std::size_t chunk_size(std::size_t normal);

// Test-only: caps chunk_size() at `units` while it lives. Set it before the
// work starts, not while threads run.
class ChunkLimitForTests {
  public:
    explicit ChunkLimitForTests(std::size_t units);
    ~ChunkLimitForTests();
    ChunkLimitForTests(const ChunkLimitForTests &) = delete;
    ChunkLimitForTests &operator=(const ChunkLimitForTests &) = delete;

  private:
    std::size_t previous_;
};

template <class Body>
void parallel_for_each(std::size_t count, int threads, const Body &body) {
    const std::size_t piece = chunk_size(std::size_t{1} << 15);
    parallel_for((count + piece - 1) / piece, threads, [&](std::size_t k) {
        const std::size_t end = std::min(count, (k + 1) * piece);
        for (std::size_t i = k * piece; i < end; ++i) body(i);
    });
}

}  // namespace zorvel
