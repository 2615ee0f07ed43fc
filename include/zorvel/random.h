/* random.h -- uniform random numbers from the standard library's rand. */
#ifndef ZORVEL_RANDOM_H
#define ZORVEL_RANDOM_H

#include "genlib.h"

#ifdef __cplusplus
extern "C" {
#endif

void Randomize(void);
int RandomInteger(int low, int high);
double RandomReal(double low, double high);
bool RandomChance(double p);

#ifdef __cplusplus
}
#endif

#endif
