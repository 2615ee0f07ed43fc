// Where a draw's field goes: the caller's array, as the filter leaves it or
// through the field's kind, or the work array itself handed over.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#include "engine/transform_engine.h"
#include "geostat.h"
#include "stats/field_kind.h"

namespace zorvel {

class FieldSink {
  public:
    // Into the caller's array of NX*NY*NZ values.
    static FieldSink copy(double *field) { return FieldSink(field, std::nullopt, Handover::none); }
    // Into the caller's array through `kind` (after the embedding's own
    // finishing), every value before and after it checked: finite() tells.
    static FieldSink of_kind(double *field, const FieldKind &kind) { return FieldSink(field, kind, Handover::none); }
    // The plan's last draw, with the least memory: the work array itself
    // becomes the field and the plan is spent.
    static FieldSink last_draw() { return FieldSink(nullptr, std::nullopt, Handover::spend); }
    // A field of `kind` in an array of its own, the plan still usable: the
    // work array itself where the engine draws the noise in it whole (the
    // spectral stream), else a new array the field is taken into.
    static FieldSink new_array(const FieldKind &kind) { return FieldSink(nullptr, kind, Handover::keep); }

    ~FieldSink();
    FieldSink(const FieldSink &) = delete;
    FieldSink &operator=(const FieldSink &) = delete;

    bool hands_over() const { return handover_ != Handover::none; }
    bool spends_plan() const { return handover_ == Handover::spend; }
    // A new array for the field to be taken into; false when memory runs out.
    bool make_array(std::size_t cells);
    // The pass that takes the field's planes out of the engine's rows into the
    // array, through the kind when `with_kind`; none while there is no array.
    SpectralEngine::Planes taker(const WorkGrid &rows, const grid_mod &grid, bool with_kind);
    // The work array, handed over as the field.
    void receive(double *field);
    double *field() const { return field_; }
    // Once the embedding has finished the field: the kind, unless the taker applied it.
    void finish(std::size_t cells, int threads, bool kind_applied);
    bool finite() const { return !non_finite_.load(std::memory_order_relaxed); }
    // A field handed over (release with std::free); the sink lets it go.
    double *release();

  private:
    enum class Handover { none, spend, keep };
    FieldSink(double *field, std::optional<FieldKind> kind, Handover handover)
        : field_(field), kind_(kind), handover_(handover) {}

    double *field_;
    std::optional<FieldKind> kind_;
    Handover handover_;
    bool owned_ = false;  // field_ is an array of the sink's, not yet released
    std::atomic<bool> non_finite_{false};
};

}  // namespace zorvel
