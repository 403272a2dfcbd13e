// The reader: what a file leaves in the five buffers, the messages, the
// limit and its MaxAnz carried between calls, and the cutting into lines.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/reader.h"
#include "interface/export_state.h"
#include "interface/messages.h"
#include "support/fake_message.h"
#include "support/test_util.h"

using namespace tovra_test;

namespace {

std::string Rep(char c, std::size_t n) { return std::string(n, c); }

// A value line with an 11-character label.
std::string V(const std::string &value, const std::string &label = "XFELD(  0) ") {
    // The reader takes the value from the twelfth character on, whatever the first eleven hold, so
    // the default label is exactly 11 characters long.
    return label + value;
}

// Joins lines with `eol` between them.
std::string Join(const std::vector<std::string> &lines, const std::string &eol = "\r\n") {
    // The separator goes only between lines, so the last line has no line end; the cases that need
    // one append it.
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += eol;
        out += lines[i];
    }
    return out;
}

// What the reader leaves for the example data file.
Data ExampleRead() {
    // KTEIL gets a blank appended to its text. PFELD[0] is 0.25 even though its line is labelled
    // DFELD: the section header chooses the buffer, not the label.
    Data d = ResetData();
    SetText(d.KTEIL, "Test ");
    d.IFELD[0] = 7;
    d.IFELD[1] = -12;
    d.DFELD[0] = 1.5;
    SetText(d.CFELD[0], "abc");
    d.PFELD[0] = 0.25;
    return d;
}

// The final "# END " line ends the reading.
const std::vector<std::string> kExample = {
    "# KTEIL",      "           Test",     "# IFELD", "IFELD(  0) 7",
    "IFELD(  1) -12", "# DFELD",           "DFELD(  0) 1.500000", "# CFELD",
    "CFELD(  0) abc", "# PFELD",           "DFELD(  0) 0.250000", "# END "};

struct ReadCase {
    std::string name;
    std::string file;
    // Turns the reset data set (head text " ") into the expected one.
    std::function<void(Data &)> expect;
    // The expected messages, given the buffers that were read into.
    std::function<std::vector<std::string>(const Data &)> messages;
};

// For cases that expect no message at all.
std::vector<std::string> None(const Data &) { return {}; }

std::vector<ReadCase> Cases() {
    // Expects one limit message. Its first number is KkOf the buffer, looked up in the data set
    // that was read into, because the buffer addresses belong to that set. Its second number is
    // the section's last index, one less than its slot count: IFELD 4, DFELD 169, CFELD 9, PFELD
    // 14.
    auto limit = [](std::function<const void *(const Data &)> buffer, int maxAnz) {
        return [buffer, maxAnz](const Data &d) {
            return std::vector<std::string>{LimitMessage(KkOf(buffer(d)), maxAnz)};
        };
    };
    std::vector<ReadCase> c;
    // The same data comes out for CR LF, for LF only and for a final line end; an empty file
    // leaves only the reset data.
    c.push_back({"example with CR LF", Join(kExample), [](Data &d) { d = ExampleRead(); }, None});
    c.push_back({"example with LF only", Join(kExample, "\n"), [](Data &d) { d = ExampleRead(); }, None});
    c.push_back({"example with a final line end", Join(kExample) + "\r\n", [](Data &d) { d = ExampleRead(); }, None});
    c.push_back({"empty file", "", [](Data &) {}, None});

    // Limits: the first value line beyond a section's slots.
    {
        std::vector<std::string> l = {"# IFELD"};
        // Six values for five slots: the sixth raises the limit and the reading stops, so the "#
        // DFELD" value after it is never stored.
        for (int i = 1; i <= 6; ++i) l.push_back(V(std::to_string(i)));
        l.push_back("# DFELD");
        l.push_back(V("9"));
        c.push_back({"sixth IFELD value", Join(l),
                     [](Data &d) { for (int i = 0; i < 5; ++i) d.IFELD[i] = i + 1; },
                     limit([](const Data &d) { return d.IFELD; }, 4)});
    }
    {
        // The KTEIL line before the full section is kept, and the IFELD value after the 171st
        // DFELD line is never read.
        std::vector<std::string> l = {"# KTEIL", V("head"), "# DFELD"};
        for (int i = 0; i < 171; ++i) l.push_back(V(std::to_string(i) + ".5"));
        l.push_back("# IFELD");
        l.push_back(V("9"));
        c.push_back({"171st DFELD value", Join(l),
                     [](Data &d) {
                         SetText(d.KTEIL, "head ");
                         for (int i = 0; i < 170; ++i) d.DFELD[i] = i + 0.5;
                     },
                     limit([](const Data &d) { return d.DFELD; }, 169)});
    }
    {
        // For CFELD the buffer address passed to KkOf is the first character of the first slot.
        std::vector<std::string> l = {"# CFELD"};
        for (int i = 0; i < 11; ++i) l.push_back(V("t" + std::to_string(i)));
        c.push_back({"eleventh CFELD value", Join(l),
                     [](Data &d) { for (int i = 0; i < 10; ++i) SetText(d.CFELD[i], "t" + std::to_string(i)); },
                     limit([](const Data &d) { return &d.CFELD[0][0]; }, 9)});
    }
    {
        // The "lost" head text after the limit is never read, so KTEIL keeps its reset " ".
        std::vector<std::string> l = {"# PFELD"};
        for (int i = 0; i < 16; ++i) l.push_back(V(std::to_string(i)));
        l.push_back("# KTEIL");
        l.push_back(V("lost"));
        c.push_back({"sixteenth PFELD value", Join(l),
                     [](Data &d) { for (int i = 0; i < 15; ++i) d.PFELD[i] = i; },
                     limit([](const Data &d) { return d.PFELD; }, 14)});
    }
    // Exactly as many values as slots raises no limit: only a value beyond the last slot does.
    c.push_back({"ten CFELD values fill every slot", [] {
                     std::vector<std::string> l = {"# CFELD"};
                     for (int i = 0; i < 10; ++i) l.push_back(V("c"));
                     return Join(l);
                 }(),
                 [](Data &d) { for (auto &s : d.CFELD) SetText(s, "c"); }, None});

    // Headers.
    c.push_back({"unrecognised and lower-case headers are skipped",
                 Join({"# ifeld", V("1"), "#IFELD", V("2"), "# IFELDX", V("3"), "# XFELD", V("4"), V("5")}),
                 [](Data &d) { d.IFELD[0] = 3; }, None});
    // Only the start of the header line is matched, so trailing words are ignored, just as "#
    // IFELDX" above counts as IFELD.
    c.push_back({"a header with more words", Join({"# IFELD and more words", V("42")}),
                 [](Data &d) { d.IFELD[0] = 42; }, None});
    // Each line is too short to name a section, so the value lines that follow are passed over and
    // raise no message, and "# EN" does not end the reading.
    c.push_back({"short header lines", Join({"# IFEL", V("1"), "#", V("2"), "# EN", V("3")}), [](Data &) {}, None});
    // "# ENDE" ends the reading, so the later IFELD and CFELD sections leave their slots reset.
    c.push_back({"lines after the end line are not read",
                 Join({"# IFELD", V("1"), "# ENDE", "# IFELD", V("2"), "# CFELD", V("x")}),
                 [](Data &d) { d.IFELD[0] = 1; }, None});
    // A header starts its section again at slot 0; the slots after the ones overwritten keep what
    // the earlier run stored.
    c.push_back({"a repeated section overwrites from slot 0",
                 Join({"# IFELD", V("1"), V("2"), V("3"), "# DFELD", "# IFELD", V("9")}),
                 [](Data &d) { d.IFELD[0] = 9; d.IFELD[1] = 2; d.IFELD[2] = 3; }, None});
    c.push_back({"sections in any order", Join({"# PFELD", V("2"), "# KTEIL", V("k"), "# IFELD", V("1")}),
                 [](Data &d) { d.PFELD[0] = 2; SetText(d.KTEIL, "k "); d.IFELD[0] = 1; }, None});
    // The label's eleven characters are skipped unread: "hello world" and "0123456789a" are both
    // 11 characters long, so 42 and 8 are the values.
    c.push_back({"labels with any text, the index not read",
                 Join({"# IFELD", "IFELD(  4) 1", "hello world42", "           7", "0123456789a8"}),
                 [](Data &d) { d.IFELD[0] = 1; d.IFELD[1] = 42; d.IFELD[2] = 7; d.IFELD[3] = 8; }, None});
    // A line of 11 characters or fewer gives 0 for an integer slot and an empty text for a text
    // slot; the empty text differs from the reset text, so it is set explicitly.
    c.push_back({"short and empty value lines give 0 and empty texts",
                 Join({"# IFELD", "", "IFELD(  1)", "IFELD(  2) 5", "# CFELD", "", "CFELD(  1) x"}),
                 [](Data &d) {
                     d.IFELD[2] = 5;
                     SetText(d.CFELD[0], "");
                     SetText(d.CFELD[1], "x");
                 },
                 None});

    // Head text and text slots.
    c.push_back({"two head-text lines: the last wins", Join({"# KTEIL", V("first"), V("second")}),
                 [](Data &d) { SetText(d.KTEIL, "second "); }, None});
    // Trailing blanks are trimmed first, and then the single blank is appended.
    c.push_back({"head text loses its trailing blanks", Join({"# KTEIL", "           Test   "}),
                 [](Data &d) { SetText(d.KTEIL, "Test "); }, None});
    // 20 blanks leave 9 after the label; trimming keeps one of them, and the appended blank makes
    // two.
    c.push_back({"head text of blanks only", Join({"# KTEIL", Rep(' ', 20)}),
                 [](Data &d) { SetText(d.KTEIL, "  "); }, None});
    // An empty value still gets the appended blank.
    c.push_back({"head-text line of exactly 11 blanks", Join({"# KTEIL", Rep(' ', 11)}),
                 [](Data &d) { SetText(d.KTEIL, " "); }, None});
    // The 100 characters are cut to 78 and the blank is added after the cut, giving 79.
    c.push_back({"head text of 79 characters is cut to 78 before the blank",
                 Join({"# KTEIL", Rep(' ', 11) + Rep('h', 100)}),
                 [](Data &d) { SetText(d.KTEIL, Rep('h', 78) + " "); }, None});
    c.push_back({"head text of 78 characters gets its blank",
                 Join({"# KTEIL", Rep(' ', 11) + Rep('h', 78)}),
                 [](Data &d) { SetText(d.KTEIL, Rep('h', 78) + " "); }, None});
    // Only spaces are trimmed, so the tab stays. Three blanks trim down to one. The 90 'c's are
    // cut to 79 before trimming, so the trailing blanks are already gone.
    c.push_back({"CFELD texts: three blanks, a tab kept, cut at 79",
                 Join({"# CFELD", V("   "), V("a\t"), V(" b  "), V(Rep('c', 90) + "   ")}),
                 [](Data &d) {
                     SetText(d.CFELD[0], " ");
                     SetText(d.CFELD[1], "a\t");
                     SetText(d.CFELD[2], " b");
                     SetText(d.CFELD[3], Rep('c', 79));
                 },
                 None});

    // The bytes of text mode.
    c.push_back({"a lone CR stays in the line", Join({"# CFELD", V("a\rb"), V("c\r\r"), V("d")}) + "\r",
                 [](Data &d) {
                     // A CR counts as part of a line end only before an LF; at the very end of the
                     // file the last "\r" stays in the text.
                     SetText(d.CFELD[0], "a\rb");
                     SetText(d.CFELD[1], "c\r\r");
                     SetText(d.CFELD[2], "d\r");
                 },
                 None});
    // The line "6\x1a7" still yields 6, but nothing after the 0x1A is read, so neither the 7 nor
    // the next line's 8 is stored.
    c.push_back({"0x1A ends the file; its line is still read",
                 Join({"# IFELD", V("5"), V("6\x1a" "7"), V("8")}),
                 [](Data &d) { d.IFELD[0] = 5; d.IFELD[1] = 6; }, None});
    // Nothing comes before the 0x1A on its line, so no second value is stored.
    c.push_back({"0x1A at the start of a line", Join({"# IFELD", V("5"), "\x1a" + V("6")}),
                 [](Data &d) { d.IFELD[0] = 5; }, None});
    // The NUL ends the first text at "ab". On the second line the NUL comes first, so its '#'
    // opens no section and the slot gets an empty text; "y" goes to slot 2.
    c.push_back({"a NUL ends a piece's text", Join({"# CFELD", V(std::string("ab\0cd", 5)), std::string("\0#", 2) + V("x"), V("y")}),
                 [](Data &d) {
                     SetText(d.CFELD[0], "ab");
                     SetText(d.CFELD[1], "");
                     SetText(d.CFELD[2], "y");
                 },
                 None});
    // The NUL cuts the first header to "# IF", an unrecognised one, so 5 is passed over; the
    // second header reads as "# IFELD" and takes 6.
    c.push_back({"a NUL in the header line", Join({std::string("# IF\0ELD", 8), V("5"), std::string("# IFELD\0x", 9), V("6")}),
                 [](Data &d) { d.IFELD[0] = 6; }, None});

    // Pieces of 253 characters.
    auto longLines = [](bool finalEol) {
        // Each character is a letter chosen by its position in the line, so the expected texts can
        // be rebuilt with alpha from the offset where a piece's value starts.
        std::vector<std::string> l = {"# CFELD"};
        for (std::size_t n : {252u, 253u, 254u, 506u}) {
            std::string line = "CFELD(  0) ";
            for (std::size_t i = line.size(); i < n; ++i) line += static_cast<char>('a' + i % 26);
            l.push_back(line);
        }
        return Join(l) + (finalEol ? "\r\n" : "");
    };
    auto alpha = [](std::size_t from, std::size_t count) {
        std::string s;
        for (std::size_t i = from; i < from + count; ++i) s += static_cast<char>('a' + i % 26);
        return s;
    };
    // A line is cut into pieces of 253 characters, and each piece is a value line of its own. A
    // line of exactly 253 characters, or one that ends a piece early, is followed by an empty
    // piece; a piece of one character is too short to hold a value.
    c.push_back({"lines of 252, 253, 254 and 506 characters", longLines(false),
                 [alpha](Data &d) {
                     SetText(d.CFELD[0], alpha(11, 79));  // 252: one piece
                     SetText(d.CFELD[1], alpha(11, 79));  // 253: the piece ...
                     SetText(d.CFELD[2], "");             // ... and an empty one
                     SetText(d.CFELD[3], alpha(11, 79));  // 254: 253 ...
                     SetText(d.CFELD[4], "");             // ... and 1 character
                     SetText(d.CFELD[5], alpha(11, 79));  // 506: 253, 253 ...
                     SetText(d.CFELD[6], alpha(264, 79));
                     // ... and no empty piece: the file ends without a line end
                 },
                 None});
    c.push_back({"a 506-character line followed by a line end", longLines(true),
                 [alpha](Data &d) {
                     SetText(d.CFELD[0], alpha(11, 79));
                     SetText(d.CFELD[1], alpha(11, 79));
                     SetText(d.CFELD[2], "");
                     SetText(d.CFELD[3], alpha(11, 79));
                     SetText(d.CFELD[4], "");
                     SetText(d.CFELD[5], alpha(11, 79));
                     SetText(d.CFELD[6], alpha(264, 79));
                     SetText(d.CFELD[7], "");
                 },
                 None});
    // The 253 'x's make one value piece; the next piece starts with "# END", which ends the
    // reading, so V("1") is never stored.
    c.push_back({"a 253-character piece may start a header", Join({"# IFELD", Rep('x', 253) + "# END", V("1")}),
                 [](Data &) {}, None});
    // A 300-character line whose first piece is taken in two runs: a lone
    // CR or a NUL at index 251, or the end of a 32 KiB block after 252
    // characters. The second piece starts at index 253 all the same.
    auto line300 = [alpha](std::size_t special, char byte) {
        // Replaces one byte at the given index; 999 lies past the 300 characters and leaves the
        // line as it is.
        std::string line = "CFELD(  0) " + alpha(11, 289);
        if (special < line.size()) line[special] = byte;
        return line;
    };
    // The second piece starts at index 253, so its value starts at 264 and its last 36 characters
    // run up to index 299.
    auto secondPieceAt253 = [alpha](Data &d) {
        SetText(d.CFELD[0], alpha(11, 79));
        SetText(d.CFELD[1], alpha(264, 36));
    };
    c.push_back({"a lone CR at index 251 of a long line", Join({"# CFELD", line300(251, '\r')}), secondPieceAt253, None});
    c.push_back({"a NUL at index 251 of a long line", Join({"# CFELD", line300(251, '\0')}), secondPieceAt253, None});
    {
        // Sizes the filler so that the CFELD line starts 252 bytes before 32768, leaving 252 of
        // its characters in the first block; the filler line belongs to the unrecognised XFELD
        // section.
        std::string head = Join({"# KTEIL", V("head"), "# XFELD"}) + "\r\nXFELD(  0) ";
        const std::size_t lineStart = 32768 - 252;  // the block ends after 252 of its characters
        std::string filler = Rep('x', lineStart - head.size() - std::string("\r\n# CFELD\r\n").size());
        std::string file = head + filler + "\r\n" + Join({"# CFELD", line300(999, 0)});
        c.push_back({"a long line across the 32 KiB block boundary at index 252", file,
                     [secondPieceAt253](Data &d) {
                         SetText(d.KTEIL, "head ");
                         secondPieceAt253(d);
                     },
                     None});
    }
    // A long line of an unrecognised section across the 32 KiB block: only a
    // '#' where one of its pieces starts opens a section.
    for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{252}}) {
        // With the 11-character label the line is 253 * 150 + extra characters long before the
        // '#', so only for extra 0 does "# CFELD" begin a piece. At 37950 characters that is past
        // the first 32 KiB block. Otherwise "found" stays in XFELD and is passed over.
        std::string line = "XFELD(  0) " + Rep('x', 253 * 150 - 11 + extra) + "# CFELD";
        c.push_back({"a '#' " + std::to_string(extra) + " characters after a piece start, in the next block",
                     Join({"# XFELD", line, V("found", "CFELD(  0) ")}),
                     [extra](Data &d) {
                         if (extra == 0) SetText(d.CFELD[0], "found");
                     },
                     None});
    }
    // Label plus 242 'q's is exactly 253 characters, so the CR LF comes right after a full piece;
    // as with the 253-character line, an empty slot follows before "z".
    c.push_back({"a CR LF split by the 253 boundary", Join({"# CFELD", V(Rep('q', 242)), V("z")}),
                 [](Data &d) {
                     SetText(d.CFELD[0], Rep('q', 79));
                     SetText(d.CFELD[1], "");
                     SetText(d.CFELD[2], "z");
                 },
                 None});

    // Numbers.
    c.push_back({"integers as atoi, wrapping",
                 Join({"# IFELD", V(" \t+12abc"), V("+-5"), V("2147483648"), V("-4294967297"), V("99999999999999999999")}),
                 [](Data &d) {
                     // 2147483648 is 2^31, which wraps to INT32_MIN; -4294967297 is -(2^32 + 1),
                     // which wraps to -1.
                     d.IFELD[0] = 12;
                     d.IFELD[1] = 0;
                     d.IFELD[2] = INT32_MIN;
                     d.IFELD[3] = -1;
                     d.IFELD[4] = 1661992959;  // 1e20 - 1 modulo 2^32
                 },
                 None});
    // As with atof, "1e" and "7e+" stop before the incomplete exponent, hex is read only as its
    // leading 0, "inf" and an overflow give infinity, and 1e-400 gives 0.
    c.push_back({"reals as atof", Join({"# DFELD", V("1.5e3x"), V("  -.25"), V("1e"), V("7e+"), V("0x10"), V("abc"), V("inf"), V("-1e400"), V("1e-400")}),
                 [](Data &d) {
                     d.DFELD[0] = 1500;
                     d.DFELD[1] = -0.25;
                     d.DFELD[2] = 1;
                     d.DFELD[3] = 7;
                     d.DFELD[4] = 0;
                     d.DFELD[5] = 0;
                     d.DFELD[6] = HUGE_VAL;
                     d.DFELD[7] = -HUGE_VAL;
                     d.DFELD[8] = 0;
                 },
                 None});

    // 0x1A ends the reading for good, also in a later block of the line
    // reader (32 KiB): the bytes after it are never read, even where the
    // next block would open a section.
    auto afterEofByte = [](std::size_t at) {
        std::string head = Join({"# KTEIL", V("head"), "# XFELD"}) + "\r\nXFELD(  0) ";
        // The 0x1A lands at byte offset at of the file, inside the value line of the unrecognised
        // section; for the smallest offset no filler is added.
        std::string file = head + Rep('x', at > head.size() ? at - head.size() : 0) + "\x1a";
        // The tail is about 40,000 bytes long and ends with a CFELD section whose "leaked" text
        // must never reach the data set.
        return file + Rep('x', 40000 - (at % 1000)) + "\r\n" + Join({"# CFELD", "CFELD(  0) leaked", "# END "});
    };
    // 40 is early in the first block; 32767, 32768 and 32769 are the last byte of the first 32 KiB
    // block and the first two bytes of the next.
    for (std::size_t at : {std::size_t{40}, std::size_t{32767}, std::size_t{32768}, std::size_t{32769}}) {
        c.push_back({at == 40 ? "0x1A followed by 40,000 bytes and a section"
                              : "0x1A at 32 KiB " + std::to_string(static_cast<long>(at) - 32768),
                     afterEofByte(at), [](Data &d) { SetText(d.KTEIL, "head "); }, None});
    }
    return c;
}

class ReaderTest : public ::testing::Test {
protected:
    // MaxAnz is kept from one call to the next, so each test starts from the value it has right
    // after loading.
    void SetUp() override {
        ClearMessages();
        tovra::gExportReaderState.MaxAnz = 0;  // as after loading the library
    }
    // Reads `bytes` as a file into a data set filled with garbage first.
    int ReadBytes(const std::string &bytes, Data &d) {
        std::string path = dir.file("in.dat");
        WriteFile(path, bytes);
        // Garbage in every byte shows any buffer the read fails to reset; the expected data sets
        // assume every buffer is reset at the start.
        std::memset(&d, 0x5a, sizeof d);
        return Read(path, d);
    }
    TempDir dir;
};

TEST_F(ReaderTest, Files) {
    for (const ReadCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        ClearMessages();
        // Limit cases leave MaxAnz set, and a later case must not see it.
        tovra::gExportReaderState.MaxAnz = 0;
        Data got;
        // Read returns 0 for limits and normal ends alike; only a failed open returns 1.
        ASSERT_EQ(ReadBytes(c.file, got), 0);
        Data want = ResetData();
        // After the reset the head text is a single blank, and each case starts from that.
        SetText(want.KTEIL, " ");
        c.expect(want);
        std::string why;
        EXPECT_TRUE(SameData(got, want, &why)) << why;
        EXPECT_EQ(Messages(), c.messages(got));

        // The same bytes from memory give the same data set and outcome.
        Data fromMemory;
        std::memset(&fromMemory, 0x5a, sizeof fromMemory);
        tovra::ReaderState state;
        tovra::MemorySource source(c.file.data(), c.file.size());
        tovra::ReadOutcome outcome = tovra::ReadDataFrom(source, fromMemory.Pointers(), state);
        EXPECT_TRUE(SameData(fromMemory, want, &why)) << "from memory\n" << why;
        tovra::Message message;
        // An empty path is enough here, because the limit message does not contain the path and
        // the other outcomes give no message.
        tovra::MessageFor(outcome, "", message);
        std::vector<std::string> shown;
        if (message.text() != nullptr) shown.push_back(message.text());
        EXPECT_EQ(shown, c.messages(fromMemory)) << "from memory";

        // And with an observer, which is handed every piece: the lines of an
        // unrecognised section are then cut into pieces, not passed over.
        struct Watcher : tovra::ReadObserver {
        } watcher;
        Data watched;
        std::memset(&watched, 0x5a, sizeof watched);
        tovra::ReaderState watchedState;
        tovra::MemorySource again(c.file.data(), c.file.size());
        tovra::ReadOutcome watchedOutcome = tovra::ReadDataFrom(again, watched.Pointers(), watchedState, &watcher);
        EXPECT_TRUE(SameData(watched, want, &why)) << "watched\n" << why;
        EXPECT_EQ(watchedOutcome.end, outcome.end) << "watched";
    }
}

// Every way out of a read releases its file: thousands of reads under a
// small limit of open files, and no descriptor more afterwards.
TEST_F(ReaderTest, EveryWayOutReleasesTheFile) {
    // One file for each way a successful read can end, including a value line before any header
    // and an empty file.
    const std::vector<std::pair<const char *, std::string>> files = {
        {"end line", Join({"# IFELD", V("1"), "# END "})},
        {"end of file", Join({"# IFELD", V("1")})},
        {"section limit", Join({"# IFELD", V("1"), V("2"), V("3"), V("4"), V("5"), V("6")})},
        {"value line before any header", V("1")},
        {"empty file", ""},
    };
    std::vector<std::string> paths;
    for (const auto &f : files) {
        paths.push_back(dir.file(std::string(f.first) + ".dat"));
        WriteFile(paths.back(), f.second);
    }
    std::string missing = dir.file("missing.dat");
    std::string saved = dir.file("saved.dat");
    Data d = ResetData();

    // Counts the open descriptors so that any descriptor still open after the rounds would show as
    // a difference.
    std::size_t before = ListDirectory("/proc/self/fd").size();
    rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit small = old;
    // With only 32 descriptors allowed, a leak of one per call would use them up within the first
    // rounds, and opens would then start to fail.
    small.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
    int failures = 0;
    for (int round = 0; round < 1000; ++round) {
        for (const std::string &path : paths) failures += Read(path, d) != 0;
        failures += Read(missing, d) != 1;
        // A directory can be opened, but the read refuses it with 1, and that way out must release
        // it too.
        failures += Read(dir.path(), d) != 1;  // a directory opens, and is refused
        failures += Write(saved, d) != 0;
        ClearMessages();
        // Stops at the first failure, because once descriptors run out every later call would fail
        // as well.
        if (failures > 0) break;
    }
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(failures, 0) << "a read or save failed: a file was left open";
    EXPECT_EQ(ListDirectory("/proc/self/fd").size(), before);
}

TEST_F(ReaderTest, MissingFile) {
    Data d;
    std::memset(&d, 0x5a, sizeof d);
    std::string path = dir.file("missing.dat");
    // A failed open returns 1 with exactly one message, and leaves the data reset without the head
    // text's blank.
    EXPECT_EQ(Read(path, d), 1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], OpenReadMessage(path));
    std::string why;
    EXPECT_TRUE(SameData(d, ResetData(), &why)) << "no blank after a failed open\n" << why;
}

TEST_F(ReaderTest, LongPathInTheMessageInFull) {
    Data d;
    // A 6000-character file name cannot be opened, and with memory available the message holds the
    // whole path.
    std::string path = dir.file(std::string(6000, 'r'));
    EXPECT_EQ(Read(path, d), 1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], OpenReadMessage(path));
}

// MaxAnz outlives a call: a value line before any header shows what the
// previous call left.
TEST_F(ReaderTest, ValueLineBeforeAnyHeaderShowsTheLastMaxAnz) {
    struct Step {
        const char *name;
        std::string previous;  // read first
        int maxAnz;
    };
    // The expected MaxAnz after each previous file: 0 after loading, after an end line and after
    // an unrecognised section; 169 when the file ended inside DFELD; 9 after the CFELD limit.
    const Step steps[] = {
        {"first call after loading", "", 0},
        {"after a file with an end line", Join({"# DFELD", V("1"), "# END "}), 0},
        {"after a file that ended in DFELD", Join({"# IFELD", "# DFELD", V("1")}), 169},
        {"after a limit in CFELD", [] {
             std::vector<std::string> l = {"# CFELD"};
             for (int i = 0; i < 11; ++i) l.push_back(V("c"));
             return Join(l);
         }(), 9},
        {"after an unrecognised section", Join({"# PFELD", "# OTHER"}), 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        Data d;
        if (!s.previous.empty()) ReadBytes(s.previous, d);
        ClearMessages();
        // The value line before any header raises a limit message whose first number is -9999 and
        // whose second is the MaxAnz left by the previous call; the read stops there, so V("2") is
        // never stored, yet Read still returns 0.
        ASSERT_EQ(ReadBytes(Join({V("1"), "# IFELD", V("2")}), d), 0);
        EXPECT_EQ(Messages(), (std::vector<std::string>{LimitMessage(-9999, s.maxAnz)}));
        Data want = ResetData();
        SetText(want.KTEIL, " ");
        std::string why;
        EXPECT_TRUE(SameData(d, want, &why)) << why;
    }
    // A missing file leaves MaxAnz as it was.
    Data d;
    // Sets MaxAnz directly, then checks that the failed open does not change it.
    tovra::gExportReaderState.MaxAnz = 14;
    EXPECT_EQ(Read(dir.file("missing"), d), 1);
    ClearMessages();
    ReadBytes(V("1"), d);
    EXPECT_EQ(Messages(), (std::vector<std::string>{LimitMessage(-9999, 14)}));
}

// Files of random lines, many longer than a piece and several 32 KiB
// blocks long, with headers, '#', lone CRs, NULs and now and then a 0x1A:
// read as the library reads (an unrecognised section's lines passed over)
// and with an observer (every piece taken), the same data set and end.
TEST(ReaderSkip, SameAsTakingEveryPiece) {
    std::mt19937 rng(2468);
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const char *headers[] = {"# KTEIL", "# IFELD", "# DFELD", "# CFELD", "# PFELD", "# XFELD", "# OTHER", "#"};
    const std::size_t lengths[] = {0, 5, 11, 30, 240, 252, 253, 254, 300, 505, 506, 507, 759, 2000, 40000};
    for (int file = 0; file < 300; ++file) {
        std::string bytes;
        // Files of 1,000 to 120,999 bytes, so many of them span several 32 KiB blocks.
        const std::size_t size = 1000 + pick(120000);
        while (bytes.size() < size) {
            if (pick(8) == 0) {
                bytes += headers[pick(sizeof headers / sizeof headers[0])];
                // 246 or 252 'h's make "# KTEIL" 253 or 259 characters long, so the header fills a
                // piece exactly or spills into the next one.
                if (pick(4) == 0) bytes += std::string(pick(2) ? 246 : 252, 'h');
            } else {
                bytes += pick(2) ? "DFELD(  0) " : "CFELD(  1) ";
                // Lengths near multiples of 253, plus 0 to 2, put the ends of pieces on every side
                // of the boundaries.
                const std::size_t n = lengths[pick(sizeof lengths / sizeof lengths[0])] + pick(3);
                // A header inside a line opens its section only where a
                // piece starts with it.
                for (std::size_t i = 0; i < n; ++i) {
                    // About 1 in 100 is a recognised header, 1 in 100 a lone '#', 1 in 200 a CR
                    // and 1 in 400 a NUL; the rest are digits.
                    const std::size_t r = pick(400);
                    if (r < 4)
                        bytes += headers[pick(5)];
                    else
                        bytes += r < 8 ? '#' : r < 10 ? '\r' : r == 10 ? '\0' : static_cast<char>('0' + pick(10));
                }
            }
            bytes += pick(3) ? "\r\n" : "\n";
        }
        // One file in ten gets a 0x1A at a random offset, which may cut the reading short
        // anywhere.
        if (pick(10) == 0) bytes[pick(bytes.size())] = '\x1a';
        if (pick(10) == 0) bytes += "# END ";

        struct Watcher : tovra::ReadObserver {
        } watcher;
        Data d, skipped;
        tovra::ReaderState state, watchedState;
        tovra::MemorySource first(bytes.data(), bytes.size());
        // The copy is taken before the second read because both reads go into d; since each read
        // resets every buffer first, the second read does not build on the first.
        const tovra::ReadOutcome a = tovra::ReadDataFrom(first, d.Pointers(), state);
        skipped = d;
        tovra::MemorySource second(bytes.data(), bytes.size());
        const tovra::ReadOutcome b = tovra::ReadDataFrom(second, d.Pointers(), watchedState, &watcher);
        std::string why;
        ASSERT_TRUE(SameData(skipped, d, &why)) << "file " << file << "\n" << why;
        ASSERT_EQ(a.end, b.end) << "file " << file;
        // kk and maxAnz must match as well, so a limit reached on either path is reported the same
        // way.
        ASSERT_EQ(a.kk, b.kk) << "file " << file;
        ASSERT_EQ(a.maxAnz, b.maxAnz) << "file " << file;
        ASSERT_EQ(state.MaxAnz, watchedState.MaxAnz) << "file " << file;
    }
}

TEST(TrimTrailingBlanks, Cases) {
    const struct {
        const char *in, *out;
    } cases[] = {{"", ""}, {" ", " "}, {"   ", " "}, {"a  ", "a"}, {"a\t ", "a\t"}, {" a ", " a"}, {"ab", "ab"}};
    for (const auto &c : cases) {
        // Sixteen bytes are more than the longest input needs.
        char buf[16];
        std::strcpy(buf, c.in);
        tovra::TrimTrailingBlanks(buf);
        EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
    }
}

}  // namespace
