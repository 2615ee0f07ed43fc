// Standard normal deviates by Marsaglia's polar method. Deviates come in pairs;
// the second of a pair is returned first and the first waits, process-wide, for
// the next call.
#include <cmath>

#include "noise/uniform_state.h"
#include "toolsZORVEL.h"

namespace {
int iset = 0;       // 1 while a spare deviate is pending
double gset = 0.0;  // the pending spare
}  // namespace

namespace zorvel {
void reset_spare_deviate() {
    iset = 0;
    gset = 0.0;
}
}  // namespace zorvel

extern "C" double gasdev(long *idum, long *idum2, long *iy, long iv[]) {
    if (iset == 1) {
        iset = 0;
        return gset;
    }
    double v1, v2, rsq;
    do {
        v1 = 2.0 * ran2(idum, idum2, iy, iv) - 1.0;
        v2 = 2.0 * ran2(idum, idum2, iy, iv) - 1.0;
        rsq = v1 * v1 + v2 * v2;
    } while (rsq >= 1.0 || rsq == 0.0);
    const double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
    gset = v1 * fac;
    iset = 1;
    return v2 * fac;
}
