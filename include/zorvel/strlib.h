/* strlib.h -- string operations; every string result is a fresh block. */
#ifndef ZORVEL_STRLIB_H
#define ZORVEL_STRLIB_H

#include "genlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* String results come from GetBlock and belong to the caller, so in a nested call the inner result
   must be kept in a variable to be released. */
string Concat(string s1, string s2);
char IthChar(string s, int i);
string SubString(string s, int p1, int p2);
string CharToString(char ch);
int StringLength(string s);
string CopyString(string s);
bool StringEqual(string s1, string s2);
int StringCompare(string s1, string s2);
int FindChar(char ch, string text, int start);
int FindString(string str, string text, int start);
string ConvertToLowerCase(string s);
string ConvertToUpperCase(string s);
string IntegerToString(int n);
string RealToString(double d);
/* " 12 " gives 12; "12 x" or empty text ends the process with status 1. */
int StringToInteger(string s);
double StringToReal(string s);

#ifdef __cplusplus
}
#endif

#endif
