// Largest prime factor, by trial division with 2, 3 and then 6t - 1, 6t + 1.
#include <algorithm>

#include "geostat.h"

extern "C" int maxfactor(int n) {
    if (n == 0 || n == 1) return 1;
    int rest = n;
    int largest = 1;
    // Composite divisors such as 25 never divide: their primes are gone by then.
    if (test_fact(&rest, 2, &largest) && test_fact(&rest, 3, &largest)) {
        for (int t = 1; test_fact(&rest, 6 * t - 1, &largest) &&
                        test_fact(&rest, 6 * t + 1, &largest);
             ++t) {
        }
    }
    // What remains once the divisor passes the square root is 1 or a prime.
    return rest == 1 ? largest : std::max(largest, rest);
}
