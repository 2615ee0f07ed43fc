// Work split into a fixed set of chunks, run on the selected number of threads.
// The chunks do not depend on the thread count, so neither do the results.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace zorvel {

// Calls body(chunk) once for every chunk in [0, chunks), spread over up to
// `threads` threads (the caller's thread included); returns when all are done,
// or early when a StopPoll installed on the caller's thread asks to stop.
void parallel_for(std::size_t chunks, int threads, const std::function<void(std::size_t)> &body);

// A way to stop long work from the thread that started it. While a StopPoll
// lives on a thread, every parallel_for started on that thread asks `poll`
// between the chunks that thread runs (at most once per interval), so that
// the question is always asked on the caller's thread; once `poll` answers
// true, no thread takes a further chunk and the loops return early, leaving
// their work unfinished. The owner checks stopped() after each step.
class StopPoll {
  public:
    StopPoll(std::function<bool()> poll, std::chrono::milliseconds interval);
    ~StopPoll();
    StopPoll(const StopPoll &) = delete;
    StopPoll &operator=(const StopPoll &) = delete;

    // Asks `poll` when the interval has passed since it was last asked; true once stopped.
    bool check();
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // The poll of this thread, or null.
    static StopPoll *current();

  private:
    std::function<bool()> poll_;
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point next_;
    std::atomic<bool> stopped_{false};
    StopPoll *outer_;
};

}  // namespace zorvel
