// Numbers read from the front of a line of text, with defined results for any
// input: the conversions behind the console dialogue, the string library and
// the parameter-file items.
#pragma once

namespace zorvel {

enum class NumberShape {
    alone,     // the number, with nothing but blanks around it
    followed,  // the number, then a further non-blank character
    absent,    // no number at the front of the text
};

template <class T>
struct ScannedNumber {
    NumberShape shape;
    T value;      // 0 when absent
    char next;    // the first non-blank character after the number, when followed
};

// Leading blanks, an optional sign and decimal digits. Values beyond the type's
// range are clamped to its nearest limit instead of being undefined.
ScannedNumber<int> scan_int(const char *text);
ScannedNumber<long> scan_long(const char *text);
// Decimal or exponent notation (and what strtod accepts besides).
ScannedNumber<double> scan_real(const char *text);

// The leading number of a line, the rest ignored, 0 without one.
inline int leading_int(const char *text) { return scan_int(text).value; }
inline double leading_real(const char *text) { return scan_real(text).value; }

// A number item of a parameter file: the leading number, which must end where
// the text ends or at white space (a comment may follow after a blank). So
// "10x0", "0,7", "1e2" and "100.7" are no integers; "0,7" and "0x10" are no reals
// (strtod would read the hexadecimal real 16: a real item, like an integer one,
// is decimal).
enum class ItemNumber {
    read,          // the number, ended as it must be
    absent,        // no number at the front: the documented 0
    not_ended,     // a number followed at once by something else
    out_of_range,  // beyond the type's range (an integer beyond int, a real beyond double)
};

template <class T>
struct ItemValue {
    ItemNumber outcome;
    T value;  // 0 unless read
};

ItemValue<int> item_int(const char *text);
ItemValue<double> item_real(const char *text);

}  // namespace zorvel
