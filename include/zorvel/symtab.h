/* symtab.h -- a string-keyed symbol table of untyped values. */
#ifndef ZORVEL_SYMTAB_H
#define ZORVEL_SYMTAB_H

#include "genlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Values are kept as untyped pointers, so a caller must convert what it looks up back to the type
   it entered. */
typedef struct symtabCDT *symtabADT;
typedef void (*symtabFnT)(string key, void *value, void *clientData);

symtabADT NewSymbolTable(void);
void FreeSymbolTable(symtabADT table);
void Enter(symtabADT table, string key, void *value);
/* Detect a missing key by comparing with undefined_object, not with null. */
void *Lookup(symtabADT table, string key);
void MapSymbolTable(symtabFnT fn, symtabADT table, void *clientData);

#ifdef __cplusplus
}
#endif

#endif
