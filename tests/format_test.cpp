// Number forms: the writer's "%d"/"%f" and the reader's atoi/atof, checked
// against the C run-time in the "C" locale where that is the reference.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/numbers.h"

namespace {

std::string Real(double v) {
    char buf[tovra::kMaxRealText];
    return std::string(buf, tovra::FormatReal(buf, v));
}

std::string Printf(double v) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

std::uint64_t Bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(FormatReal, MatchesPrintfOnRandomValues) {
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<std::uint64_t> any;
    std::uniform_real_distribution<double> exponent(-12, 30);
    for (int i = 0; i < 200000; ++i) {
        double v;
        if (i % 2) {
            std::uint64_t b = any(rng);
            std::memcpy(&v, &b, sizeof v);
            if (std::isnan(v)) continue;
        } else {
            v = std::pow(10.0, exponent(rng)) * (i % 4 ? 1 : -1);
        }
        ASSERT_EQ(Real(v), Printf(v)) << std::hexfloat << v;
    }
    // Exact halves of a millionth (k / 128 for odd k) go to the even
    // neighbour; values beside them, and about the largest and smallest
    // magnitudes of the exact millionths, go their way.
    for (int i = 0; i < 200000; ++i) {
        double v = static_cast<double>(any(rng) % (std::uint64_t{1} << 50)) / 128;
        if (i % 3 == 1) v = std::nextafter(v, 0.0);
        if (i % 3 == 2) v = std::nextafter(v, 1e300);
        if (i % 5 == 0) v = -v;
        if (i % 7 == 0) v = std::ldexp(v, -static_cast<int>(any(rng) % 90));
        ASSERT_EQ(Real(v), Printf(v)) << std::hexfloat << v;
    }
    for (double v : {0.0, -0.0, 0.5e-6, 1.5e-6, 2.5e-6, 0.125, 1e15 + 0.5, 9007199254740993.0, 1e12,
                     std::nextafter(1e12, 0.0), -std::nextafter(1e12, 0.0), 0.0078125, 0.0234375, 4.99999e-7, 5e-7,
                     5.000001e-7, 1e-300, std::ldexp(1.0, -74), std::ldexp(1.0, -73), std::ldexp(3.0, -75),
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                     std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(Real(v), Printf(v)) << v;
}

// NaN is written by its sign bit as printf writes it; a check that prints
// a negative NaN shows "-nan".
TEST(FormatReal, NanBySignBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Real(std::copysign(nan, 1.0)), "nan");
    EXPECT_EQ(Real(std::copysign(nan, -1.0)), "-nan");
}

TEST(FormatInt, Edges) {
    char buf[12];
    for (std::int32_t v : {0, 1, -1, -9997, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(std::string(buf, tovra::FormatInt(buf, v)), std::to_string(v));
    }
    for (int i : {0, 9, 12, 99, 169}) {
        char expect[8];
        std::snprintf(expect, sizeof expect, "%3d", i);
        EXPECT_EQ(std::string(buf, tovra::FormatIndex(buf, i)), expect);
    }
}

TEST(ParseInt, AsAtoiWithWrapAround) {
    const struct {
        const char *text;
        std::int32_t value;
        bool wrapped;
    } cases[] = {
        {"42", 42, false},       {"  \t\n\v\f\r-17x", -17, false}, {"+5", 5, false},
        {"+-5", 0, false},       {"-", 0, false},                  {"", 0, false},
        {"abc", 0, false},       {"1 2", 1, false},                {"2147483647", INT32_MAX, false},
        {"-2147483648", INT32_MIN, false}, {"2147483648", INT32_MIN, true},
        {"-2147483649", INT32_MAX, true},  {"4294967296", 0, true}, {"4294967301", 5, true},
        {"0x10", 0, false},      {"00012", 12, false},
    };
    for (const auto &c : cases) {
        tovra::NumberScan scan;
        EXPECT_EQ(tovra::ParseInt(c.text, &scan), c.value) << c.text;
        EXPECT_EQ(scan.wrapped, c.wrapped) << c.text;
    }
}

TEST(ParseReal, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *text;
        double value;
        std::size_t used;
    } cases[] = {
        {"1.5", 1.5, 3},         {" -2.5e3x", -2500, 7},  {"1e", 1, 1},       {"7e+", 7, 1},
        {"7e-2", 0.07, 4},       {".5", 0.5, 2},          {"5.", 5, 2},       {".", 0, 0},
        {"+.e5", 0, 0},          {"0x10", 0, 1},          {"inf", inf, 3},    {"-Infinity", -inf, 9},
        {"INFINITE", inf, 3},    {"1e400", inf, 5},       {"-1e400", -inf, 6}, {"1e-400", 0, 6},
        {"0e999999999999", 0, 14}, {"", 0, 0},            {"  ", 0, 0},       {"--1", 0, 0},
        {"4.9e-324", 4.9e-324, 8},
    };
    for (const auto &c : cases) {
        tovra::NumberScan scan;
        double v = tovra::ParseReal(c.text, &scan);
        EXPECT_EQ(Bits(v), Bits(c.value)) << c.text << " gave " << v;
        EXPECT_EQ(scan.used, c.used) << c.text;
    }
    EXPECT_TRUE(std::isnan(tovra::ParseReal("nan")));
    tovra::NumberScan scan;
    EXPECT_TRUE(std::isnan(tovra::ParseReal("nan(abc_1)x", &scan)));
    EXPECT_EQ(scan.used, 10u);
    EXPECT_TRUE(std::isnan(tovra::ParseReal("-nan(", &scan)));
    EXPECT_EQ(scan.used, 4u);
}

// Random texts from the characters of numbers, against glibc's strtod in
// the "C" locale (correctly rounded, the same grammar without hex forms).
TEST(ParseReal, MatchesStrtodOnRandomTexts) {
    const char alphabet[] = "0123456789012345678901234567890123456789..eE+- \tinfaty()_";
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> len(0, 30);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    for (int i = 0; i < 300000; ++i) {
        std::string s;
        for (int n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
        char *end = nullptr;
        double want = std::strtod(s.c_str(), &end);
        tovra::NumberScan scan;
        double got = tovra::ParseReal(s.c_str(), &scan);
        if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(got)) << s;
        } else {
            ASSERT_EQ(Bits(got), Bits(want == 0 && end == s.c_str() ? 0.0 : want)) << '"' << s << '"';
        }
        if (end != s.c_str()) {
            ASSERT_EQ(scan.used, static_cast<std::size_t>(end - s.c_str())) << s;
        }
    }
}

}  // namespace

namespace {

// Decimals as the writer and other programs write them: fixed forms with
// few and many digits, against strtod.
TEST(ParseReal, MatchesStrtodOnFixedForms) {
    std::mt19937_64 rng(31337);
    std::uniform_real_distribution<double> exponent(-8, 22);
    const char *forms[] = {"%f", "%.0f", "%.3f", "%.10f", "%.17f", "%.1f"};
    char text[512];
    for (int i = 0; i < 300000; ++i) {
        double v = std::pow(10.0, exponent(rng)) * (i % 3 ? 1 : -1);
        std::snprintf(text, sizeof text, forms[i % 6], v);
        ASSERT_EQ(Bits(tovra::ParseReal(text)), Bits(std::strtod(text, nullptr))) << text;
    }
}

// Plain decimals whose digits make an integer below 2^53, with 0 to 22
// after the point: the form the writer uses, taken by the fast path where
// it can. Against std::from_chars, over every bit length of the digits,
// and near the halves between two doubles, where a wrong last bit would
// show.
TEST(ParseReal, MatchesFromCharsOnPlainDecimals) {
    std::mt19937_64 rng(4711);
    auto check = [](std::uint64_t m, int f) {
        std::string digits = std::to_string(m);
        if (static_cast<int>(digits.size()) <= f) digits.insert(0, static_cast<std::size_t>(f) + 1 - digits.size(), '0');
        std::string text = f == 0 ? digits : digits.insert(digits.size() - static_cast<std::size_t>(f), ".");
        double want = 0;
        std::from_chars(text.data(), text.data() + text.size(), want);
        ASSERT_EQ(Bits(tovra::ParseReal(text.c_str())), Bits(want)) << text;
        ASSERT_EQ(Bits(tovra::ParseReal(("-" + text).c_str())), Bits(-want)) << "-" << text;
    };
    for (int i = 0; i < 1000000; ++i) {
        const int bitsLong = 1 + static_cast<int>(rng() % 53);
        const std::uint64_t m = (rng() >> (64 - bitsLong)) | (std::uint64_t{1} << (bitsLong - 1));
        check(m, static_cast<int>(rng() % 23));
    }
    // The six-decimal text nearest to the half between a double and the
    // next, and its neighbours.
    std::uniform_real_distribution<double> exponent(-5, 9);
    for (int i = 0; i < 200000; ++i) {
        double v = std::pow(10.0, exponent(rng));
        long double half = (static_cast<long double>(v) + std::nextafter(v, 2 * v)) / 2;
        auto m = static_cast<std::uint64_t>(std::llround(half * 1e6L));
        if (m < 2 || m >= (std::uint64_t{1} << 53)) continue;
        for (std::uint64_t k = m - 1; k <= m + 1; ++k) check(k, 6);
    }
}

}  // namespace
