#include "noise/counter_stream.h"

#include <Random123/philox.h>

#include <algorithm>
#include <cstring>

#include "base/parallel.h"
#include "noise/normal_pair.h"
#include "noise/vector_builds.h"

namespace zorvel {

namespace {

// Pairs computed together: the block function runs over them as one loop of
// separate lanes, then the transform does, both as vector instructions.
constexpr std::size_t kPairsPerBatch = 128;

// The deviates of pairs [first_pair, first_pair + kPairsPerBatch) into
// out[0 .. 2 * kPairsPerBatch). The operations are exact integer ones and
// unfused IEEE ones, so every instruction set gives the same bits, only wider.
ZORVEL_VECTOR_BUILDS
void deviate_batch(std::uint64_t seed, std::uint64_t realisation, std::uint64_t first_pair, double *out) {
    std::uint32_t w0[kPairsPerBatch], w1[kPairsPerBatch], w2[kPairsPerBatch], w3[kPairsPerBatch];
    const philox4x32_key_t key = {{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)}};
    const std::uint32_t r0 = static_cast<std::uint32_t>(realisation);
    const std::uint32_t r1 = static_cast<std::uint32_t>(realisation >> 32);
    for (std::size_t i = 0; i < kPairsPerBatch; ++i) {
        const std::uint64_t pair = first_pair + i;
        const philox4x32_ctr_t counter = {
            {static_cast<std::uint32_t>(pair), static_cast<std::uint32_t>(pair >> 32), r0, r1}};
        const philox4x32_ctr_t block = philox4x32_R(10, counter, key);
        w0[i] = block.v[0];
        w1[i] = block.v[1];
        w2[i] = block.v[2];
        w3[i] = block.v[3];
    }
    for (std::size_t i = 0; i < kPairsPerBatch; ++i) {
        const std::uint64_t radius_bits = (std::uint64_t{w1[i]} << 32) | w0[i];
        const std::uint64_t angle_bits = (std::uint64_t{w3[i]} << 32) | w2[i];
        normal_pair::box_muller(radius_bits, angle_bits, out[2 * i], out[2 * i + 1]);
    }
}

// Deviates per piece of a parallel fill. Any split gives the same bits (each
// deviate depends on its position alone); pieces of a fixed size keep the
// work even between threads.
std::size_t piece_size() { return std::max<std::size_t>(2 * kPairsPerBatch, chunk_size(std::size_t{1} << 15)); }

}  // namespace

void philox_block(const std::uint32_t counter[4], const std::uint32_t key[2], std::uint32_t out[4]) {
    const philox4x32_ctr_t c = {{counter[0], counter[1], counter[2], counter[3]}};
    const philox4x32_key_t k = {{key[0], key[1]}};
    const philox4x32_ctr_t r = philox4x32_R(10, c, k);
    std::copy(r.v, r.v + 4, out);
}

void counter_deviates(std::uint64_t seed, std::uint64_t realisation, std::uint64_t first, double *values,
                      std::size_t count) {
    constexpr std::size_t kBatch = 2 * kPairsPerBatch;
    double batch[kBatch];
    // Batches start at even positions, counted from the pair that holds
    // `first` (offsets, so that positions near 2^64 do not wrap); the first
    // and last batches may be partly used.
    const std::uint64_t first_pair = first / 2;
    const std::size_t lead = static_cast<std::size_t>(first % 2);
    const std::size_t total = lead + count;
    for (std::size_t offset = 0; offset < total; offset += kBatch) {
        const std::size_t lo = std::max(offset, lead), hi = std::min(offset + kBatch, total);
        double *target = values + (lo - lead);
        const std::uint64_t pair = first_pair + offset / 2;
        if (lo == offset && hi == offset + kBatch) {
            deviate_batch(seed, realisation, pair, target);
        } else {
            deviate_batch(seed, realisation, pair, batch);
            std::memcpy(target, batch + (lo - offset), (hi - lo) * sizeof(double));
        }
    }
}

void CounterStream::fill(double *values, std::size_t count, int threads) {
    const std::size_t piece = piece_size();
    const std::uint64_t seed = seed_, realisation = realisation_, position = position_;
    parallel_for((count + piece - 1) / piece, threads, [&](std::size_t k) {
        const std::size_t first = k * piece;
        counter_deviates(seed, realisation, position + first, values + first, std::min(piece, count - first));
    });
    position_ += count;
}

void CounterStream::fill_to(std::uint64_t count, int threads, const NoiseSink &sink) {
    const std::size_t piece = piece_size();
    const std::uint64_t seed = seed_, realisation = realisation_, position = position_;
    parallel_for(static_cast<std::size_t>((count + piece - 1) / piece), threads, [&](std::size_t k) {
        const std::uint64_t first = std::uint64_t{k} * piece;
        const std::uint64_t end = std::min<std::uint64_t>(first + piece, count);
        // Handed on in stretches of a small buffer on the thread's stack.
        constexpr std::size_t kStretch = 8 * kPairsPerBatch;
        double values[kStretch];
        for (std::uint64_t at = first; at < end; at += kStretch) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kStretch, end - at));
            counter_deviates(seed, realisation, position + at, values, n);
            sink(at, values, n);
        }
    });
    position_ += count;
}

}  // namespace zorvel
