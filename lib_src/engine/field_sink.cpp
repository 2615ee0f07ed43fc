#include "engine/field_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/extended_grid.h"
#include "base/parallel.h"

namespace zorvel {

namespace {

// values[0, n) through the kind into out, noting whether every value before
// and after it is finite.
bool take_through(const FieldKind &kind, const double *values, std::size_t n, double *out) {
    bool all_finite = true;
    if (kind.identity()) {
        for (std::size_t i = 0; i < n; ++i) {
            all_finite &= std::isfinite(values[i]);
            out[i] = values[i];
        }
        return all_finite;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double value = kind(values[i]);
        all_finite &= std::isfinite(values[i]) && std::isfinite(value);
        out[i] = value;
    }
    return all_finite;
}

}  // namespace

FieldSink::~FieldSink() {
    if (owned_) std::free(field_);
}

bool FieldSink::make_array(std::size_t cells) {
    field_ = static_cast<double *>(std::malloc(cells * sizeof(double)));
    owned_ = field_ != nullptr;
    return owned_;
}

SpectralEngine::Planes FieldSink::taker(const WorkGrid &rows, const grid_mod &grid, bool with_kind) {
    if (field_ == nullptr) return nullptr;
    const FieldKind *kind = with_kind && kind_ ? &*kind_ : nullptr;
    return [this, &rows, grid, kind](std::size_t z0, std::size_t z1) {
        const std::size_t nx = static_cast<std::size_t>(grid.NX), ny = static_cast<std::size_t>(grid.NY);
        bool all_finite = true;
        for (std::size_t c = z0; c < std::min(z1, static_cast<std::size_t>(grid.NZ)); ++c)
            for (std::size_t b = 0; b < ny; ++b) {
                double *out = field_ + field_index(grid, 0, b, c);
                if (kind == nullptr)
                    std::memcpy(out, rows.row(b, c), nx * sizeof(double));
                else
                    all_finite &= take_through(*kind, rows.row(b, c), nx, out);
            }
        if (!all_finite) non_finite_.store(true, std::memory_order_relaxed);
    };
}

void FieldSink::receive(double *field) {
    field_ = field;
    owned_ = true;
}

// The kind over the whole field in place, checking as it goes.
void FieldSink::finish(std::size_t cells, int threads, bool kind_applied) {
    if (!kind_ || kind_applied) return;
    const std::size_t piece = chunk_size(std::size_t{1} << 15);
    parallel_for((cells + piece - 1) / piece, threads, [&](std::size_t k) {
        const std::size_t first = k * piece, n = std::min(cells, first + piece) - first;
        if (!take_through(*kind_, field_ + first, n, field_ + first))
            non_finite_.store(true, std::memory_order_relaxed);
    });
}

double *FieldSink::release() {
    owned_ = false;
    return field_;
}

}  // namespace zorvel
