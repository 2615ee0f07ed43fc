// The flow perturbations and the directional derivative of one field on both
// transforms, diagnostic files included.
//   build-bench/bench/bench_flow [N] > /dev/null      (default 96)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "pressure.h"
#include "bench_timing.h"
#include "toolsZORVEL.h"

int main(int argc, char **argv) {
    const int size = argc > 1 ? std::atoi(argv[1]) : 96;
    // The diagnostic files go to a scratch directory.
    char scratch[] = "/tmp/zorvel_bench_XXXXXX";
    if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) return 1;
    setenv("ZORVEL_DIAG_DIR", scratch, 1);

    grid_mod grid{size, size, size, 1.0, 1.0, 1.0, 0, 0, 0};
    int type = 1;
    double alpha = 1.0, var = 1.0, mean = 2.0, variance = 1.0;
    double scf[3] = {0.2 * size, 0.15 * size, 0.1 * size};
    double ap[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    vario_mod vario{1, &type, &alpha, ap, scf, &var};
    statistic_mod stat{0, 1, &mean, 1, &variance};
    pressure_mod gradient{1.0, 0.0, 0.0};
    realization_mod noise{0, 0, nullptr}, field{0, 0, nullptr};
    long seed = 5;
    generate(&seed, size * size * size, &noise);
    int n[3] = {0, 0, 0};
    ZORVEL2(vario, grid, n, &noise, &field);

    for (const char *backend : {"fftw", "fourt"}) {
        setenv("ZORVEL_FFT", backend, 1);
        realization_mod p{0, 0, nullptr}, vx{0, 0, nullptr}, vy{0, 0, nullptr}, vz{0, 0, nullptr};
        auto start = std::chrono::steady_clock::now();
        FFTPressure(n, grid, &field, stat, gradient, &p, &vx, &vy, &vz, 0);
        std::fprintf(stderr, "FFTPressure %-6s %7.3f s (extended grid %d x %d x %d)\n", backend,
                    seconds_since(start), n[0], n[1], n[2]);
        realization_mod dz{0, 0, nullptr};
        double dir[3] = {1, 1, 0};
        start = std::chrono::steady_clock::now();
        derivReal(&field, &dz, dir, &grid, vario);  // its echo goes to standard output
        std::fprintf(stderr, "derivReal   %-6s %7.3f s\n", backend, seconds_since(start));
        std::free(p.vector), std::free(vx.vector), std::free(vy.vector), std::free(vz.vector);
        std::free(dz.vector);
    }
    std::filesystem::remove_all(scratch);
    return 0;
}
