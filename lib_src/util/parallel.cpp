#include "util/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zorvel {

void parallel_for(std::size_t chunks, int threads, const std::function<void(std::size_t)> &body) {
    const std::size_t workers = std::min<std::size_t>(threads < 1 ? 1 : threads, chunks);
    if (workers <= 1) {
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) body(chunk);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t chunk = next++; chunk < chunks; chunk = next++) body(chunk);
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    try {
        for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    } catch (...) {
        // No more threads could be started: the ones running and this one finish the work.
    }
    work();
    for (auto &thread : pool) thread.join();
}

namespace {
std::atomic<std::size_t> chunk_limit{static_cast<std::size_t>(-1)};
}

std::size_t chunk_size(std::size_t normal) {
    return std::min(normal, chunk_limit.load(std::memory_order_relaxed));
}

ChunkLimitForTests::ChunkLimitForTests(std::size_t units) : previous_(chunk_limit.exchange(units)) {}

ChunkLimitForTests::~ChunkLimitForTests() { chunk_limit.store(previous_); }

}  // namespace zorvel
