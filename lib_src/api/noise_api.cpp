// White-noise streams of both kinds.
#include <climits>
#include <cstdio>
#include <string>
#include <type_traits>

#include "base/failure.h"
#include "handles/handles.h"
#include "model/checks.h"
#include "engine/plan_options.h"

namespace {
zorvel_status no_place(const char *where) {
    return zorvel::fail(ZORVEL_ERR_INPUT, std::string(where) + ": no place for the stream was given");
}
// The spectral stream's modes live on a plan's spectrum, not in a sequence.
zorvel_status no_sequence(const char *where) {
    return zorvel::fail(ZORVEL_ERR_INPUT, std::string(where) +
                                              ": the spectral stream has no sequence of deviates; its white noise "
                                              "on a plan is zorvel_plan_noise's");
}

// The documented stream's skip rate, as measured for ZORVEL_NOISE_DOCUMENTED_SKIP_MAX.
constexpr double kDocumentedSkipsPerSecond = 1.5e8;

// "about 3 minutes", "about 490 years": the rough time of `seconds`.
std::string rough_duration(double seconds) {
    struct Unit {
        const char *name;
        double seconds;
    };
    static const Unit units[] = {{"years", 365.25 * 86400.0}, {"days", 86400.0}, {"hours", 3600.0},
                                 {"minutes", 60.0}, {"seconds", 1.0}};
    for (const Unit &unit : units) {
        if (seconds < 2.0 * unit.seconds && unit.seconds > 1.0) continue;
        const double amount = seconds / unit.seconds;
        char text[64];
        std::snprintf(text, sizeof text, "about %.*f %s", amount < 10.0 ? 1 : 0, amount, unit.name);
        return text;
    }
    return "";
}

// Why `count` deviates cannot be skipped on this stream; empty when they can.
std::string skip_refusal(const zorvel_noise *noise, std::uint64_t count) {
    if (count > ZORVEL_NOISE_SKIP_MAX)
        return "a skip of " + std::to_string(count) + " deviates is beyond the stream's reach of 2^61 (its period)";
    if (!std::holds_alternative<zorvel::GaussianStream>(noise->stream) || count <= ZORVEL_NOISE_DOCUMENTED_SKIP_MAX)
        return {};
    return "a skip of " + std::to_string(count) + " deviates of the documented stream would take " +
           rough_duration(static_cast<double>(count) / kDocumentedSkipsPerSecond) +
           " (it steps through every deviate it passes over, and skips at most " +
           std::to_string(ZORVEL_NOISE_DOCUMENTED_SKIP_MAX) +
           ", about a minute's work); the counter stream (noise=\"counter\") or the spectral one reaches any "
           "realisation at once";
}
}  // namespace

extern "C" zorvel_status zorvel_noise_create(long seed, zorvel_noise **noise) {
    using namespace zorvel;
    return guarded("zorvel_noise_create", [&] {
        if (noise == nullptr) return no_place("zorvel_noise_create");
        const zorvel_status status = check_seed(seed);
        if (status != ZORVEL_OK) return status;
        *noise = new zorvel_noise{GaussianStream(seed), {}};
        return ZORVEL_OK;
    });
}

extern "C" zorvel_status zorvel_noise_create_counter(uint64_t seed, zorvel_noise **noise) {
    using namespace zorvel;
    return guarded("zorvel_noise_create_counter", [&] {
        if (noise == nullptr) return no_place("zorvel_noise_create_counter");
        *noise = new zorvel_noise{CounterStream(seed), {}};
        return ZORVEL_OK;
    });
}

extern "C" zorvel_status zorvel_noise_create_spectral(uint64_t seed, zorvel_noise **noise) {
    using namespace zorvel;
    return guarded("zorvel_noise_create_spectral", [&] {
        if (noise == nullptr) return no_place("zorvel_noise_create_spectral");
        *noise = new zorvel_noise{SpectralStream(seed), {}};
        return ZORVEL_OK;
    });
}

extern "C" zorvel_status zorvel_noise_create_for(const zorvel_options *options, uint64_t seed,
                                                 zorvel_noise **noise) {
    using namespace zorvel;
    zorvel_options chosen;
    zorvel_options_init(&chosen);
    if (options != nullptr) chosen = *options;
    int stream = 0;
    if (const zorvel_status status = resolve_noise(chosen, stream); status != ZORVEL_OK) return status;
    if (stream == ZORVEL_NOISE_SPECTRAL) return zorvel_noise_create_spectral(seed, noise);
    if (stream == ZORVEL_NOISE_COUNTER) return zorvel_noise_create_counter(seed, noise);
    if (seed > static_cast<uint64_t>(LONG_MAX))
        return fail(ZORVEL_ERR_INPUT, "the seed is " + std::to_string(seed) +
                                          "; the documented stream takes seeds of magnitude at most 2147483562");
    return zorvel_noise_create(static_cast<long>(seed), noise);
}

extern "C" int zorvel_noise_kind(const zorvel_noise *noise) {
    if (!zorvel::live(noise)) return -1;
    if (std::holds_alternative<zorvel::SpectralStream>(noise->stream)) return ZORVEL_NOISE_SPECTRAL;
    return std::holds_alternative<zorvel::CounterStream>(noise->stream) ? ZORVEL_NOISE_COUNTER
                                                                        : ZORVEL_NOISE_DOCUMENTED;
}

extern "C" zorvel_status zorvel_noise_fill(zorvel_noise *noise, double *values, size_t count) {
    using namespace zorvel;
    return guarded("zorvel_noise_fill", [&] {
        if (noise != nullptr && !live(noise)) return refuse_dead("zorvel_noise_fill");
        if (noise == nullptr || (values == nullptr && count > 0))
            return fail(ZORVEL_ERR_INPUT, "zorvel_noise_fill: the stream or the values are missing");
        if (std::holds_alternative<SpectralStream>(noise->stream)) return no_sequence("zorvel_noise_fill");
        std::visit(
            [&](auto &stream) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, SpectralStream>)
                    stream.fill(values, count, 1);
            },
            noise->stream);
        return ZORVEL_OK;
    });
}

extern "C" zorvel_status zorvel_noise_check_skip(const zorvel_noise *noise, uint64_t count) {
    using namespace zorvel;
    if (noise == nullptr) return fail(ZORVEL_ERR_INPUT, "zorvel_noise_check_skip: the stream is missing");
    if (!live(noise)) return refuse_dead("zorvel_noise_check_skip");
    const std::string refusal = skip_refusal(noise, count);
    return refusal.empty() ? ZORVEL_OK : fail(ZORVEL_ERR_SIZE, refusal);
}

extern "C" zorvel_status zorvel_noise_skip(zorvel_noise *noise, size_t count) {
    using namespace zorvel;
    if (noise == nullptr) return fail(ZORVEL_ERR_INPUT, "zorvel_noise_skip: the stream is missing");
    if (!live(noise)) return refuse_dead("zorvel_noise_skip");
    if (std::holds_alternative<SpectralStream>(noise->stream)) return no_sequence("zorvel_noise_skip");
    const std::string refusal = skip_refusal(noise, count);
    if (!refusal.empty()) return fail(ZORVEL_ERR_SIZE, "zorvel_noise_skip: " + refusal);
    std::visit(
        [&](auto &stream) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, SpectralStream>) stream.skip(count);
        },
        noise->stream);
    return ZORVEL_OK;
}

extern "C" zorvel_status zorvel_noise_seek(zorvel_noise *noise, uint64_t realisation) {
    using namespace zorvel;
    if (noise == nullptr) return fail(ZORVEL_ERR_INPUT, "zorvel_noise_seek: the stream is missing");
    if (!live(noise)) return refuse_dead("zorvel_noise_seek");
    if (SpectralStream *spectral = std::get_if<SpectralStream>(&noise->stream)) {
        spectral->seek(realisation);
        return ZORVEL_OK;
    }
    CounterStream *counter = std::get_if<CounterStream>(&noise->stream);
    if (counter == nullptr)
        return fail(ZORVEL_ERR_INPUT, "zorvel_noise_seek: the documented stream is a sequence without "
                                      "realisations; zorvel_noise_skip moves it on");
    counter->seek(realisation);
    return ZORVEL_OK;
}

extern "C" zorvel_status zorvel_noise_clone(const zorvel_noise *noise, zorvel_noise **copy) {
    using namespace zorvel;
    return guarded("zorvel_noise_clone", [&] {
        if (noise != nullptr && !live(noise)) return refuse_dead("zorvel_noise_clone");
        if (noise == nullptr || copy == nullptr)
            return fail(ZORVEL_ERR_INPUT, "zorvel_noise_clone: the stream or the place for its copy is missing");
        *copy = new zorvel_noise{noise->stream, {}};
        return ZORVEL_OK;
    });
}

extern "C" void zorvel_noise_destroy(zorvel_noise *noise) {
    zorvel::destroy_handle(noise, "zorvel_noise_destroy");
}
