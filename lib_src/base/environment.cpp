#include "base/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/failure.h"

namespace zorvel {

namespace {

// A whole decimal count from 1 to kMostThreads, nothing else on the value.
bool parse_count(const char *text, int &count) {
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 1 || value > kMostThreads) return false;
    count = static_cast<int>(value);
    return true;
}

bool read_transform(const char *text, zorvel_options &options) {
    if (std::strcmp(text, "fftw") == 0) options.transform = ZORVEL_TRANSFORM_FFTW;
    else if (std::strcmp(text, "fourt") == 0) options.transform = ZORVEL_TRANSFORM_REFERENCE;
    else return false;
    return true;
}

bool read_threads(const char *text, zorvel_options &options) { return parse_count(text, options.threads); }

bool read_padding(const char *text, zorvel_options &options) {
    if (std::strcmp(text, "exact") == 0) options.padding = ZORVEL_PADDING_EXACT;
    else if (std::strcmp(text, "compact") == 0) options.padding = ZORVEL_PADDING_COMPACT;
    else return false;
    return true;
}

bool read_noise(const char *text, zorvel_options &options) {
    if (std::strcmp(text, "spectral") == 0) options.noise = ZORVEL_NOISE_SPECTRAL;
    else if (std::strcmp(text, "counter") == 0) options.noise = ZORVEL_NOISE_COUNTER;
    else if (std::strcmp(text, "documented") == 0) options.noise = ZORVEL_NOISE_DOCUMENTED;
    else return false;
    return true;
}

bool read_embedding(const char *text, zorvel_options &options) {
    if (std::strcmp(text, "auto") == 0) options.embedding = ZORVEL_EMBEDDING_AUTO;
    else if (std::strcmp(text, "periodic") == 0) options.embedding = ZORVEL_EMBEDDING_PERIODIC;
    else if (std::strcmp(text, "cutoff") == 0) options.embedding = ZORVEL_EMBEDDING_CUTOFF;
    else if (std::strcmp(text, "intrinsic") == 0) options.embedding = ZORVEL_EMBEDDING_INTRINSIC;
    else return false;
    return true;
}

bool read_effort(const char *text, zorvel_options &options) {
    if (std::strcmp(text, "estimate") == 0) options.effort = ZORVEL_EFFORT_ESTIMATE;
    else if (std::strcmp(text, "measure") == 0) options.effort = ZORVEL_EFFORT_MEASURE;
    else if (std::strcmp(text, "patient") == 0) options.effort = ZORVEL_EFFORT_PATIENT;
    else return false;
    return true;
}

struct Setting {
    const char *name;
    const char *expected;  // the known values, for the message
    bool (*read)(const char *text, zorvel_options &options);  // false: unknown, options untouched
};

constexpr Setting kTransform{"ZORVEL_FFT", "fftw or fourt", read_transform};
constexpr Setting kThreads{"ZORVEL_THREADS", "a thread count from 1 to 256", read_threads};
constexpr Setting kPadding{"ZORVEL_PADDING", "exact or compact", read_padding};
constexpr Setting kNoise{"ZORVEL_NOISE", "counter or documented", read_noise};
constexpr Setting kEffort{"ZORVEL_EFFORT", "estimate, measure or patient", read_effort};
constexpr Setting kEmbedding{"ZORVEL_EMBEDDING", "auto, periodic, cutoff or intrinsic", read_embedding};

// The variable's value; null when it is unset or empty (empty counts as unset).
const char *value_of(const Setting &setting) {
    const char *value = std::getenv(setting.name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// False when the variable holds an unknown value.
bool apply(const Setting &setting, zorvel_options &options) {
    const char *value = value_of(setting);
    return value == nullptr || setting.read(value, options);
}

}  // namespace

zorvel_status read_environment(zorvel_options &options) {
    zorvel_options read = options;
    for (const Setting *setting : {&kTransform, &kThreads, &kPadding, &kEmbedding, &kNoise, &kEffort}) {
        if (!apply(*setting, read))
            return fail(ZORVEL_ERR_INPUT, std::string(setting->name) + "=" + value_of(*setting) +
                                              " is not a known setting; expected " + setting->expected);
    }
    options = read;
    return ZORVEL_OK;
}

ComputeSettings documented_settings() {
    zorvel_options options;
    zorvel_options_init(&options);  // threads 0: the available cores
    // Each variable on its own: an unknown value leaves only its own default.
    apply(kTransform, options);
    apply(kThreads, options);
    apply(kEffort, options);
    ComputeSettings settings;
    if (options.transform == ZORVEL_TRANSFORM_REFERENCE || !fftw_built_in())
        settings.transform = FftBackend::reference;
    else
        settings.transform = FftBackend::fftw;
    settings.threads = resolve_threads(options.threads);
    settings.effort = options.effort == ZORVEL_EFFORT_MEASURE   ? FftEffort::measure
                      : options.effort == ZORVEL_EFFORT_PATIENT ? FftEffort::patient
                                                                : FftEffort::estimate;
    return settings;
}

zorvel_status settings_from_environment(ComputeSettings &settings) {
    zorvel_options options;
    zorvel_options_init(&options);  // threads 0: the available cores
    const zorvel_status status = read_environment(options);
    return status == ZORVEL_OK ? resolve_compute_settings(options, settings) : status;
}

std::string wisdom_location() {
    const char *given = std::getenv("ZORVEL_WISDOM");
    if (given != nullptr && *given != '\0') return std::strcmp(given, "off") == 0 ? "" : given;
    const char *cache = std::getenv("XDG_CACHE_HOME");
    std::string directory;
    if (cache != nullptr && cache[0] == '/') {
        directory = cache;
    } else {
        const char *home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return "";
        directory = std::string(home) + "/.cache";
    }
    return directory + "/zorvel/";
}

std::string diagnostic_directory() {
    const char *directory = std::getenv("ZORVEL_DIAG_DIR");
    return directory != nullptr ? directory : "";
}

}  // namespace zorvel
