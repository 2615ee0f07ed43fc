/* toolsZORVEL.h -- white noise, mean and variance imposition, lognormal transform. */
#ifndef ZORVEL_TOOLSZORVEL_H
#define ZORVEL_TOOLSZORVEL_H

#include "geostat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills realization with n standard normal deviates drawn from *seed (code 0). */
void generate(long *seed, int n, realization_mod *realization);
/* One standard normal deviate (polar Box-Muller), with the process-wide spare. */
double gasdev(long *idum, long *idum2, long *iy, long iv[]);
/* One uniform deviate in (0, 1): L'Ecuyer's combined generator with shuffle. */
double ran2(long *idum, long *idum2, long *iy, long iv[]);

void addstat2(realization_mod *realin, statistic_mod stat, realization_mod *realout,
              realization_mod *realout2);
void addstat(realization_mod *realin, statistic_mod stat, realization_mod *realout);
void nor2log(realization_mod *realin, int typelog, realization_mod *realout);

#ifdef __cplusplus
}
#endif

#endif
