/*
 * Formats a double the way Python's repr does. NaN, infinities and zeros are handled first, and
 * zeros keep their sign. Other values take the shortest round-trip digits from to_chars in
 * scientific form, and the decimal point is then placed in fixed or exponent notation.
 */
#include "dataset/real_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tovra {

std::string RealText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    std::string out = std::signbit(v) ? "-" : "";
    if (v == 0) return out + "0.0";
    // The shortest digits that read back exactly (the closest of them
    // where there are several), from to_chars's scientific form.
    char buf[32];
    // One byte is kept free for the terminator written on the next line.
    auto r = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific);
    *r.ptr = '\0';
    std::string digits;
    const char *p = buf;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p != '.') digits += *p;
    }
    const int exponent = std::atoi(p + 1);
    const int k = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    // For 1e16, the digits are "1" and the exponent is 16, so the point is 17 and the result is
    // "1e+16". For 1e-5 the point is -4, giving "1e-05".
    if (point > 16 || point < -3) {
        out += digits[0];
        if (k > 1) out += "." + digits.substr(1);
        std::string e = std::to_string(std::abs(exponent));
        return out + (exponent < 0 ? "e-" : "e+") + (e.size() < 2 ? "0" : "") + e;
    }
    // For 0.00123, the digits are "123" and the point is -2, giving "0.00123".
    if (point <= 0) return out + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    // For 1000, the digits are "1" and the point is 4, giving "1000.0".
    if (point >= k) return out + digits + std::string(static_cast<std::size_t>(point - k), '0') + ".0";
    return out + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
}

}  // namespace tovra
