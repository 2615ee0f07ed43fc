// The documented white-noise stream drawn by several threads with exactly the
// bits of one thread.
//
// The two congruential generators jump ahead in closed form, so their states
// are computed block by block in parallel. The shuffle table is the one
// sequential part: one table read, one subtraction and one store per uniform,
// on one thread, which also counts the accepted pairs of the polar method (two
// uniforms per attempt, so acceptance is known pair by pair). With every
// accepted pair's place in the output known, the logarithms and square roots
// run in parallel again. The three stages form a pipeline over rounds of
// blocks: while one thread shuffles a round, the others compute the states of
// the next and the deviates of the previous one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "noise/deviates.h"

namespace zorvel {

// Receives the deviates of positions [first, first + count) of one draw (the
// draw's first deviate is at 0); may be called from several threads at once,
// for disjoint ranges.
using NoiseSink = std::function<void(std::uint64_t first, const double *values, std::size_t count)>;

// Where a draw's deviates go: values[i] for position i when `values` is set,
// otherwise the sink.
struct DeviateTarget {
    double *values = nullptr;
    const NoiseSink *sink = nullptr;
};

// The next `count` deviates of the stream (state, spare): exactly what `count`
// calls of gaussian_deviate would return, leaving state and spare as they would,
// for any thread count (0: the available cores). A seed still asked for is done
// first. If the work buffers cannot be had, the draw runs on the caller's thread.
void draw_gaussian(UniformState &state, SpareDeviate &spare, std::uint64_t count, int threads,
                   const DeviateTarget &target);

// The state and spare `count` deviates later, without the logarithms and square
// roots of the deviates passed over (the last pair's one, if it leaves a spare).
void skip_gaussian(UniformState &state, SpareDeviate &spare, std::uint64_t count, int threads);

}  // namespace zorvel
