/* simpio.h -- whole lines of any length, and numbers read from the console. */
#ifndef ZORVEL_SIMPIO_H
#define ZORVEL_SIMPIO_H

#include <stdio.h>

#include "genlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The next line without its line end, or null at end of input. */
string ReadLine(FILE *infile);
string GetLine(void);
int GetInteger(void);
long GetLong(void);
double GetReal(void);

#ifdef __cplusplus
}
#endif

#endif
