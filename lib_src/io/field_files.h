// Field files: the ASCII form ("%15.10f\n" per value) and the binary form (raw
// doubles in the machine's byte order), neither with a header.
#pragma once

#include "geostat.h"

namespace zorvel {

// The line of one value in the documented ASCII field file, and in the
// full-precision one, whose values read back to the same doubles.
inline constexpr char kFixedDecimalLine[] = "%15.10f\n";
inline constexpr char kFullPrecisionLine[] = "%.17g\n";

// Create or truncate `filename` and write field's n values in order. Return
// false, after one line on standard error naming the file, when it cannot be
// opened; nothing is written then.
bool write_ascii_field(const char *filename, const realization_mod &field);
bool write_binary_field(const char *filename, const realization_mod &field);

// Read up to `count` doubles from the binary field file and print each as
// "Prout: %15.10f\n". Stops at the end of a short file. Returns true when all
// `count` values were read; false for a short file or one that cannot be
// opened (reported on standard error, nothing printed).
bool print_binary_field(const char *filename, int count);

}  // namespace zorvel
