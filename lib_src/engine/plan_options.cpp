// The public options resolved into a plan's settings.
#include "engine/plan_options.h"

#include <cmath>
#include <string>

#include "base/failure.h"
#include "base/settings.h"

namespace zorvel {

zorvel_options default_options() {
    zorvel_options options{};
    options.transform = ZORVEL_TRANSFORM_DEFAULT;
    options.threads = 0;
    options.padding = ZORVEL_PADDING_EXACT;
    options.padding_tolerance = 0.01;
    options.progress = nullptr;
    options.progress_data = nullptr;
    options.embedding = ZORVEL_EMBEDDING_AUTO;
    options.approximate = 0;
    options.max_nodes = 0.0;
    options.noise = ZORVEL_NOISE_DEFAULT;
    options.effort = ZORVEL_EFFORT_ESTIMATE;
    return options;
}

zorvel_status resolve_noise(const zorvel_options &options, int &noise) {
    const bool exact = options.padding != ZORVEL_PADDING_COMPACT;
    switch (options.noise) {
        case ZORVEL_NOISE_DEFAULT: noise = exact ? ZORVEL_NOISE_SPECTRAL : ZORVEL_NOISE_COUNTER; return ZORVEL_OK;
        case ZORVEL_NOISE_COUNTER:
        case ZORVEL_NOISE_DOCUMENTED: noise = options.noise; return ZORVEL_OK;
        case ZORVEL_NOISE_SPECTRAL:
            if (!exact)
                return fail(ZORVEL_ERR_INPUT,
                            "the spectral stream draws noise on every node of the extended grid, which compact "
                            "padding leaves empty: take the counter or documented stream, or exact padding");
            noise = options.noise;
            return ZORVEL_OK;
        default:
            return fail(ZORVEL_ERR_INPUT, "the noise option is " + std::to_string(options.noise) +
                                              ", it must be ZORVEL_NOISE_DEFAULT, _SPECTRAL, _COUNTER or _DOCUMENTED");
    }
}

zorvel_status resolve_options(const zorvel_options *given, PlanSettings &settings) {
    const zorvel_options options = given != nullptr ? *given : default_options();
    ComputeSettings compute;
    if (const zorvel_status status = resolve_compute_settings(options, compute); status != ZORVEL_OK)
        return status;
    PlanSettings resolved;
    resolved.transform = compute.transform;
    resolved.threads = compute.threads;
    resolved.effort = compute.effort;
    if (options.padding != ZORVEL_PADDING_EXACT && options.padding != ZORVEL_PADDING_COMPACT)
        return fail(ZORVEL_ERR_INPUT, "the padding option is " + std::to_string(options.padding) +
                                          ", it must be ZORVEL_PADDING_EXACT or ZORVEL_PADDING_COMPACT");
    resolved.padding = options.padding == ZORVEL_PADDING_EXACT ? Padding::exact : Padding::compact;
    if (!(options.padding_tolerance > 0.0 && options.padding_tolerance < 1.0))
        return fail(ZORVEL_ERR_INPUT, "the padding tolerance must lie strictly between 0 and 1");
    resolved.tolerance = options.padding_tolerance;
    switch (options.embedding) {
        case ZORVEL_EMBEDDING_AUTO: resolved.embedding = EmbeddingChoice::automatic; break;
        case ZORVEL_EMBEDDING_PERIODIC: resolved.embedding = EmbeddingChoice::periodic; break;
        case ZORVEL_EMBEDDING_CUTOFF:
        case ZORVEL_EMBEDDING_INTRINSIC: resolved.embedding = EmbeddingChoice::cutoff; break;
        default:
            return fail(ZORVEL_ERR_INPUT, "the embedding option is " + std::to_string(options.embedding) +
                                              ", it must be ZORVEL_EMBEDDING_AUTO, _PERIODIC, _CUTOFF or _INTRINSIC");
    }
    if (options.approximate != 0 && options.approximate != 1)
        return fail(ZORVEL_ERR_INPUT, "the approximate option is " + std::to_string(options.approximate) +
                                          ", it must be 0 or 1");
    resolved.approximate = options.approximate == 1;
    if (!(options.max_nodes >= 0.0 && std::isfinite(options.max_nodes)))
        return fail(ZORVEL_ERR_INPUT, "the max_nodes option must be 0 (the default budget) or a positive node count");
    resolved.max_nodes = options.max_nodes;
    resolved.progress = options.progress;
    resolved.progress_data = options.progress_data;
    const zorvel_status noise = resolve_noise(options, resolved.noise);
    if (noise != ZORVEL_OK) return noise;
    settings = resolved;
    return ZORVEL_OK;
}

}  // namespace zorvel
