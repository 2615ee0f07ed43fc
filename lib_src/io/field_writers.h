// The field files that the driver and the Python package write: the documented
// text and binary layouts and the formats other tools read (NumPy .npy, VTK XML
// ImageData), each through AtomicFile, so that a file appears complete or not
// at all. Each returns ZORVEL_OK, or the status with a last-error sentence
// naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zorvel/zorvel.h"

namespace zorvel {

// Ten decimals keep at least kFixedDigits significant digits of a value of
// magnitude kSmallestFixedMagnitude or more, and fewer below.
inline constexpr int kFixedDigits = 6;
inline constexpr double kSmallestFixedMagnitude = 1e-5;

zorvel_status check_fixed_text(const double *values, std::size_t count);
zorvel_status write_text_field(const char *path, const double *values, std::size_t count,
                               int text);
zorvel_status write_binary_field_file(const char *path, const double *values, std::size_t count);
zorvel_status write_npy_field(const char *path, const int cells[3], const double *values);
zorvel_status write_vti_field(const char *path, const int cells[3], const double spacing[3],
                              const double origin[3], int count, const char *const *names,
                              const double *const *arrays);

// The bytes before the values: of a .npy file of the grid's shape; of a .vti
// file of `count` arrays of `bytes` bytes each, every array's values then
// preceded by `bytes` as a UInt64, and kVtiFooter after the last.
std::string npy_header(const int cells[3]);
std::string vti_header(const int cells[3], const double spacing[3], const double origin[3], int count,
                       const char *const *names, std::uint64_t bytes);
inline constexpr char kVtiFooter[] = "\n  </AppendedData>\n</VTKFile>\n";

// NX*NY*NZ of counts that are all at least 1; ZORVEL_ERR_INPUT (naming
// `path`) otherwise, ZORVEL_ERR_SIZE when the bytes would exceed a size_t.
zorvel_status field_cells(const char *path, const int cells[3], std::size_t &count);

}  // namespace zorvel
