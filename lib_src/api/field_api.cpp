// From the normal field to the field the caller asked for.
#include <cmath>

#include "base/failure.h"
#include "handles/handles.h"
#include "model/checks.h"
#include "base/parallel.h"
#include "stats/field_kind.h"

namespace {
constexpr std::size_t kPiece = 1 << 15;
}  // namespace

extern "C" zorvel_status zorvel_field_transform(const double *in, double *out, size_t count, double mean,
                                                double variance, int kind, int threads) {
    using namespace zorvel;
    zorvel_status status = check_statistics(mean, variance, kind);
    if (status != ZORVEL_OK) return status;
    if ((in == nullptr || out == nullptr) && count > 0)
        return fail(ZORVEL_ERR_INPUT, "zorvel_field_transform: the field is missing");
    if (threads < 0) return fail(ZORVEL_ERR_INPUT, "zorvel_field_transform: the thread count must not be negative");
    const FieldKind to_kind = FieldKind::of(mean, variance, kind);
    const std::size_t piece = chunk_size(kPiece);
    parallel_for((count + piece - 1) / piece, resolve_threads(threads), [&](std::size_t k) {
        const std::size_t end = std::min(count, (k + 1) * piece);
        for (std::size_t i = k * piece; i < end; ++i) out[i] = to_kind(in[i]);
    });
    // A field beyond the reach the statistics allow (a given one) can still overflow.
    status = check_values("transformed field value", out, count, resolve_threads(threads));
    if (status != ZORVEL_OK)
        return fail(status, std::string("zorvel_field_transform: ") + last_error_text() + " (the field overflowed)");
    return ZORVEL_OK;
}
