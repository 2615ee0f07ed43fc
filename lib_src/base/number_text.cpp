#include "base/number_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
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

// Where a number item's conversion stopped tells whether it ended as it must.
bool ends_item(const char *end) {
    return *end == '\0' || std::isspace(static_cast<unsigned char>(*end));
}

// Where a hexadecimal number ("0x10", "-0X1p4") would start: after blanks and a
// sign, "0x". Null when the text holds none.
const char *hexadecimal_prefix(const char *text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '+' || *text == '-') ++text;
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text : nullptr;
}

// strtod on decimal and exponent notation only: a hexadecimal real stops at
// its "x", as an integer item's does, so "0x10" is not ended, never 16.
double decimal_real(const char *text, char **end) {
    if (const char *hexadecimal = hexadecimal_prefix(text)) {
        *end = const_cast<char *>(hexadecimal + 1);
        return 0.0;
    }
    return std::strtod(text, end);
}

}  // namespace

ItemValue<int> item_int(const char *text) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text) return {ItemNumber::absent, 0};
    if (!ends_item(end)) return {ItemNumber::not_ended, 0};
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return {ItemNumber::out_of_range, 0};
    return {ItemNumber::read, static_cast<int>(value)};
}

ItemValue<double> item_real(const char *text) {
    char *end = nullptr;
    errno = 0;
    const double value = decimal_real(text, &end);
    if (end == text) return {ItemNumber::absent, 0.0};
    if (!ends_item(end)) return {ItemNumber::not_ended, 0.0};
    // strtod gives HUGE_VAL beyond the range; a gradual underflow is kept.
    if (std::isinf(value) && errno == ERANGE) return {ItemNumber::out_of_range, 0.0};
    return {ItemNumber::read, value};
}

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
