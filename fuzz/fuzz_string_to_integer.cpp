// StringToInteger on arbitrary text, against the C library's " %d %c" scan:
// text that scans as one number alone gives that number (clamped to the int
// range when it lies beyond), anything else ends the process through Error.
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "fuzz_support.h"
#include "strlib.h"

namespace {

// The number at the front of text, read wide and clamped to the int range.
int clamped_value(const char *text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text = zorvel_fuzz::text_of(data, size);
    const bool alone = zorvel_fuzz::scanned_alone<int>(text, " %d %c").has_value();
    zorvel_fuzz::check_conversion(text, StringToInteger,
                                  alone ? std::optional(clamped_value(text.c_str())) : std::nullopt,
                                  std::equal_to<int>());
    return 0;
}
