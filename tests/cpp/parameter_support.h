// The targets a parameter reader fills, released at the end of a test.
#pragma once

#include <cstdlib>
#include <string>

#include "test_support.h"
#include "toolsIO.h"

namespace zorvel_test {

inline std::string parameter_fixture(const char *name) {
    return std::string(ZORVEL_FIXTURES_DIR) + "/parameters/" + name;
}

struct ReaderTargets {
    long seed = -1;
    grid_mod grid{-1, -1, -1, -1.0, -1.0, -1.0, 7.0, 8.0, 9.0};
    string filename[8] = {};
    vario_mod variogram{-1, nullptr, nullptr, nullptr, nullptr, nullptr};
    statistic_mod stat{-1, -1, nullptr, -1, nullptr};
    pressure_mod pression{-1.0, -1.0, -1.0};

    ReaderTargets() = default;
    ReaderTargets(const ReaderTargets &) = delete;
    ~ReaderTargets() {
        for (string name : filename) std::free(name);
        std::free(variogram.vario);
        std::free(variogram.alpha);
        std::free(variogram.ap);
        std::free(variogram.scf);
        std::free(variogram.var);
        std::free(stat.mean);
        std::free(stat.variance);
    }
};

}  // namespace zorvel_test
