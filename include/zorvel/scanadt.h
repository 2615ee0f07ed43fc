/* scanadt.h -- a token scanner over one string. */
#ifndef ZORVEL_SCANADT_H
#define ZORVEL_SCANADT_H

#include "genlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Callers hold a scanner only as a pointer to an incomplete struct, so they obtain one from
   NewScanner and reach its state through these functions alone. */
typedef struct scannerCDT *scannerADT;
typedef enum { PreserveSpaces = 0, IgnoreSpaces = 1 } spaceOptionT;

scannerADT NewScanner(void);
void FreeScanner(scannerADT scanner);
void SetScannerString(scannerADT scanner, string str);
/* The token is a fresh block; the receiver releases it with FreeBlock. */
string ReadToken(scannerADT scanner);
bool MoreTokensExist(scannerADT scanner);
void SaveToken(scannerADT scanner, string token);
void SetScannerSpaceOption(scannerADT scanner, spaceOptionT option);
spaceOptionT GetScannerSpaceOption(scannerADT scanner);

#ifdef __cplusplus
}
#endif

#endif
