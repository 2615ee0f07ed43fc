// Where a draw's white noise comes from, as the plan's one draw road asks for
// it (Plan::run). The kinds are in engine/noise_source_kinds.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/noise_order.h"
#include "engine/work_grid.h"
#include "noise/mode_stream.h"
#include "zorvel/zorvel.h"

namespace zorvel {

// What a source is told of the plan it draws on.
struct DrawPlace {
    const NoiseOrder &order;
    SpectralDomain domain;      // the extended domain, which keys the spectral stream's modes
    std::uint64_t plane_values;  // deviates after the grid's (the intrinsic embedding's plane)
    int threads;
};

class DrawSource {
  public:
    // How the noise reaches the work array:
    //   planes    any piece of planes computes its own noise, so the engine
    //             places it while the piece is in cache;
    //   sequence  the deviates come in order, all placed before the filter;
    //   spectrum  the engine draws the realisation's modes itself.
    enum class Road { planes, sequence, spectrum };

    virtual ~DrawSource() = default;
    virtual Road road() const = 0;
    // A plan the source cannot draw on is refused naming the reason.
    virtual zorvel_status check(const DrawPlace &) const { return ZORVEL_OK; }
    // Road::planes: the noise of the planes z0 <= z < z1 of the extended grid
    // (those of the noise order), on any thread, each plane once.
    virtual void place_planes(const DrawPlace &, WorkGrid &, std::size_t, std::size_t) const {}
    // Road::sequence: the grid's deviates in noise order, stop(fraction done)
    // asked between pieces; true gives up.
    using StopWithin = std::function<bool(double)>;
    virtual void place_sequence(const DrawPlace &, WorkGrid &, const StopWithin &) {}
    // Road::spectrum: the key of the realisation's modes.
    virtual SpectralKey spectral_key(const DrawPlace &) const { return {}; }
    // The place.plane_values deviates after the grid's, once it is placed.
    virtual void plane_deviates(const DrawPlace &place, double *out) = 0;
    // The draw is complete: a stream moves past what it took. An interrupted
    // or failed draw leaves it where it stood, to draw the same noise again.
    virtual void advance() {}
};

}  // namespace zorvel
