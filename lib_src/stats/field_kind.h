// From the standard normal field to the field of a kind: mean + sd * value,
// then exp (lognormal) or 10 to that power (log10normal), in the documented
// arithmetic (10^x as exp(x ln 10)).
#pragma once

#include <cmath>

#include "zorvel/zorvel.h"

namespace zorvel {

struct FieldKind {
    static constexpr double kLn10 = 2.302585092994046;  // as the documented lognormal transform

    double mean = 0.0;
    double sd = 1.0;
    int kind = ZORVEL_KIND_NORMAL;

    static FieldKind of(double mean, double variance, int kind) { return {mean, std::sqrt(variance), kind}; }
    // Nothing to do: the field is the standard normal one.
    bool identity() const { return kind == ZORVEL_KIND_NORMAL && mean == 0.0 && sd == 1.0; }
    double operator()(double value) const {
        const double x = sd * value + mean;
        return kind == ZORVEL_KIND_LOGNORMAL ? std::exp(x) : kind == ZORVEL_KIND_LOG10NORMAL ? std::exp(x * kLn10) : x;
    }
};

}  // namespace zorvel
