// Wall time of single forward transforms of large three-dimensional fields:
// a real field in real-input mode and a complex one in complex mode.
//   bench_fourt [repeats]   (default 3; the best time of the repeats is shown)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "geostat.h"

namespace {

struct Case {
    const char *name;
    int n[3];
    bool complex_input;
};

double seconds_for_one_transform(const Case &c, int repeats) {
    const long total = static_cast<long>(c.n[0]) * c.n[1] * c.n[2];
    const int longest = *std::max_element(c.n, c.n + 3);
    std::vector<double> re(total + 1), im(total + 1), workr(longest + 1), worki(longest + 1);
    std::mt19937_64 engine(1);
    std::normal_distribution<double> normal;
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        for (long j = 1; j <= total; ++j) {
            re[j] = normal(engine);
            im[j] = c.complex_input ? normal(engine) : 0.0;
        }
        int n[3] = {c.n[0], c.n[1], c.n[2]};
        const auto start = std::chrono::steady_clock::now();
        fourt(re.data(), im.data(), n, 3, 1, c.complex_input ? 1 : 0, workr.data(), worki.data());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const Case cases[] = {
        {"256 x 256 x 256, real input, forward", {256, 256, 256}, false},
        {"270 x 270 x 270, complex input, forward", {270, 270, 270}, true},
    };
    for (const Case &c : cases) std::printf("%-42s %8.3f s\n", c.name, seconds_for_one_transform(c, repeats));
    return 0;
}
