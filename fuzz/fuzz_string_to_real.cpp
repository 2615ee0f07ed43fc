// StringToReal on arbitrary text, against the C library's " %lg %c" scan:
// the two agree on which texts hold one number alone and on its value; anything
// else ends the process through Error. One difference is deliberate: glibc's
// scan takes a dangling exponent or hex prefix ("8e", "1e+", "0x") as part of
// the number, StringToReal refuses such text as the typo it most likely is.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "strlib.h"

namespace {

bool same_value(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// True when the scan's number ends in an exponent or hex prefix with no digits.
bool dangling_suffix(const std::string &text) {
    double value = 0.0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), " %lg%n", &value, &consumed) != 1 || consumed == 0) return false;
    return std::strchr("eEpPxX+-", text[static_cast<std::size_t>(consumed) - 1]) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text = zorvel_fuzz::text_of(data, size);
    const std::optional<double> scanned = zorvel_fuzz::scanned_alone<double>(text, " %lg %c");
    if (scanned && dangling_suffix(text)) return 0;  // the deliberate difference
    zorvel_fuzz::check_conversion(text, StringToReal, scanned, same_value);
    return 0;
}
