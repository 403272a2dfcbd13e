// Numbers as the data file has them: "%d", "%3d" and "%f" on the writer's
// side, atoi and atof on the reader's, each exact and independent of the
// locale and of the C run-time.
#ifndef TOVRA_CORE_NUMBERS_H
#define TOVRA_CORE_NUMBERS_H

#include <cstddef>
#include <cstdint>

namespace tovra {

// Longest text FormatReal produces: "-" and 309 integer digits, ".", 6 digits.
constexpr std::size_t kMaxRealText = 320;

// "%d". `out` needs 12 bytes. Returns the length; no NUL is written.
std::size_t FormatInt(char *out, std::int32_t v);
// "%3d" for a slot index 0..999. `out` needs 3 bytes.
std::size_t FormatIndex(char *out, int index);
// "%f": fixed, exactly six decimals, every integer digit, point as separator;
// "inf", "-inf", "nan" for the special values. `out` needs kMaxRealText.
std::size_t FormatReal(char *out, double v);

// The longest real text a value line may hold: with the 11-character label
// a line stays below the 253 characters in which a reader cuts lines.
constexpr std::size_t kMaxLineReal = 241;
// A real as the writer puts it into the file: "%f" where that fits a line,
// else (a magnitude of about 1e234 or more) the shortest exponent form that
// reads back exactly, "1e+241", which atof-style readers take. `out`
// needs kMaxRealText; the result is at most kMaxLineReal long.
std::size_t FormatFileReal(char *out, double v);

// Details of a conversion, for diagnostics.
struct NumberScan {
    std::size_t used = 0;  // characters consumed, white space and sign included
    bool digits = false;   // something convertible was found
    bool wrapped = false;  // integer outside the 32-bit range, wrapped modulo 2^32
    bool overflow = false;  // real too large: converted to an infinity
};

// C white space: blank, \t, \n, \v, \f, \r.
bool IsCSpace(char c);

// As atoi, but wrapping beyond 32 bits: white space, one optional sign,
// decimal digits; no digits give 0.
std::int32_t ParseInt(const char *text, NumberScan *scan = nullptr);

// As atof in the "C" locale, correctly rounded: white space, one optional
// sign, then the longest prefix that is a decimal number (digits, point,
// fraction, a complete exponent) or "inf", "infinity", "nan", "nan(...)".
// No hexadecimal forms. Nothing convertible gives 0.
double ParseReal(const char *text, NumberScan *scan = nullptr);

}  // namespace tovra

#endif
