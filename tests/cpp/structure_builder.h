// Structures of the zorvel_ interface for the tests, in one line each.
#pragma once

#include <vector>

#include "zorvel/zorvel.h"

namespace zorvel_test {

// Model, weight, lengths along the principal axes, the first two axes and the exponent.
inline zorvel_structure structure(int model, double weight, double l0, double l1, double l2,
                                  std::vector<double> a1 = {1, 0, 0}, std::vector<double> a2 = {0, 1, 0},
                                  double exponent = 1.0) {
    zorvel_structure s{};
    s.weight = weight;
    s.model = model;
    s.exponent = exponent;
    s.length[0] = l0, s.length[1] = l1, s.length[2] = l2;
    for (int k = 0; k < 3; ++k) s.axis1[k] = a1[k], s.axis2[k] = a2[k];
    return s;
}

}  // namespace zorvel_test
