// Options: their defaults, the environment's settings (read only here, on the
// front ends' request) and their resolution for a plan.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/failure.h"
#include "api/handles.h"
#include "util/cores.h"

namespace zorvel {

namespace {
constexpr int kMostThreads = 256;

// A whole decimal count >= 1, nothing else on the value.
bool parse_count(const char *text, int &count) {
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 1 || value > kMostThreads) return false;
    count = static_cast<int>(value);
    return true;
}

const char *setting(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;  // empty counts as unset
}

zorvel_status unknown(const char *name, const char *value, const char *expected) {
    return fail(ZORVEL_ERR_INPUT, std::string(name) + "=" + value + " is not a known setting; expected " + expected);
}
}  // namespace

int resolve_threads(int threads) {
    if (threads <= 0) threads = available_cores();
    return threads > kMostThreads ? kMostThreads : threads;
}

zorvel_status resolve_options(const zorvel_options *given, PlanSettings &settings) {
    zorvel_options options;
    zorvel_options_init(&options);
    if (given != nullptr) options = *given;
    PlanSettings resolved;
    switch (options.transform) {
        case ZORVEL_TRANSFORM_DEFAULT:
            resolved.transform = fftw_built_in() ? FftBackend::fftw : FftBackend::reference;
            break;
        case ZORVEL_TRANSFORM_REFERENCE: resolved.transform = FftBackend::reference; break;
        case ZORVEL_TRANSFORM_FFTW:
            if (!fftw_built_in()) return fail(ZORVEL_ERR_INPUT, "the FFTW transform was asked for, but this library was built without FFTW");
            resolved.transform = FftBackend::fftw;
            break;
        default:
            return fail(ZORVEL_ERR_INPUT, "the transform option is " + std::to_string(options.transform) +
                                              ", it must be ZORVEL_TRANSFORM_DEFAULT, _REFERENCE or _FFTW");
    }
    if (options.threads < 0)
        return fail(ZORVEL_ERR_INPUT, "the thread count is " + std::to_string(options.threads) +
                                          ", it must be 0 (all available cores) or more");
    resolved.threads = resolve_threads(options.threads);
    if (options.padding != ZORVEL_PADDING_EXACT && options.padding != ZORVEL_PADDING_COMPACT)
        return fail(ZORVEL_ERR_INPUT, "the padding option is " + std::to_string(options.padding) +
                                          ", it must be ZORVEL_PADDING_EXACT or ZORVEL_PADDING_COMPACT");
    resolved.padding = options.padding == ZORVEL_PADDING_EXACT ? Padding::exact : Padding::compact;
    if (!(options.padding_tolerance > 0.0 && options.padding_tolerance < 1.0))
        return fail(ZORVEL_ERR_INPUT, "the padding tolerance must lie strictly between 0 and 1");
    resolved.tolerance = options.padding_tolerance;
    resolved.progress = options.progress;
    resolved.progress_data = options.progress_data;
    settings = resolved;
    return ZORVEL_OK;
}

}  // namespace zorvel

extern "C" void zorvel_options_init(zorvel_options *options) {
    if (options == nullptr) return;
    options->transform = ZORVEL_TRANSFORM_DEFAULT;
    options->threads = 0;
    options->padding = ZORVEL_PADDING_EXACT;
    options->padding_tolerance = 0.01;
    options->progress = nullptr;
    options->progress_data = nullptr;
}

extern "C" zorvel_status zorvel_options_from_environment(zorvel_options *options) {
    using namespace zorvel;
    if (options == nullptr) return fail(ZORVEL_ERR_INPUT, "zorvel_options_from_environment: no options given");
    zorvel_options read = *options;
    if (const char *fft = setting("ZORVEL_FFT")) {
        if (std::strcmp(fft, "fftw") == 0) read.transform = ZORVEL_TRANSFORM_FFTW;
        else if (std::strcmp(fft, "fourt") == 0) read.transform = ZORVEL_TRANSFORM_REFERENCE;
        else return unknown("ZORVEL_FFT", fft, "fftw or fourt");
    }
    if (const char *threads = setting("ZORVEL_THREADS")) {
        if (!parse_count(threads, read.threads)) return unknown("ZORVEL_THREADS", threads, "a thread count from 1 to 256");
    }
    if (const char *padding = setting("ZORVEL_PADDING")) {
        if (std::strcmp(padding, "exact") == 0) read.padding = ZORVEL_PADDING_EXACT;
        else if (std::strcmp(padding, "compact") == 0) read.padding = ZORVEL_PADDING_COMPACT;
        else return unknown("ZORVEL_PADDING", padding, "exact or compact");
    }
    *options = read;
    return ZORVEL_OK;
}
