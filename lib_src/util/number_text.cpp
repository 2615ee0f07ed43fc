#include "util/number_text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace zorvel {
namespace {

// `end` is where the conversion stopped; equal to `text` when nothing converted.
template <class T>
ScannedNumber<T> classify(const char *text, const char *end, T value) {
    if (end == text) return {NumberShape::absent, T{}, '\0'};
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end == '\0') return {NumberShape::alone, value, '\0'};
    return {NumberShape::followed, value, *end};
}

}  // namespace

ScannedNumber<long> scan_long(const char *text) {
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);  // saturates at LONG_MIN/LONG_MAX
    return classify<long>(text, end, value);
}

ScannedNumber<int> scan_int(const char *text) {
    const ScannedNumber<long> wide = scan_long(text);
    const long clamped = std::clamp<long>(wide.value, INT_MIN, INT_MAX);
    return {wide.shape, static_cast<int>(clamped), wide.next};
}

ScannedNumber<double> scan_real(const char *text) {
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    return classify<double>(text, end, value);
}

}  // namespace zorvel
