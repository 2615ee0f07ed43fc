// One standard normal deviate, with the spare kept for the whole process.
#include "noise/deviates.h"
#include "toolsZORVEL.h"

namespace zorvel {

SpareDeviate &spare_deviate() {
    static SpareDeviate spare;  // zero when the library is loaded
    return spare;
}

void reset_spare_deviate() { spare_deviate() = SpareDeviate{}; }

}  // namespace zorvel

extern "C" double gasdev(long *idum, long *idum2, long *iy, long iv[]) {
    zorvel::BorrowedState borrowed(idum, idum2, iy, iv);
    return zorvel::gaussian_deviate(borrowed.state(), zorvel::spare_deviate());
}
