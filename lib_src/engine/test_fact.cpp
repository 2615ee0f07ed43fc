// One trial division of the largest-prime-factor search.
#include "geostat.h"

extern "C" int test_fact(int *pnum, int fact, int *pmaxfac) {
    // A divisor below 2 would divide forever; there is nothing to try with it.
    if (fact < 2) return 0;
    int rest = *pnum;
    if (rest != 0 && rest % fact == 0) {
        while (rest != 0 && rest % fact == 0) rest /= fact;
        *pnum = rest;
        if (*pmaxfac < fact) *pmaxfac = fact;
    }
    return fact < rest / fact;
}
