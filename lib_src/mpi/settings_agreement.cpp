#include "mpi/settings_agreement.h"

#include <cstdio>
#include <string>
#include <vector>

#include "mpi/agreement.h"

namespace zorvel::mpi {

namespace {

// Every digit of a real, so that ranks differing in the last bit differ here too.
std::string exactly(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

const char *padding_name(Padding padding) { return padding == Padding::exact ? "exact" : "compact"; }

const char *embedding_name(EmbeddingChoice embedding) {
    switch (embedding) {
        case EmbeddingChoice::automatic: return "auto";
        case EmbeddingChoice::periodic: return "periodic";
        case EmbeddingChoice::cutoff: return "cutoff or intrinsic";
    }
    return "unknown";
}

const char *effort_name(FftEffort effort) {
    switch (effort) {
        case FftEffort::estimate: return "estimate";
        case FftEffort::measure: return "measure";
        case FftEffort::patient: return "patient";
    }
    return "unknown";
}

// The settings that shape the plan, the noise or the transforms, each named
// with the environment variable that sets it.
std::vector<NamedSetting> shared_settings(const PlanSettings &s) {
    return {
        {"padding (ZORVEL_PADDING)", padding_name(s.padding)},
        {"noise stream (ZORVEL_NOISE)", s.noise == ZORVEL_NOISE_DOCUMENTED ? "documented" : "counter"},
        {"embedding (ZORVEL_EMBEDDING)", embedding_name(s.embedding)},
        {"padding tolerance", exactly(s.tolerance)},
        {"node budget (max_nodes)", exactly(s.max_nodes)},
        {"approximate option", s.approximate ? "1" : "0"},
        {"FFTW effort (ZORVEL_EFFORT)", effort_name(s.effort)},
        {"transform (ZORVEL_FFT)", s.transform == FftBackend::fftw ? "fftw" : "fourt"},
    };
}

}  // namespace

zorvel_status agree_on_settings(MPI_Comm comm, zorvel_status resolved, const PlanSettings &settings) {
    const zorvel_status status = agree(comm, resolved);
    if (status != ZORVEL_OK) return status;
    return agree_with_first_rank(comm, shared_settings(settings));
}

}  // namespace zorvel::mpi
