/* genlib.h -- the smallest layer of the Zorvel library: strings, booleans,
 * the fatal error report and the allocator that never returns null. */
#ifndef ZORVEL_GENLIB_H
#define ZORVEL_GENLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A zero-terminated character string. A string handed out by the library is a
 * fresh block from GetBlock, owned by the receiver (release with FreeBlock). */
typedef char *string;

/* bool: built in for C++ and C23; the same one-byte type as C's _Bool before C23,
 * so that the predicates of the library agree across C and C++ callers. */
#if !defined(__cplusplus) && !(defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L)
#ifndef bool
typedef _Bool bool;
#endif
#endif

#if !defined(FALSE) && !defined(TRUE)
enum { FALSE = 0, TRUE = 1 };
#endif

/* The sentinel address returned by Lookup for a missing key: "UNDEFINED". */
extern char undefined_object[10];

/* Writes "Error: ", the formatted message and a line end on standard error,
 * then ends the process with exit status 1. */
#if defined(__GNUC__)
__attribute__((noreturn, format(printf, 1, 2)))
#endif
void Error(const char *msg, ...);

/* A fresh uninitialised block of at least nbytes bytes; never null (ends through
 * Error with "No memory available" when the system allocator fails). */
void *GetBlock(size_t nbytes);

/* Releases a block of GetBlock or of the system allocator; null is harmless. */
void FreeBlock(void *ptr);

#ifdef __cplusplus
}
#endif

#endif
