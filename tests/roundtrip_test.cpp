// Whole-file properties: the reader never writes outside the five buffers,
// whatever a file holds, and data sets written by the writer read back
// equal but for the documented differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/numbers.h"
#include "support/fake_message.h"
#include "support/test_util.h"
#include "tovra.h"

using namespace tovra_test;

namespace {

// The five buffers in one arena, each between guard bytes.
class GuardedBuffers {
public:
    // Sixty-four guard bytes sit before each buffer and after the last one.
    static constexpr std::size_t kGuard = 64;
    // Every byte of the arena starts as this pattern, so any guard byte that differs after a read
    // was written by the reader.
    static constexpr unsigned char kPattern = 0xA5;
    // Size()/8 + 1 doubles give at least Size() bytes: 2768 bytes of arena in 347 doubles, which
    // is 2776 bytes.
    GuardedBuffers() : storage_(Size() / 8 + 1) {
        arena_ = reinterpret_cast<unsigned char *>(storage_.data());
        std::memset(arena_, kPattern, Size());
        std::size_t at = kGuard;
        for (std::size_t i = 0; i < 5; ++i) {
            offset_[i] = at;
            // Each buffer's length is rounded up to a multiple of 8 before the next guard: buffer
            // 0 is at 64, buffer 1 at 64+80+64 = 208, and buffer 2 at 208+24+64 = 296.
            at += (kSizes[i] + 7) / 8 * 8 + kGuard;  // keeps every buffer 8-aligned
        }
    }
    int Read(const std::string &path) {
        // The five pointers go to the reader in slot order: an 80-char text, 5 ints, 170 doubles,
        // 10 texts of 80 chars, and 15 doubles.
        return ReadD99999Data(path.c_str(), Ptr<char>(0), Ptr<int>(1), Ptr<double>(2), Ptr<char>(3),
                              Ptr<double>(4));
    }
    // Guard bytes changed, and whether every text is terminated in its slot.
    std::string Damage() const {
        std::string damage;
        std::size_t begin = 0;
        // Pass i checks from the end of the previous buffer up to the start of buffer i; the sixth
        // pass checks from the last buffer's end to the arena's end.
        for (std::size_t i = 0; i <= 5; ++i) {
            std::size_t end = i < 5 ? offset_[i] : Size();
            for (std::size_t b = begin; b < end; ++b)
                if (arena_[b] != kPattern) damage += "guard byte " + std::to_string(b) + " changed\n";
            // Checking resumes at the unrounded end, so alignment padding such as bytes 228 to 231
            // after the 20 int bytes counts as guard too.
            if (i < 5) begin = offset_[i] + kSizes[i];
        }
        const unsigned char *k = arena_ + offset_[0];
        // A text counts as terminated only if a NUL lies within its own 80 bytes.
        if (std::memchr(k, 0, 80) == nullptr) damage += "KTEIL not terminated\n";
        for (std::size_t s = 0; s < 10; ++s)
            if (std::memchr(arena_ + offset_[3] + 80 * s, 0, 80) == nullptr)
                damage += "CFELD slot " + std::to_string(s) + " not terminated\n";
        return damage;
    }

private:
    // Sizes are in bytes: 80 chars, 5 four-byte ints, 170 doubles, 10 slots of 80 chars, and 15
    // doubles.
    static constexpr std::size_t kSizes[5] = {80, 5 * 4, 170 * 8, 800, 15 * 8};
    static std::size_t Size() {
        std::size_t n = kGuard;
        // 64 + 144 + 88 + 1424 + 864 + 184 = 2768.
        for (std::size_t s : kSizes) n += (s + 7) / 8 * 8 + kGuard;
        return n;
    }
    template <class T>
    T *Ptr(int i) {
        // The cast relies on every offset being a multiple of 8 inside 8-aligned storage.
        return reinterpret_cast<T *>(arena_ + offset_[i]);
    }
    std::vector<double> storage_;  // 8-aligned bytes
    unsigned char *arena_;
    std::size_t offset_[5];
};

// The range-for in Size() odr-uses kSizes, which needs this definition before C++17.
constexpr std::size_t GuardedBuffers::kSizes[5];

// Random files made of the pieces that matter: every header form, value
// lines of every length, CR, LF, 0x1A and NUL bytes.
std::string RandomFile(std::mt19937 &rng) {
    static const std::string pieces[] = {
        "# KTEIL", "# IFELD", "# DFELD", "# CFELD", "# PFELD", "# END", "# ifeld", "#IFELD", "# IFELD x",
        "#", "IFELD(  0) 12", "DFELD(  0) -1.5e3", "CFELD(  0) text   ", "           ", "x", "",
        "\r", "\n", "\r\n", "\x1a", std::string("\0", 1), "1e999", "nan", "-2147483649"};
    std::string file;
    // Between 0 and 299 pieces are drawn, so some files are empty.
    int n = static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
        // Cases 0, 1 and 2 each come one time in six; the default, a piece plus CRLF, comes three
        // times in six.
        switch (rng() % 6) {
            // A run of up to 599 copies of one letter gives lines longer than any slot.
            case 0: file += std::string(rng() % 600, static_cast<char>('a' + rng() % 26)); break;
            case 1: file += static_cast<char>(rng() % 256); break;
            case 2: file += '\0'; break;
            default: file += pieces[rng() % (sizeof pieces / sizeof pieces[0])]; file += "\r\n"; break;
        }
    }
    return file;
}

TEST(ReaderGuards, NothingOutsideTheBuffersChanges) {
    TempDir dir;
    std::string path = dir.file("in.dat");
    // A fixed seed makes the same 2000 files on every run.
    std::mt19937 rng(99);
    // The hand-made files are: an empty file, an over-long KTEIL, twelve 260-char CFELD lines
    // (more lines and longer text than the slots hold), seven IFELD values for five slots, and a
    // PFELD header after a stray line.
    std::vector<std::string> files = {
        "", "# KTEIL\r\n" + std::string(11, ' ') + std::string(300, 'k'),
        "# CFELD\r\n" + [] {
            std::string s;
            for (int i = 0; i < 12; ++i) s += "CFELD(  0) " + std::string(260, 'c') + "\r\n";
            return s;
        }(),
        "# IFELD\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7", "x\r\n# PFELD"};
    for (int i = 0; i < 2000; ++i) files.push_back(RandomFile(rng));
    for (std::size_t i = 0; i < files.size(); ++i) {
        WriteFile(path, files[i]);
        ClearMessages();
        // Fresh buffers for each file keep one file's damage from showing under the next.
        GuardedBuffers buffers;
        ASSERT_EQ(buffers.Read(path), 0);
        std::string damage = buffers.Damage();
        ASSERT_EQ(damage, "") << "file " << i;
        // A bad file may draw a message, but never more than one.
        ASSERT_LE(Messages().size(), 1u) << "file " << i;
    }
}

// What the reader gives back for a text the writer wrote.
std::string TextRead(const char *slot, bool head) {
    // At most 79 chars come back, because the 80th place holds the NUL.
    std::string t(slot, strnlen(slot, 79));
    for (char &c : t)
        if (c == '\n' || c == '\x1a') c = ' ';
    while (t.size() > 1 && t.back() == ' ') t.pop_back();
    // The head text is cut to 78 chars and then given one trailing space, so "abc" becomes "abc ".
    if (head) t = t.substr(0, 78) + " ";
    return t;
}

double RealRead(double v) {
    char text[tovra::kMaxRealText + 1];
    // FormatReal returns the text's length, and the NUL goes right after it.
    text[tovra::FormatReal(text, v)] = '\0';
    return tovra::ParseReal(text);
}

TEST(RoundTrip, RandomDataSetsReadBackWithTheDocumentedDifferences) {
    TempDir dir;
    std::string path = dir.file("rt.dat");
    std::mt19937_64 rng(2024);
    auto randomReal = [&rng]() {
        // Case 0 gives infinity, case 1 magnitudes from 2^-350 to 2^349, case 2 negative integers
        // down to -9996, case 3 eighths, and cases 4 to 7 thousandths scaled by 10^0 to 10^14.
        switch (rng() % 8) {
            case 0: return std::numeric_limits<double>::infinity();
            case 1: return std::ldexp(static_cast<double>(rng() % 1000000), static_cast<int>(rng() % 700) - 350);
            case 2: return -static_cast<double>(rng() % 9997);
            case 3: return static_cast<double>(rng() % 100) / 8;
            default: {
                // The range is -9.997 to 1999990.003 before scaling.
                double v = static_cast<double>(static_cast<std::int64_t>(rng() % 2000000001) - 9997) / 1000.0;
                return v * std::pow(10.0, static_cast<double>(rng() % 15));
            }
        }
    };
    for (int round = 0; round < 1000; ++round) {
        Data w;
        std::memset(&w, 0, sizeof w);
        for (char *slot : {w.KTEIL}) {
            for (std::size_t i = 0; i < 80; ++i) slot[i] = static_cast<char>(rng() % 4 ? 32 + rng() % 224 : rng() % 256);
            // The two draws put the NUL at 79 one time in 81 and elsewhere at a random place from
            // 0 to 79, so the text always ends inside its slot.
            slot[rng() % 81 == 80 ? 79 : rng() % 80] = '\0';
        }
        for (auto &slot : w.CFELD) {
            for (std::size_t i = 0; i < 80; ++i) slot[i] = static_cast<char>(rng() % 3 ? ' ' + rng() % 95 : rng() % 256);
            slot[rng() % 80] = '\0';
            // One slot in four gets a run of five spaces inside it, so inner spaces must survive
            // where only trailing ones are cut.
            if (rng() % 4 == 0) std::memset(slot + rng() % 40, ' ', 5);
        }
        // Each entry is where that array's end marker goes; a value at or past the array's length
        // means no marker. For example, ends[0] runs from 0 to 6 against 5 IFELD slots.
        int ends[4] = {static_cast<int>(rng() % 7), static_cast<int>(rng() % 172), static_cast<int>(rng() % 12),
                       static_cast<int>(rng() % 17)};
        for (int i = 0; i < 5; ++i) w.IFELD[i] = static_cast<std::int32_t>(rng() % 4294967296ull - 2147483648ll);
        for (int i = 0; i < 5; ++i)
            if (w.IFELD[i] < -9997) w.IFELD[i] = -9997;
        for (double &v : w.DFELD) v = randomReal();
        for (double &v : w.PFELD) v = randomReal();
        if (ends[0] < 5) w.IFELD[ends[0]] = -9998 - static_cast<std::int32_t>(rng() % 1000);
        // The DFELD marker is either NaN or -9997.78, chosen at random.
        if (ends[1] < 170) w.DFELD[ends[1]] = rng() % 2 ? std::nan("") : -9997.78;
        if (ends[2] < 10) SetText(w.CFELD[ends[2]], "END_OF_CFELD");
        if (ends[3] < 15) w.PFELD[ends[3]] = -std::numeric_limits<double>::infinity();

        ClearMessages();
        ASSERT_EQ(Write(path, w), 0);
        Data r;
        ASSERT_EQ(Read(path, r), 0);
        ASSERT_TRUE(Messages().empty());

        // Slots at and after each marker keep their reset values; only the slots before the marker
        // come from w, in their read-back form.
        Data want = ResetData();
        SetText(want.KTEIL, TextRead(w.KTEIL, true));
        for (int i = 0; i < 5 && i < ends[0]; ++i) want.IFELD[i] = w.IFELD[i];
        for (int i = 0; i < 170 && i < ends[1]; ++i) want.DFELD[i] = RealRead(w.DFELD[i]);
        for (int i = 0; i < 10 && i < ends[2]; ++i) SetText(want.CFELD[i], TextRead(w.CFELD[i], false));
        for (int i = 0; i < 15 && i < ends[3]; ++i) want.PFELD[i] = RealRead(w.PFELD[i]);
        std::string why;
        ASSERT_TRUE(SameData(r, want, &why)) << "round " << round << "\n" << why;
    }
}

// Reals of every magnitude survive the trip: those whose "%f" text would
// make a line that a reader cuts are written in exponent form and read
// back to the very same double, and no value moves into the next slot.
TEST(RoundTrip, HugeRealsComeBackExactly) {
    TempDir dir;
    std::string path = dir.file("big.dat");
    Data w = ResetData();
    // 0.5 is mixed in among the huge values so that a value spilling into the next slot would
    // show.
    const double values[] = {1e233, 1e234, 3e240, 1.2345678901234567e300, std::numeric_limits<double>::max(), 0.5};
    for (int i = 0; i < 170; ++i) w.DFELD[i] = values[i % 6];
    // The one-place shift gives PFELD a different order from DFELD.
    for (int i = 0; i < 15; ++i) w.PFELD[i] = values[(i + 1) % 6];
    ASSERT_EQ(Write(path, w), 0);
    Data r;
    ClearMessages();
    ASSERT_EQ(Read(path, r), 0);
    EXPECT_TRUE(Messages().empty());
    // Exact equality of doubles is required here, not a tolerance.
    for (int i = 0; i < 170; ++i) EXPECT_EQ(r.DFELD[i], w.DFELD[i]) << "DFELD " << i;
    for (int i = 0; i < 15; ++i) EXPECT_EQ(r.PFELD[i], w.PFELD[i]) << "PFELD " << i;
}

}  // namespace
