// One uniform deviate strictly between 0 and 1.
#include "noise/deviates.h"
#include "toolsZORVEL.h"

extern "C" double ran2(long *idum, long *idum2, long *iy, long iv[]) {
    zorvel::BorrowedState borrowed(idum, idum2, iy, iv);
    return zorvel::uniform_deviate(borrowed.state());
}
