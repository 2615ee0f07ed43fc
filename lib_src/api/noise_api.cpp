// White-noise streams of both kinds.
#include <climits>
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

extern "C" zorvel_status zorvel_noise_skip(zorvel_noise *noise, size_t count) {
    using namespace zorvel;
    if (noise == nullptr) return fail(ZORVEL_ERR_INPUT, "zorvel_noise_skip: the stream is missing");
    if (!live(noise)) return refuse_dead("zorvel_noise_skip");
    if (count > ZORVEL_NOISE_SKIP_MAX)
        return fail(ZORVEL_ERR_SIZE, "zorvel_noise_skip: a skip of " + std::to_string(count) +
                                         " deviates is beyond the stream's reach of 2^61 (its period)");
    if (std::holds_alternative<SpectralStream>(noise->stream)) return no_sequence("zorvel_noise_skip");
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
