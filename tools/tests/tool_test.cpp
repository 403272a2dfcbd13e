// The tovra tool, run as a program: each subcommand on the fixtures, the
// JSON round trip, check's findings on files with each kind of problem,
// and the handling of bad arguments.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "tovra.h"

namespace {

// The fixtures' folder comes from the macro TOVRA_FIXTURES. Fixture and the FIFO commands join
// file names to it with a "/".
const std::string kFixtures = TOVRA_FIXTURES;

// Reads every byte as it is (binary mode, so CR LF and NUL bytes stay). A file that cannot be
// opened inserts nothing, so the result is an empty string and a missing file compares like an
// empty one.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the bytes exactly and replaces any earlier content, as an ofstream truncates by default.
// The tests use it to put back a file that a command may have rewritten, before the next command
// runs.
void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Only asks whether the name exists, so folders and FIFOs count too. The tests use it to show that
// a refused command left no output file behind.
bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A file of tests/fixtures; example.dat is the example data file of
// examples/data, which the demo and the README show.
std::string Fixture(const std::string &name) {
    // The name example.dat is looked up through TOVRA_EXAMPLE, not in kFixtures. Every other name
    // is a path below the fixtures' folder.
    return ReadFile(name == "example.dat" ? std::string(TOVRA_EXAMPLE) : kFixtures + "/" + name);
}

// A private folder for one test or one case: mkdtemp fills in the six X with a unique name and
// creates the folder, and the destructor deletes it with all it holds. Copying is deleted so that
// no two objects remove the same folder. The tool runs with this folder as its current folder, so
// relative names in commands resolve inside it.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tovra-tool-test-XXXXXX";
        // mkdtemp edits tmpl in place and returns it; path_ copies the text before tmpl goes out
        // of scope.
        path_ = mkdtemp(tmpl);
    }
    // Removes the folder through the shell with rm -rf, so the files the tool left there go too,
    // its .out and .err captures among them.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    // Joins with "/" and nothing more, so names such as "runs/sub/c.dat" or one holding a
    // backslash pass through as they are.
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The outcome of one run: the exit status, and what the tool wrote to standard output and to
// standard error, each captured whole.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool in `dir` with `args` (a shell word list), stdin empty.
Result Tool(const TempDir &dir, const std::string &args, const std::string &as = "") {
    // A tool that blocks (on a FIFO, say) fails its case instead of the run.
    std::string cmd = "cd '" + dir.path() + "' && timeout 60 " + as + " '" TOVRA_TOOL_PATH "' " + args +
                      " <&- </dev/null >.out 2>.err";
    // The command closes standard input and opens /dev/null in its place, so a tool reading "-"
    // sees an empty stream. timeout bounds the run, and `as` (a wrapper such as setpriv) runs
    // inside it. Output goes to .out and .err in the temp folder; those names do not match *.dat,
    // so a folder argument "." does not take them for data files.
    int rc = std::system(cmd.c_str());
    Result r;
    // The shell's exit status when it exited normally; -1 when it ended otherwise, which no case
    // expects.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    // Both captures are read only after the command is over, so they are complete.
    r.out = ReadFile(dir.file(".out"));
    r.err = ReadFile(dir.file(".err"));
    return r;
}

// A table's text without its version and check cells (",v" and 16 hex
// digits and ",4321.125" after the file's name; "version":"v..." in JSON
// Lines), and those columns' names: the marks are tested on their own.
std::string WithoutVersion(const std::string &table) {
    // At each position the alternatives are tried from left to right, so the JSON form comes first
    // and the version-plus-check form comes before the bare version. A row "a.dat," + "v" + 16 hex
    // digits + ",4321.125,Test" loses both cells and becomes "a.dat,Test", and the header
    // "file,version,check,KTEIL" becomes "file,KTEIL". The optional quotes cover --excel, where
    // the version cell is quoted like every text cell.
    static const std::regex mark(
        "(,\"version\":\"v[0-9a-f]{16}\")|(,\"?v[0-9a-f]{16}\"?,4321\\.125)|(,\"?v[0-9a-f]{16}\"?)|(,version,check)");
    // Every match is removed, so the stripped table can be compared with fixed text and with the
    // column counts that hold without the two marks.
    return std::regex_replace(table, mark, "");
}

// What check finds in messy.dat that a host reads otherwise than it says,
// as show, json and table warn of it.
const char kMessyMisreads[] =
    "in.dat:8: warning: text after the number is ignored: \"abc\" (read as 12)\n"
    "in.dat:9: warning: unrecognised header \"# NOTES\": its 1 value line is skipped\n"
    "in.dat:19: warning: section IFELD again (first at line 6): its 1 value overwrites slot 0\n"
    "in.dat:22: warning: section IFELD is not read: it comes after the end line\n";

// ---------------------------------------------------------------- show

TEST(Show, PrintsTheDataSetAsTheHostGetsIt) {
    // example.dat is a file as the writer writes it and messy.dat a hand-edited one. Each must
    // print exactly its .show fixture, and only messy.dat draws warnings.
    for (const char *name : {"example", "messy"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        WriteFile(dir.file("in.dat"), Fixture(std::string(name) + ".dat"));
        Result r = Tool(dir, "show in.dat");
        EXPECT_EQ(r.status, 0);
        // The comparison is byte for byte, so any change to show's layout must change the .show
        // fixtures with it.
        EXPECT_EQ(r.out, Fixture(std::string(name) + ".show"));
        // What check finds a host reads otherwise than the file says is
        // never passed over in silence.
        EXPECT_EQ(r.err, std::string(name) == "example" ? "" : kMessyMisreads);
    }
    // A fresh folder, since the loop's folders are gone by now.
    TempDir dir;
    WriteFile(dir.file("in.dat"), Fixture("messy.dat"));
    // With --strict the same warnings become errors and the data set is not printed at all: exit 2
    // and empty standard output.
    Result r = Tool(dir, "show --strict in.dat");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("in.dat:8: error: text after the number is ignored"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in.dat: error: a host reads it otherwise than it says (see 'tovra check'); nothing "
                         "written (--strict)\n"),
              std::string::npos)
        << r.err;
}

// The fixture's texts are in cp850. Decoded with that code page they print as UTF-8 umlauts, and
// the shown head text keeps its trailing blank inside the quotes.
TEST(Show, DecodesTextsWithTheChosenCodePage) {
    TempDir dir;
    WriteFile(dir.file("in.dat"), Fixture("cp850.dat"));
    Result r = Tool(dir, "show --encoding cp850 in.dat");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("KTEIL  \"Prüfstand Köln \"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    0  \"Größe\"\n    1  \"über\"\n"), std::string::npos) << r.out;
    // A byte with no character in cp1252 is shown escaped.
    r = Tool(dir, "show in.dat");
    EXPECT_EQ(r.status, 0);
    // Without --encoding the code page is cp1252, where byte 0x81 has no character. show still
    // prints the text, with the byte as \x81, whereas json refuses the same file with exit 1.
    EXPECT_NE(r.out.find("    1  \"\\x81ber\"\n"), std::string::npos) << r.out;
}

// A file that the reader does not take whole is not shown (exit 2) unless
// --force; the library's messages name their file.
TEST(Show, RefusesAFileNotTakenWhole) {
    // limit.dat holds more IFELD values than the reader takes, so the reader stops inside the file
    // and the file is not taken whole.
    TempDir dir;
    WriteFile(dir.file("in.dat"), Fixture("limit.dat"));
    Result r = Tool(dir, "show in.dat");
    // Exit 2, not 1: the file was read, but not whole. Exit 1 belongs to a file that cannot be
    // opened, as the missing.dat run below shows.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // KK is the address of the host's buffer: only its frame is fixed.
    EXPECT_EQ(r.err.rfind("in.dat: TOVRA: Abbruch in KK=", 0), 0u) << r.err;
    // The library's own message comes first, then the tool's warning and then its error, each
    // starting with the file's name.
    EXPECT_NE(r.err.find(" wurde MaxAnz=4 überschritten\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nin.dat:9: warning: more than 5 values in IFELD"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nin.dat: error: the reader stopped at line 9 "), std::string::npos) << r.err;
    // --force prints what a host got before the reader stopped, with exit 0.
    r = Tool(dir, "show --force in.dat");
    EXPECT_EQ(r.status, 0);
    // The five IFELD slots are full and no DFELD slot is filled. 170 is the DFELD slot count,
    // which the table header counts too.
    EXPECT_NE(r.out.find("IFELD  5 of 5 slots filled\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DFELD  0 of 170 slots filled"), std::string::npos) << r.out;

    // A file that cannot be opened gives exit 1 and nothing on standard output. Standard error
    // holds two lines in this order: the library's line, then the tool's line with the system's
    // reason.
    r = Tool(dir, "show missing.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The library's text, and why.
    EXPECT_EQ(r.err,
              "missing.dat: TOVRA: Kann File \"missing.dat\" nicht oeffnen\n"
              "tovra: cannot open missing.dat: No such file or directory\n");
}

// ---------------------------------------------------------------- json

TEST(Json, GivesOnlyTheEntriesTheFileFilled) {
    // Each case names the fixture, the options placed before the file name, and the fixture with
    // the expected JSON.
    struct Case {
        const char *file;
        const char *options;
        const char *expected;
    };
    // cp850.dat is given --encoding=cp850 with "="; other tests pass the code page as a separate
    // word, and both forms are taken.
    for (const Case &c : {Case{"example.dat", "", "example.json"}, Case{"messy.dat", "", "messy.json"},
                          Case{"cp850.dat", "--encoding=cp850", "cp850.json"}}) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        WriteFile(dir.file("in.dat"), Fixture(c.file));
        // Options and file are joined with spaces. An empty option string leaves two blanks, which
        // the shell folds into one.
        Result r = Tool(dir, std::string("json ") + c.options + " in.dat");
        EXPECT_EQ(r.status, 0);
        // A single file gives the pretty-printed JSON of the fixture; with several files each gets
        // one line, as ManyFiles shows.
        EXPECT_EQ(r.out, Fixture(c.expected));
        EXPECT_EQ(r.err, std::string(c.file) == "messy.dat" ? kMessyMisreads : "");
    }
}

TEST(Json, AByteWithoutCharacterIsAnErrorNamingTheLine) {
    TempDir dir;
    WriteFile(dir.file("in.dat"), Fixture("cp850.dat"));
    Result r = Tool(dir, "json in.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "in.dat:2: error: byte 0x81 has no character in cp1252 (choose the file's code page with --encoding)\n");
    // Latin-1 has a character for every byte; cp437 reads 0x81 as in cp850.
    EXPECT_EQ(Tool(dir, "json --encoding latin1 in.dat").status, 0);
    // Success is seen from the decoded word in the output, not from a whole fixture.
    r = Tool(dir, "json --encoding cp437 in.dat");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"über\""), std::string::npos);
}

// inf, -inf and nan have no JSON number form, so json writes them as strings in the file's slot
// order. The input has no KTEIL section and ends in "# END " without a line end.
TEST(Json, RealsThatAreNoNumberAreStrings) {
    TempDir dir;
    WriteFile(dir.file("in.dat"), "# DFELD\r\nDFELD(  0) inf\r\nDFELD(  1) -inf\r\nDFELD(  2) nan\r\n# END ");
    Result r = Tool(dir, "json in.dat");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"DFELD\": [\n    \"inf\",\n    \"-inf\",\n    \"nan\"\n  ]"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- write, fmt

TEST(Write, WritesEachListAsLongAsTheJsonList) {
    // example.json is what json makes of example.dat. Writing it back must give the fixture byte
    // for byte, with its CR LF line ends and its final "# END ".
    TempDir dir;
    WriteFile(dir.file("in.json"), Fixture("example.json"));
    Result r = Tool(dir, "write in.json out.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir.file("out.dat")), Fixture("example.dat"));

    // Missing keys are empty; texts are encoded into the code page.
    WriteFile(dir.file("short.json"), "{\"CFELD\": [\"\xC3\xBC" "ber\"], \"PFELD\": [1e3, \"inf\"]}");
    // The JSON holds "über" in UTF-8 (C3 BC); cp850 encodes ü as the single byte 0x81. 1e3 is a
    // real given in exponent form.
    r = Tool(dir, "write --encoding cp850 short.json short.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    // The expected file shows the writer's form. Every section header is present even when empty,
    // the head text is eleven blanks, PFELD values carry the DFELD label, reals have six decimals
    // (1e3 as 1000.000000), and inf is spelt out.
    EXPECT_EQ(ReadFile(dir.file("short.dat")),
              "# KTEIL\r\n           \r\n# IFELD\r\n# DFELD\r\n# CFELD\r\nCFELD(  0) \x81"
              "ber\r\n# PFELD\r\nDFELD(  0) 1000.000000\r\nDFELD(  1) inf\r\n# END ");
}

// Each case must fail with exit 1 and print exactly the expected message on standard error.
// Afterwards no out.dat exists, so a refused write leaves no partial file.
TEST(Write, RefusesWhatTheFileCannotHoldAsItStands) {
    struct Case {
        const char *name;
        std::string json;
        std::string err;
    };
    // Eighty characters, one more than the 79 a text may hold, for the "text too long" case.
    const std::string x80(80, 'x');
    const std::vector<Case> cases = {
        {"malformed", "{\"IFELD\": [1,}",
         "in.json: error: parse error at line 1, column 14: syntax error while parsing value - unexpected '}'; "
         "expected '[', '{', or a literal\n"},
        {"not an object", "[1]",
         "in.json: error: a JSON object with the keys KTEIL, IFELD, DFELD, CFELD, PFELD is expected\n"},
        {"unknown key", "{\"XFELD\": []}",
         "in.json: error: unknown key \"XFELD\" (expected KTEIL, IFELD, DFELD, CFELD, PFELD)\n"},
        {"key twice", "{\"IFELD\": [], \"IFELD\": []}", "in.json: error: key \"IFELD\" twice\n"},
        {"list not an array", "{\"DFELD\": 1.5}", "in.json: error: DFELD: a list (JSON array) is expected\n"},
        {"integer expected", "{\"IFELD\": [1, 2.5]}", "in.json: error: IFELD[1]: an integer is expected\n"},
        {"integer too large", "{\"IFELD\": [2147483648]}",
         "in.json: error: IFELD[0]: 2147483648 is outside the 32-bit range\n"},
        {"real expected", "{\"PFELD\": [\"1.5\"]}",
         "in.json: error: PFELD[0]: a number (or \"inf\", \"-inf\", \"nan\") is expected\n"},
        {"text expected", "{\"CFELD\": [1]}", "in.json: error: CFELD[0]: a text (JSON string) is expected\n"},
        {"character not in the code page", "{\"KTEIL\": \"\xE2\x82\xAC 5\"}",
         "in.json: error: KTEIL: character U+20AC (\xE2\x82\xAC) is not in cp850\n"},
        {"too many entries", "{\"IFELD\": [1, 2, 3, 4, 5, 6]}",
         "in.json: error: IFELD: 6 entries, but IFELD has 5 slots\n"},
        {"integer end marker", "{\"IFELD\": [1, -9998, 3]}",
         "in.json: error: IFELD[1]: -9998 is below -9997: the writer would end the list here\n"},
        {"real end marker", "{\"DFELD\": [-9997.78]}",
         "in.json: error: DFELD[0]: -9997.78 is below -9997.77 or NaN: the writer would end the list here\n"},
        {"nan", "{\"PFELD\": [1, \"nan\"]}",
         "in.json: error: PFELD[1]: nan is below -9997.77 or NaN: the writer would end the list here\n"},
        {"text end marker", "{\"CFELD\": [\"END_OF_CFELD\"]}",
         "in.json: error: CFELD[0]: \"END_OF_CFELD\": the writer would end the list here\n"},
        {"text too long", "{\"CFELD\": [\"" + x80 + "\"]}",
         "in.json: error: CFELD[0]: text of 80 characters (bytes), at most 79 fit\n"},
        {"line feed", "{\"KTEIL\": \"a\\nb\"}",
         "in.json: error: KTEIL: text holds a line feed, which would end its line\n"},
    };
    // Every case runs with --encoding cp850, the code page that the U+20AC case names. A fresh
    // folder per case keeps one case's out.dat from hiding another's.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("in.json"), c.json);
        Result r = Tool(dir, "write --encoding cp850 in.json out.dat");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(Exists(dir.file("out.dat")));
    }
}

// Reals too large for a "%f" line are written in exponent form and come
// back as they were.
// A save that fails says the system's reason, in write and in fmt.
TEST(Write, ASaveThatFailsSaysWhy) {
    // The folder "missing" does not exist, so creating missing/out.dat fails with ENOENT, and its
    // text ends up in the message.
    TempDir dir;
    WriteFile(dir.file("in.json"), "{\"KTEIL\": \"x\"}");
    WriteFile(dir.file("a.dat"), Fixture("example.dat"));
    // write and fmt share the form "tovra: cannot write NAME: REASON" for a failed save.
    for (const char *command : {"write in.json missing/out.dat", "fmt a.dat missing/out.dat"}) {
        SCOPED_TRACE(command);
        Result r = Tool(dir, command);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tovra: cannot write missing/out.dat: No such file or directory"), std::string::npos) << r.err;
    }
}

// Written with six decimals, 1e250 would take more than 250 digits, so the writer uses exponent
// form. The largest double, 1.7976931348623157e+308, keeps the 17 significant digits it needs to
// read back exactly.
TEST(Write, HugeRealsMakeTheTrip) {
    TempDir dir;
    WriteFile(dir.file("in.json"), "{\"DFELD\": [1e250, 1.7976931348623157e+308, 2.5]}");
    Result r = Tool(dir, "write in.json out.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(dir.file("out.dat")).find("DFELD(  0) 1e+250\r\nDFELD(  1) 1.7976931348623157e+308\r\n"),
              std::string::npos);
    // Reading the written file back gives the same three values in JSON's number form, 2.5 among
    // them.
    r = Tool(dir, "json out.dat");
    EXPECT_NE(r.out.find("\"DFELD\": [\n    1e+250,\n    1.7976931348623157e+308,\n    2.5\n  ]"), std::string::npos)
        << r.out;
}

// Trailing blanks and a carriage return inside a text are kept in the written file but draw
// warnings, as a reader strips the first and keeps the second. The text of one blank draws none,
// since one blank is what a text of blanks reads back as.
TEST(Write, WarnsOfTrailingBlanksAndWrites) {
    TempDir dir;
    WriteFile(dir.file("in.json"), "{\"CFELD\": [\"abc  \", \" \", \"a\\rb\"]}");
    Result r = Tool(dir, "write in.json out.dat");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "in.json: warning: CFELD[0]: trailing blanks are removed when the file is read\n"
              "in.json: warning: CFELD[2]: text holds a carriage return: it stays in the text when read\n");
    EXPECT_NE(ReadFile(dir.file("out.dat")).find("CFELD(  0) abc  \r\nCFELD(  1)  \r\nCFELD(  2) a\rb\r\n"),
              std::string::npos);
}

// messy.dat has findings that count as errors, so fmt refuses it with exit 2 and writes no
// out.dat. With --force it writes the canonical form and leaves the input file unchanged.
TEST(Fmt, WritesTheCanonicalForm) {
    TempDir dir;
    WriteFile(dir.file("in.dat"), Fixture("messy.dat"));
    // check finds data a host would lose in it: refused unless --force.
    Result r = Tool(dir, "fmt in.dat out.dat");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(Exists(dir.file("out.dat")));
    EXPECT_NE(r.err.find("in.dat:9: error: unrecognised header \"# NOTES\""), std::string::npos) << r.err;
    r = Tool(dir, "fmt --force in.dat out.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("out.dat")), Fixture("messy.fmt.dat"));
    // The input is compared with the fixture to show that fmt with two names only reads IN.
    EXPECT_EQ(ReadFile(dir.file("in.dat")), Fixture("messy.dat"));
    // Without OUT the file itself is rewritten; the canonical form stays.
    r = Tool(dir, "fmt out.dat");
    // Running fmt on its own output changes nothing: the canonical form is a fixed point.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("out.dat")), Fixture("messy.fmt.dat"));
    // Files as the writer writes them are canonical already.
    for (const char *name : {"example.dat", "full.dat", "cp850.dat"}) {
        SCOPED_TRACE(name);
        // w.dat is overwritten for each fixture before fmt rewrites it in place, so each
        // comparison sees only that fixture.
        WriteFile(dir.file("w.dat"), Fixture(name));
        EXPECT_EQ(Tool(dir, "fmt w.dat").status, 0);
        EXPECT_EQ(ReadFile(dir.file("w.dat")), Fixture(name));
    }
}

TEST(Fmt, RefusesAValueThatWouldEndItsList) {
    TempDir dir;
    const std::string file = "# IFELD\r\nIFELD(  0) 1\r\nIFELD(  1) -9998\r\nIFELD(  2) 3\r\n# END ";
    WriteFile(dir.file("in.dat"), file);
    Result r = Tool(dir, "fmt in.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "in.dat:3: error: IFELD[1]: -9998 is below -9997: the writer would end the list here\n"
              "tovra: fmt: in.dat: nothing written\n");
    EXPECT_EQ(ReadFile(dir.file("in.dat")), file);
}

TEST(RoundTrip, JsonThenWriteGivesTheSameFileAsFmt) {
    struct Case {
        const char *file;
        const char *encoding;
    };
    for (const Case &c : {Case{"example.dat", "cp1252"}, Case{"messy.dat", "cp1252"}, Case{"messy.dat", "latin1"},
                          Case{"full.dat", "cp437"}, Case{"limit.dat", "cp1252"}, Case{"cp850.dat", "cp850"},
                          Case{"cp850.dat", "cp437"}}) {
        SCOPED_TRACE(std::string(c.file) + " " + c.encoding);
        TempDir dir;
        WriteFile(dir.file("in.dat"), Fixture(c.file));
        const std::string enc = std::string(" --encoding ") + c.encoding + " ";
        // --force lets limit.dat and messy.dat through, so the JSON holds what a host got.
        Result json = Tool(dir, "json --force" + enc + "in.dat");
        ASSERT_EQ(json.status, 0);
        WriteFile(dir.file("x.json"), json.out);
        // write gets the same code page, so the texts encode back to the bytes they were decoded
        // from.
        ASSERT_EQ(Tool(dir, "write" + enc + "x.json via-json.dat").status, 0);
        ASSERT_EQ(Tool(dir, "fmt --force in.dat via-fmt.dat").status, 0);
        // The two routes must agree byte for byte, so any rounding or loss in json or write shows
        // up here.
        EXPECT_EQ(ReadFile(dir.file("via-json.dat")), ReadFile(dir.file("via-fmt.dat")));
        // The canonical file makes the trip through JSON unchanged (reals
        // with more than six decimals are rounded on the first one only).
        WriteFile(dir.file("again.json"), Tool(dir, "json" + enc + "via-fmt.dat").out);
        ASSERT_EQ(Tool(dir, "write" + enc + "again.json again.dat").status, 0);
        // On the second trip the canonical file's reals already have six decimals, so nothing
        // changes.
        EXPECT_EQ(ReadFile(dir.file("again.dat")), ReadFile(dir.file("via-fmt.dat")));
    }
}

// ---------------------------------------------------------------- safe by default

// What is not a data file, or not taken whole, is neither printed nor
// rewritten, and the exit status says so.
// A damaged file (bare CR line ends, cut off before its end line, CR CR
// LF) is refused by every command that reads data sets, unless --force;
// fmt -i refuses it too, and leaves a file in the canonical form alone.
TEST(SafeByDefault, DamagedFilesAreRefused) {
    // Three damaged forms of example.dat go to every command that reads data sets. Each command
    // must fail, name the damage and leave the file's bytes alone. With --force each must succeed,
    // except diff, which then reports a difference.
    const std::string whole = Fixture("example.dat");
    std::string bareCr = whole, crCrLf = whole;
    // Removes the LF of every CR LF, so "a\r\nb" becomes "a\rb". ++at steps past the CR just kept,
    // and the next search starts after it.
    for (std::size_t at = 0; (at = bareCr.find("\r\n", at)) != std::string::npos;) bareCr.erase(at + 1, 1), ++at;
    // Inserts a CR before every CR LF, so "a\r\nb" becomes "a\r\r\nb". at += 3 skips the three
    // bytes just made; without it the same CR LF would be found again forever.
    for (std::size_t at = 0; (at = crCrLf.find("\r\n", at)) != std::string::npos; at += 3) crCrLf.insert(at, "\r");
    // The cut-off file ends two characters into the first "1.500000", with "1.", so the value is
    // cut and the end line is gone.
    const struct {
        const char *name;
        std::string bytes;
        const char *said;
    } cases[] = {
        {"bare CR line ends", bareCr, "carriage return without a line feed"},
        {"cut off before the end line", whole.substr(0, whole.find("1.500000") + 2), "no end line"},
        {"CR CR LF line ends", crCrLf, "carriage return without a line feed"},
    };
    // A fresh folder for each damage: ref.dat is the whole file for diff, and t.csv is a one-row
    // table naming d.dat for apply.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("d.dat"), c.bytes);
        WriteFile(dir.file("ref.dat"), whole);
        // apply must read d.dat to change its IFELD[0], so the damaged file must stop apply as
        // well.
        WriteFile(dir.file("t.csv"), "file,IFELD[0]\r\nd.dat,7\r\n");
        for (const char *command : {"show d.dat", "json d.dat", "table d.dat", "diff ref.dat d.dat", "apply t.csv",
                                    "fmt -i d.dat"}) {
            SCOPED_TRACE(command);
            Result r = Tool(dir, command);
            // Only non-zero is required, as the commands differ in which failing status they give.
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            // Even fmt -i must not touch the damaged file when it refuses it.
            EXPECT_EQ(ReadFile(dir.file("d.dat")), c.bytes) << "left as it is";
            // Inserts "--force " after the command word: "diff ref.dat d.dat" becomes "diff
            // --force ref.dat d.dat", and "fmt -i d.dat" becomes "fmt --force -i d.dat".
            const std::string forced = std::string(command).insert(std::string(command).find(' ') + 1, "--force ");
            r = Tool(dir, forced);
            // diff --force reads d.dat as a host would, and that differs from the whole ref.dat,
            // so it exits 1 while the others exit 0.
            if (std::string(command).rfind("diff", 0) == 0) {
                EXPECT_EQ(r.status, 1) << forced << r.err;  // read as a host would, and it differs
            } else {
                EXPECT_EQ(r.status, 0) << forced << r.err;
            }
            // fmt -i --force or apply --force may have rewritten d.dat. Putting the damaged bytes
            // back gives the next command the same input.
            WriteFile(dir.file("d.dat"), c.bytes);
        }
    }
    TempDir dir;
    WriteFile(dir.file("a.dat"), whole);
    // touch sets the modification time back, so any rewrite by fmt -i would show as a later time.
    ASSERT_EQ(std::system(("touch -d 2000-01-01 '" + dir.file("a.dat") + "'").c_str()), 0);
    EXPECT_EQ(Tool(dir, "fmt -i a.dat").status, 0);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("a.dat").c_str(), &st), 0);
    // An mtime still below the constant means fmt -i did not rewrite a file that was already
    // canonical.
    EXPECT_LT(st.st_mtime, 946771200) << "a file already canonical is not written";
}

// Input that is no data file (Markdown, JSON), a file not taken whole, and a folder: show, json,
// fmt and table must each fail, print nothing on standard output and leave the files' bytes as
// they were.
TEST(SafeByDefault, NotADataFileOrNotWhole) {
    TempDir dir;
    WriteFile(dir.file("notes.md"), "# Notes\n\nSome text.\n");
    WriteFile(dir.file("x.json"), "{\"KTEIL\": \"a\"}\n");
    WriteFile(dir.file("sixth.dat"), Fixture("limit.dat"));
    for (const char *command : {"show", "json", "fmt", "table"}) {
        // In "." only sixth.dat matches *.dat, so the folder stands for a file not taken whole.
        for (const char *file : {"notes.md", "x.json", "sixth.dat", "."}) {
            SCOPED_TRACE(std::string(command) + " " + file);
            // A folder cannot be read as a file, so "." gets no copy beforehand and no byte check
            // afterwards.
            std::string before = file[0] == '.' ? "" : ReadFile(dir.file(file));
            Result r = Tool(dir, std::string(command) + " " + file);
            // Here any failure will do; the exact status for notes.md and for the folder is
            // checked below.
            EXPECT_GE(r.status, 1);
            // fmt with one name would rewrite the file in place; the byte comparison below shows
            // that it did not.
            EXPECT_EQ(r.out, "");
            if (file[0] != '.') {
                EXPECT_EQ(ReadFile(dir.file(file)), before);
            }
        }
    }
    // A file without any section header is "not a data file" and gets exit 2, like a file not
    // taken whole.
    Result r = Tool(dir, "json notes.md");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("notes.md: error: not a data file"), std::string::npos) << r.err;
    // A folder stands for its data files: here only sixth.dat, not taken whole.
    r = Tool(dir, "json .");
    // The folder's one data file is named with the folder's prefix, "./sixth.dat".
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("./sixth.dat: error: the reader stopped at line 9"), std::string::npos) << r.err;
    // A read error (reading /proc/self/mem from its start fails with EIO)
    // gives nothing, not even with --force.
    r = Tool(dir, "fmt --force /proc/self/mem out.dat");
    // Exit 1, both the library's and the tool's message, and no out.dat, --force notwithstanding:
    // --force covers data a reader takes in part, not a failed read.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "/proc/self/mem: TOVRA: Kann File \"/proc/self/mem\" nicht lesen\n"
              "tovra: cannot read /proc/self/mem: Input/output error\n");
    EXPECT_FALSE(Exists(dir.file("out.dat")));
    // Standard input gets the same check before fmt writes.
    std::string cmd = "cd '" + dir.path() + "' && '" TOVRA_TOOL_PATH "' fmt - out.dat < '" + kFixtures +
                      "/messy.dat' 2>/dev/null";
    // fmt - reads standard input, here messy.dat with its errors, and gives exit 2 and no out.dat,
    // as it does for a named file. Standard error is discarded; only the status and the absent
    // file are checked.
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
    EXPECT_FALSE(Exists(dir.file("out.dat")));
}

// Several files a call: every line names its file, the exit status is the
// worst; check ends with a summary; "-" is standard input and output.
TEST(ManyFiles, NamesEachFileAndSummarises) {
    // With more than one file on a command line every output line starts with its file's name, and
    // the exit status is the worst of the files'.
    TempDir dir;
    WriteFile(dir.file("a.dat"), Fixture("example.dat"));
    WriteFile(dir.file("b.dat"), Fixture("messy.dat"));
    // The same name given twice is shown twice, and the first line starts with "a.dat: ".
    Result r = Tool(dir, "show a.dat a.dat");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("a.dat: KTEIL  \"Test \"\n", 0), 0u) << r.out;
    // missing.dat cannot be opened, which makes exit 1, but the two good files are still written
    // as one compact JSON line each: two newlines in all.
    r = Tool(dir, "json a.dat missing.dat a.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("{\"file\":\"a.dat\",\"KTEIL\":\"Test\",\"IFELD\":[7,-12],", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    // check counts a file it cannot open as one with errors: 3 files, 1 clean (a.dat), 2 with
    // errors (b.dat and missing.dat), exit 2.
    r = Tool(dir, "check a.dat b.dat missing.dat");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("b.dat:9: error: "), std::string::npos);
    EXPECT_NE(r.out.find("\n3 files: 1 clean, 0 with warnings, 2 with errors\n"), std::string::npos) << r.out;
    // -q leaves warnings out of the listing.
    r = Tool(dir, "check -q b.dat");
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;

    // Standard input and output.
    std::string cmd = "cd '" + dir.path() + "' && '" TOVRA_TOOL_PATH "' json - < a.dat > from-stdin.json";
    // With "-" json reads standard input, and a single input gives the same pretty JSON as the
    // fixture.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(dir.file("from-stdin.json")), Fixture("example.json"));
    // write - - reads JSON from standard input and writes the data file to standard output.
    cmd = "cd '" + dir.path() + "' && '" TOVRA_TOOL_PATH "' write - - < from-stdin.json > out.dat";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(dir.file("out.dat")), Fixture("example.dat"));
    // fmt with "-" as OUT writes the canonical form to standard output, and example.dat is
    // canonical already.
    r = Tool(dir, "fmt a.dat -");
    EXPECT_EQ(r.out, Fixture("example.dat"));
    // A full standard output is an error with a message.
    cmd = "cd '" + dir.path() + "' && '" TOVRA_TOOL_PATH "' json a.dat > /dev/full 2> err.txt";
    // /dev/full makes every write fail with ENOSPC, so the tool must fail and say so in the
    // system's words.
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(dir.file("err.txt")), "tovra: cannot write to standard output: No space left on device\n");

    // fmt -i rewrites every file in place.
    WriteFile(dir.file("c.dat"), "# IFELD\nIFELD(  0) 5\n# END ");
    WriteFile(dir.file("d.dat"), Fixture("example.dat"));
    // c.dat has LF line ends and only an IFELD section. fmt -i turns it into the writer's form: CR
    // LF ends, all five section headers, and the head text as eleven blanks.
    r = Tool(dir, "fmt -i c.dat d.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("c.dat")),
              "# KTEIL\r\n           \r\n# IFELD\r\nIFELD(  0) 5\r\n# DFELD\r\n# CFELD\r\n# PFELD\r\n# END ");
}

// One row per file: the header, empty cells for slots the file did not
// fill (or a host's values), texts quoted where CSV needs it, JSON Lines.
TEST(Table, CsvAndJsonLines) {
    // Two files, one with a comma in its name and a head text holding a comma and quotes. table
    // writes a header and one CR LF-ended row per file.
    TempDir dir;
    WriteFile(dir.file("a.dat"), Fixture("example.dat"));
    WriteFile(dir.file("b,c.dat"), "# KTEIL\r\n           x, \"y\"\r\n# DFELD\r\nDFELD(  0) inf\r\n# END ");
    Result r = Tool(dir, "table a.dat b,c.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    // The marks sit right after file: first the version cell ("v" and 16 hex digits), then the
    // check cell.
    EXPECT_EQ(r.out.substr(0, 24), "file,version,check,KTEIL");
    EXPECT_NE(r.out.find("\r\na.dat,v"), std::string::npos);
    // The check cell is the number 4321.125 in every row. apply compares what comes back in it
    // with that number to tell how a spreadsheet read the row's numbers, as the apply cases with
    // decimal commas show.
    EXPECT_NE(r.out.find(",4321.125,Test,"), std::string::npos) << "the check cell, a number";
    r.out = WithoutVersion(r.out);
    std::vector<std::string> lines;
    // Splits on CR LF. Every row ends in CR LF, the last one too, so the loop stops exactly at the
    // end of the text.
    for (std::size_t at = 0; at < r.out.size();) {
        std::size_t end = r.out.find("\r\n", at);
        lines.push_back(r.out.substr(at, end - at));
        at = end + 2;
    }
    // The header, plus one row per file.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 40), "file,KTEIL,IFELD[0],IFELD[1],IFELD[2],IF");
    // 201 commas make 202 columns: file, KTEIL, 5 IFELD, 170 DFELD and 15 PFELD slots leave 10 for
    // CFELD. Every row has all of them, filled or not.
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 201);
    // Unfilled slots are empty cells, so IFELD[2] to [4] lie empty between -12 and DFELD[0] 1.5.
    // The head text is "Test", without the trailing blank that host view shows.
    EXPECT_EQ(lines[1].substr(0, 26), "a.dat,Test,7,-12,,,,1.5,,,");
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','), 201);
    // CSV quoting: the name with a comma is quoted, and the text x, "y" is quoted with each quote
    // doubled. Five empty IFELD cells lie between it and DFELD[0] inf.
    EXPECT_EQ(lines[2].rfind("\"b,c.dat\",\"x, \"\"y\"\"\",,,,,,inf,,,", 0), 0u) << lines[2];
    // --host-view fills every cell with what a host gets: the head text with its trailing blank, 0
    // and 0.0 for unfilled numbers, and END_OF_CFELD after the last filled text.
    r = Tool(dir, "table --host-view a.dat");
    r.out = WithoutVersion(r.out);
    EXPECT_NE(r.out.find("\r\na.dat,\"Test \",7,-12,0,0,0,1.5,0.0,0.0,"), std::string::npos);
    EXPECT_NE(r.out.find(",abc,END_OF_CFELD,"), std::string::npos);
    // JSON Lines gives each filled slot a key of its own and leaves out the slots the file did not
    // fill. The only mark here is the version key; there is no check key.
    r = Tool(dir, "table --format jsonl a.dat");
    EXPECT_NE(r.out.find("\"version\":\"v"), std::string::npos);
    EXPECT_EQ(WithoutVersion(r.out), "{\"file\":\"a.dat\",\"KTEIL\":\"Test\",\"IFELD[0]\":7,\"IFELD[1]\":-12,\"DFELD[0]\":1.5,"
                     "\"CFELD[0]\":\"abc\",\"PFELD[0]\":0.25}\n");
}

// b.dat differs from a.dat in three ways: a longer head text, a real changed in its sixth decimal,
// and a CFELD slot that a.dat does not fill.
TEST(Diff, TheSlotsThatDiffer) {
    TempDir dir;
    WriteFile(dir.file("a.dat"), Fixture("example.dat"));
    std::string b = Fixture("example.dat");
    b.replace(b.find("Test"), 4, "Test 2");
    b.replace(b.find("1.500000"), 8, "1.500001");
    b.replace(b.find("CFELD(  0) abc"), 14, "CFELD(  0) abc\r\nCFELD(  1) x");
    WriteFile(dir.file("b.dat"), b);
    // Differences give exit 1, equal files 0, and a file that cannot be read 2, as the runs below
    // show.
    Result r = Tool(dir, "diff a.dat b.dat");
    EXPECT_EQ(r.status, 1);
    // Lines come in slot order, reals print in short form (1.5, not 1.500000), and an unfilled
    // slot prints as (none).
    EXPECT_EQ(r.out, "KTEIL: \"Test\" -> \"Test 2\"\nDFELD[0]: 1.5 -> 1.500001\nCFELD[1]: (none) -> \"x\"\n");
    // 1.500001 - 1.5 is about 0.000001, well within the absolute tolerance 0.00001, so only the
    // text changes remain.
    r = Tool(dir, "diff --tolerance 0.00001 a.dat b.dat");
    EXPECT_EQ(r.out, "KTEIL: \"Test\" -> \"Test 2\"\nCFELD[1]: (none) -> \"x\"\n");
    EXPECT_EQ(Tool(dir, "diff a.dat a.dat").status, 0);
    EXPECT_EQ(Tool(dir, "diff a.dat missing.dat").status, 2);
    // --skip-bad leaves out missing.dat and compares the rest. "1 of 2" counts the files compared
    // with the reference, not the reference itself, and b.dat's differences give the exit status.
    r = Tool(dir, "diff --skip-bad a.dat missing.dat b.dat");
    EXPECT_EQ(r.status, 1) << "the others decide";
    EXPECT_NE(r.err.find("tovra: diff: 1 of 2 files left out"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("b.dat: KTEIL"), std::string::npos) << r.out;
    // A difference of exactly the tolerance is none; a tolerance of 0 is one.
    std::string c = Fixture("example.dat");
    // 2.0 - 1.5 is exactly 0.5 in binary, so it meets a tolerance of 0.5 exactly and counts as
    // equal.
    c.replace(c.find("1.500000"), 8, "2.000000");
    WriteFile(dir.file("c.dat"), c);
    r = Tool(dir, "diff --tolerance 0.5 a.dat c.dat");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = Tool(dir, "diff --tolerance 0 a.dat c.dat");
    EXPECT_EQ(r.status, 1) << r.err;
    // A whole-numbered real prints with ".0", so it still reads as a real.
    EXPECT_EQ(r.out, "DFELD[0]: 1.5 -> 2.0\n");
}

// ---------------------------------------------------------------- many files

// A folder stands for its data files: *.dat by name, --glob for others,
// -r for subfolders, each folder once however many links lead to it.
TEST(Folders, AFolderMeansItsDataFiles) {
    // A tree with the awkward cases: a hidden data file, a file that is no data file, a subfolder,
    // a name with a literal "*", a FIFO named like a data file, a link back to the parent, a link
    // to itself, and a data-file name whose link points to itself.
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("runs").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("runs/sub").c_str(), 0755), 0);
    WriteFile(dir.file("runs/b.dat"), Fixture("example.dat"));
    WriteFile(dir.file("runs/a.dat"), Fixture("example.dat"));
    WriteFile(dir.file("runs/.hidden.dat"), Fixture("example.dat"));
    WriteFile(dir.file("runs/notes.csv"), "no data\n");
    WriteFile(dir.file("runs/sub/c.dat"), Fixture("example.dat"));
    WriteFile(dir.file("runs/*x.dat"), Fixture("example.dat"));  // a * in a name is a character
    ASSERT_EQ(::mkfifo(dir.file("runs/sub/pipe.dat").c_str(), 0600), 0);  // no data file: never opened
    // runs/sub/up leads back to runs, so with -r the walk must meet runs once and not loop.
    ASSERT_EQ(::symlink("..", dir.file("runs/sub/up").c_str()), 0);
    // A link to itself whose name lacks .dat, so no pattern here matches it.
    ASSERT_EQ(::symlink("loop", dir.file("runs/loop").c_str()), 0);
    // x.dat points to itself, so opening it fails with ELOOP, which show -r names below.
    ASSERT_EQ(::symlink("x.dat", dir.file("runs/sub/x.dat").c_str()), 0);
    // Expected files in output order: a file named on the command line comes first, then each
    // folder's files sorted by name, with "*" before letters.
    const struct {
        const char *args;
        const char *files;  // the first column of the table
    } cases[] = {
        {"runs", "runs/*x.dat runs/a.dat runs/b.dat"},
        {"runs/", "runs/*x.dat runs/a.dat runs/b.dat"},
        {"-r --glob 'c*' runs", "runs/sub/c.dat"},
        {"--glob 'b*' runs", "runs/b.dat"},
        {"runs/sub/c.dat runs", "runs/sub/c.dat runs/*x.dat runs/a.dat runs/b.dat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        Result r = Tool(dir, std::string("table --format jsonl ") + c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string files;
        // Collects the value of each row's file key: at += 9 skips the nine characters of
        // {"file":" and the name runs to the next quote, since no name here holds one.
        for (std::size_t at = 0; (at = r.out.find("{\"file\":\"", at)) != std::string::npos;) {
            at += 9;
            files += (files.empty() ? "" : " ") + r.out.substr(at, r.out.find('"', at) - at);
        }
        EXPECT_EQ(files, c.files);
    }
    // Data files in subfolders that a folder without -r leaves out: a hint.
    Result r = Tool(dir, "table runs");
    // A folder given without -r whose subfolder holds *.dat files draws a note on standard error
    // but keeps exit 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("tovra: note: runs: its subfolders hold files that match *.dat too (-r takes them)"),
              std::string::npos) << r.err;
    // With -r nothing is left out, so there is no note.
    EXPECT_EQ(Tool(dir, "table -r --glob 'c*' runs").err, "");
    // A data file that cannot be looked at is named, the others are taken.
    // (A table is written whole or not at all, unless --skip-bad.)
    r = Tool(dir, "show -r runs");
    // show takes each data file it can open and names the one it cannot, with exit 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tovra: runs/sub/x.dat: Too many levels of symbolic links\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4 * 10);
    // table writes all rows or none, so the unreadable x.dat leaves standard output empty.
    r = Tool(dir, "table -r runs");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // --skip-bad writes the header and the four good rows: five lines.
    r = Tool(dir, "table --skip-bad -r runs");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);
    // A glob that matches nothing in a folder gives exit 1 and a message naming the folder and the
    // pattern.
    r = Tool(dir, "show --glob '*.txt' runs");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tovra: runs: no file in the folder matches *.txt\n");
    // The reference against every data file of runs, all of them copies of it: no difference, no
    // output, exit 0.
    r = Tool(dir, "diff -q runs/a.dat runs");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

// One bad file among many: nothing written by default; --skip-bad writes
// the good rows and names the others with their reasons; --force marks
// rows of files not taken whole.
TEST(Folders, BadFilesInABigJob) {
    // Three good files, one with a UTF-8 byte order mark before its data, one empty file, and a
    // name that does not exist: six inputs in all.
    TempDir dir;
    for (const char *name : {"a.dat", "b.dat", "c.dat"}) WriteFile(dir.file(name), Fixture("example.dat"));
    WriteFile(dir.file("bom.dat"), "\xEF\xBB\xBF" + Fixture("example.dat"));
    WriteFile(dir.file("empty.dat"), "");
    // By default one bad file stops the table: exit 2 and nothing written.
    Result r = Tool(dir, "table . missing.dat");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // --skip-bad writes the good rows, names each file left out with its reason, and ends with
    // exit 1.
    r = Tool(dir, "table --skip-bad . missing.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;  // the header and a, b, c
    // The byte order mark makes the reader stop at the first line, so bom.dat is not taken whole.
    EXPECT_NE(r.err.find("./bom.dat: skipped: the reader stopped at line 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("./empty.dat: skipped: not a data file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tovra: cannot open missing.dat: No such file or directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tovra: table: 3 of 6 files left out"), std::string::npos) << r.err;
    // --force writes a row for every file, with a status key saying why a file was not taken
    // whole. A whole file has no status key, so a.dat's row ends with PFELD[0].
    r = Tool(dir, "table --force --format jsonl empty.dat a.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutVersion(r.out).rfind("{\"file\":\"empty.dat\",\"KTEIL\":\"\",\"status\":\"not a data file", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"PFELD[0]\":0.25}\n"), std::string::npos) << "a whole file has no status";
    // In CSV the status is the last column, and the empty file's cell holds its reason, quoted.
    r = Tool(dir, "table --force empty.dat");
    EXPECT_NE(r.out.find(",status\r\n"), std::string::npos);
    EXPECT_NE(r.out.find(",\"not a data file:"), std::string::npos) << r.out;
}

// diff REF FILE...: each file against the reference; -q one line a file.
TEST(Diff, AReferenceAgainstManyFiles) {
    // diff REF FILE...: same.dat equals ref.dat and prints nothing, while other.dat differs in
    // DFELD[0].
    TempDir dir;
    WriteFile(dir.file("ref.dat"), Fixture("example.dat"));
    WriteFile(dir.file("same.dat"), Fixture("example.dat"));
    std::string b = Fixture("example.dat");
    b.replace(b.find("1.500000"), 8, "2.500000");
    WriteFile(dir.file("other.dat"), b);
    Result r = Tool(dir, "diff ref.dat same.dat other.dat");
    EXPECT_EQ(r.status, 1);
    // With several files each difference line starts with the file's name.
    EXPECT_EQ(r.out, "other.dat: DFELD[0]: 1.5 -> 2.5\n");
    // -q prints one line per differing file with its count of slots, and missing.dat makes the
    // exit status 2.
    r = Tool(dir, "diff -q ref.dat same.dat other.dat missing.dat");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "other.dat: differs from ref.dat in 1 slot\n");
}

// Standard output that cannot be written gives one exit status in every
// command; a FIFO is read within the cap of standard input.
TEST(Folders, FullOutputAndEndlessInput) {
    // Each command writes to /dev/full. All must end with exit 2, except diff -q of equal files,
    // which has nothing to write.
    TempDir dir;
    WriteFile(dir.file("a.dat"), Fixture("example.dat"));
    WriteFile(dir.file("in.json"), "{\"IFELD\": [1]}");
    WriteFile(dir.file("messy.dat"), Fixture("messy.dat"));
    // check messy.dat has findings to print, so its write fails as well.
    for (const char *args : {"show a.dat", "json a.dat", "check messy.dat", "table a.dat", "diff -q a.dat a.dat",
                             "write in.json -", "fmt a.dat -"}) {
        SCOPED_TRACE(args);
        // Standard error is discarded; only the status is compared.
        std::string cmd = "cd '" + dir.path() + "' && '" TOVRA_TOOL_PATH "' " + args + " > /dev/full 2>/dev/null";
        int rc = std::system(cmd.c_str());
        // diff -q of equal files prints nothing: nothing to fail.
        EXPECT_EQ(WEXITSTATUS(rc), std::string(args).rfind("diff", 0) == 0 ? 0 : 2);
    }
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The writer runs in the background inside a subshell, so system returns at once. It sends a
    // header line and then 300000000 zero bytes, more than the 256 MiB (268435456 bytes) cap.
    std::string cmd = "cd '" + dir.path() + "' && ((printf '# KTEIL\\r\\n'; head -c 300000000 /dev/zero) > fifo 2>/dev/null &) && "
                      "timeout 60 '" TOVRA_TOOL_PATH "' show fifo > fifo.out 2> fifo.err";
    // Reading stops at the cap with exit 1 and a message; timeout ends the run should the tool go
    // on reading.
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
    EXPECT_NE(ReadFile(dir.file("fifo.err")).find("tovra: cannot read fifo: larger than 256 MiB"), std::string::npos)
        << ReadFile(dir.file("fifo.err"));
}

// ---------------------------------------------------------------- misreads

// Files that a host reads otherwise than they say: every read command
// says so, naming the line (and --strict refuses them); the library still
// reads them as hosts always have.
TEST(Misreads, EveryReadCommandSaysSo) {
    // Each case pairs a file that a host reads otherwise than it says with show's exit status for
    // it and a part of the warning that every read command must print.
    const struct {
        const char *name;
        std::string file;
        int status;        // of show
        const char *said;  // a part of standard error
    } cases[] = {
        {"decimal comma", "# DFELD\r\nDFELD(  0) -7114,848000\r\n# END ", 0,
         "f.dat:2: warning: text after the number is ignored: \",848000\" (read as -7114.000000)"},
        {"tab in the label", "# IFELD\r\nIFELD(\t0)\t443\r\n# END ", 0,
         "f.dat:2: warning: label \"IFELD(\\x090)\\x094\" does not end in a blank: the value is read from the 12th "
         "character on, as \"43\""},
        {"byte order mark", "\xEF\xBB\xBF# KTEIL\r\n           x\r\n# END ", 2, "f.dat:1: warning: the file starts with a UTF-8 byte order mark"},
        {"only line ends", "\r\n\r\n", 2, "f.dat:1: warning: only empty lines: not a data file"},
        {"only the end line", "# END ", 2, "f.dat:1: warning: not a data file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("f.dat"), c.file);
        // ref.dat gives diff a reference, so diff reads f.dat and must warn too.
        WriteFile(dir.file("ref.dat"), Fixture("example.dat"));
        for (const char *command : {"show f.dat", "json f.dat", "table f.dat", "diff ref.dat f.dat"}) {
            SCOPED_TRACE(command);
            Result r = Tool(dir, command);
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            if (std::string(command).rfind("show", 0) == 0) {
                // Only show's status is compared; for the other commands only the warning is
                // checked.
                EXPECT_EQ(r.status, c.status);
            }
        }
        // --strict turns every one of these files into exit 2.
        Result r = Tool(dir, "show --strict f.dat");
        EXPECT_EQ(r.status, 2);
        // A stream too (standard input, a FIFO): read to its end for the look.
        ASSERT_EQ(::mkfifo(dir.file("fifo.dat").c_str(), 0600), 0);
        // cat writes f.dat into the FIFO from a background subshell. show opens the FIFO and reads
        // it to its end before judging it.
        ASSERT_EQ(std::system(("(cat '" + dir.file("f.dat") + "' > '" + dir.file("fifo.dat") + "' &)").c_str()), 0);
        r = Tool(dir, "show fifo.dat");
        // The message names the FIFO: replacing the first five characters, "f.dat", of the
        // expected text turns "f.dat:2: warning" into "fifo.dat:2: warning".
        EXPECT_NE(r.err.find(std::string(c.said).replace(0, 5, "fifo.dat")), std::string::npos) << r.err;
    }
}

// ---------------------------------------------------------------- apply

// A table's rows back into their files, case by case: each case starts
// from the same three files, all dated 2000, and names the files it
// changes (the others keep their bytes and dates).
TEST(Apply, RowsBackIntoTheirFiles) {
    // A file whose reals hold more than a spreadsheet shows: one with a 13-digit integer part and
    // six decimals, and 0.1234567, which the writer would round to six decimals. CFELD[0] is the
    // text "0815".
    const std::string big = "# KTEIL\r\n           big\r\n# DFELD\r\nDFELD(  0) 1975759443062.251465\r\n"
                            "DFELD(  1) 2.5\r\nDFELD(  2) 0.1234567\r\n# CFELD\r\nCFELD(  0) 0815\r\n# END ";
    // Each case gives a name, the table for t.csv, the options placed before t.csv, the exit
    // status, and the files whose modification time must change. Every other listed file must keep
    // its bytes.
    const struct {
        const char *name;
        std::string table;
        const char *args;
        int status;
        std::string out;  // standard output, or a part of it
        std::string err;  // a part of standard error ("": nothing on it)
        std::vector<std::string> changed;
    } cases[] = {
        {"unchanged: nothing written", "file,KTEIL,IFELD[0]\r\na.dat,Test,7\r\nb.dat,Test,7\r\n", "", 0,
         "apply: 0 files written, 2 unchanged\n", "", {}},
        {"one cell edited", "file,IFELD[0],IFELD[1]\r\na.dat,8,-12\r\nb.dat,7,-12\r\n", "", 0,
         "a.dat: IFELD[0]: 7 -> 8\napply: 1 file written, 1 unchanged\n", "", {"a.dat"}},
        {"dry run", "file,IFELD[0]\r\na.dat,8\r\n", "-n", 0, "a.dat: IFELD[0]: 7 -> 8\napply: 1 file would be written, 0 unchanged\n",
         "", {}},
        {"an empty cell ends the list", "file,DFELD[0]\r\na.dat,\r\n", "", 0, "a.dat: DFELD[0]: 1.5 -> (none)\n", "", {"a.dat"}},
        {"a value after an empty cell", "file,DFELD[0],DFELD[1]\r\na.dat,,2.5\r\nb.dat,9,\r\n", "", 1, "",
         "a.dat: error: DFELD[1]: a value after the empty cell DFELD[0]: an empty cell ends the list\n"
         "tovra: apply: nothing written", {}},
        {"whole-number reals are integers", "file,IFELD[0]\r\na.dat,8.0\r\nb.dat,1e1\r\n", "", 0, "", "", {"a.dat", "b.dat"}},
        {"an integer that is not whole", "file,IFELD[0]\r\na.dat,8.5\r\n", "", 1, "",
         "a.dat: error: IFELD[0]: \"8.5\": an integer is expected", {}},
        {"15 significant digits keep the file's real", "file,DFELD[0],DFELD[1]\r\nbig.dat,1975759443062.25,2.5\r\n", "", 0,
         "apply: 0 files written, 1 unchanged\n", "", {}},
        {"a real the file holds more exactly than it writes, left as it is: not written, nothing said",
         "file,DFELD[2]\r\nbig.dat,0.1234567\r\n", "", 0, "apply: 0 files written, 1 unchanged\n", "", {}},
        {"the same real in a file that is written: said", "file,DFELD[1]\r\nbig.dat,3.5\r\n", "", 0,
         "big.dat: DFELD[1]: 2.5 -> 3.5\n", "big.dat: warning: DFELD[2]: 0.1234567 is written with six decimals, as 0.123457",
         {"big.dat"}},
        {"a spreadsheet's number for a text", "file,CFELD[0]\r\nbig.dat,815\r\n", "", 0, "",
         "big.dat: warning: CFELD[0]: \"815\" is the file's text \"0815\" read as a number (a spreadsheet's doing): "
         "the file's text is kept", {}},
        {"; between cells, a byte order mark, quoted texts", "\xEF\xBB\xBF\"file\";\"KTEIL\"\r\n\"a.dat\";\"x; y\"\r\n", "",
         0, "a.dat: KTEIL: \"Test\" -> \"x; y\"\n", "", {"a.dat"}},
        {"JSON Lines", "{\"file\":\"a.dat\",\"DFELD[0]\":2.5,\"CFELD[0]\":null}\n", "", 0,
         "a.dat: DFELD[0]: 1.5 -> 2.5\na.dat: CFELD[0]: \"abc\" -> (none)\n", "", {"a.dat"}},
        {"a file that does not exist", "file,IFELD[0]\r\nnew.dat,1\r\na.dat,8\r\n", "", 1, "",
         "new.dat: error: no such file in the current folder (--create makes it; --dir DIR if the table's names "
         "start from another folder)", {}},
        {"--create", "file,IFELD[0]\r\nnew.dat,1\r\n", "--create", 0, "new.dat: IFELD[0]: (none) -> 1\n", "", {"new.dat"}},
        {"an unknown column", "file,DFELD[170]\r\na.dat,1\r\n", "", 1, "", "a.dat: error: unknown column \"DFELD[170]\"", {}},
        {"two file columns", "{\"file\":\"a.dat\",\"file\":\"b.dat\",\"IFELD[0]\":8}\n", "", 1, "",
         "b.dat: error: column \"file\" twice", {}},
        {"lines ended by a lone CR", "file,IFELD[0]\ra.dat,8\r", "", 0, "a.dat: IFELD[0]: 7 -> 8\n", "", {"a.dat"}},
        {"a list given twice", "{\"file\":\"a.dat\",\"IFELD\":[1],\"IFELD\":[2]}\n", "", 1, "",
         "t.csv: error: line 1: the list IFELD twice", {}},
        {"a row without its file", "file,IFELD[0]\r\n,8\r\n", "", 1, "", "t.csv:2: error: no file named", {}},
        {"a NUL in a file's name", "{\"file\":\"a.dat\\u0000x\",\"IFELD[0]\":8}\n", "", 1, "",
         "t.csv:1: error: a NUL in the \"file\" column: no file has such a name", {}},
        {"an empty version cell in a table that has the column", "file,version,IFELD[0]\r\na.dat,,8\r\n", "", 1, "",
         "a.dat: error: an empty \"version\" cell (t.csv:2): the row cannot show that its file is unchanged since the "
         "table was made (--overwrite applies it all the same)", {}},
        {"an empty version cell, --overwrite", "file,version,IFELD[0]\r\na.dat,,8\r\n", "--overwrite", 0,
         "a.dat: IFELD[0]: 7 -> 8\n", "", {"a.dat"}},
        {"a table given twice: its files named by two rows", "file,IFELD[0]\r\na.dat,8\r\n", "t.csv", 1, "",
         "a.dat: error: a file that another row names too (t.csv:2 and t.csv:2)", {}},
        {"a file check finds errors in", "file,IFELD[0]\r\nmessy.dat,1\r\n", "", 1, "",
         "messy.dat: error: 'tovra check' finds errors in it", {}},
        {"--force", "file,IFELD[0]\r\nmessy.dat,1\r\n", "--force", 0, "",
         "messy.dat: warning: DFELD[1]: 3.14159265358979 is written with six decimals", {"messy.dat"}},
        {"a table that breaks off: nothing written, not even the rows before",
         "file,IFELD[0]\r\na.dat,8\r\nb.dat,\"9\r\n", "", 1, "", "t.csv: error: line 3: a quoted cell is not closed", {}},
        {"more cells than columns", "file,IFELD[0]\r\na.dat,8\r\nb.dat,9,1\r\n", "", 1, "",
         "t.csv: error: line 3: 3 cells, but 2 columns", {}},
        {"no file column", "KTEIL\r\nx\r\n", "", 1, "", "t.csv: error: line 1: no column \"file\"", {}},
        {"JSON Lines as json writes several files: a list up to its end",
         "{\"file\":\"a.dat\",\"KTEIL\":\"Test\",\"IFELD\":[7],\"DFELD\":[2.5,3]}\n"
         "{\"file\":\"b.dat\",\"IFELD\":[7,-12],\"CFELD\":[\"abc\"]}\n", "", 0,
         "a.dat: IFELD[1]: -12 -> (none)\na.dat: DFELD[0]: 1.5 -> 2.5\na.dat: DFELD[1]: (none) -> 3.0\n"
         "apply: 1 file written, 1 unchanged\n", "", {"a.dat"}},
        {"JSON Lines: more values than slots", "{\"file\":\"a.dat\",\"IFELD\":[1,2,3,4,5,6]}\n", "", 1, "",
         "t.csv: error: line 1: more values than the 5 slots of IFELD", {}},
        {"JSON Lines: a list for one cell", "{\"file\":\"a.dat\",\"IFELD[0]\":8}\n{\"file\":\"b.dat\",\"DFELD[0]\":[1]}\n", "", 1,
         "", "t.csv: error: line 2: a list for \"DFELD[0]\": only IFELD, DFELD, CFELD and PFELD are lists", {}},
        {"a table that cannot be read", "file,IFELD[0]\r\na.dat,8\r\n", "none.csv", 1, "",
         "none.csv: error: cannot read it: No such file or directory", {}},
        {"END_OF_CFELD refused as in write", "file,CFELD[0]\r\na.dat,END_OF_CFELD \r\n", "", 1, "",
         "a.dat: error: CFELD[0]: reads back as \"END_OF_CFELD\"", {}},
        // Rows that lead elsewhere than the table's folder, or to what is
        // no data file, or to one file twice.
        {"a link out of the folder", "file,IFELD[0]\r\noutside.dat,1\r\n", "", 1, "",
         "outside.dat: error: outside the folder . of the table's files", {}},
        {"an absolute path out of the folder", "file,IFELD[0]\r\n/etc/passwd,1\r\n", "", 1, "",
         "/etc/passwd: error: outside the folder", {}},
        {"a name out of the folder, with --create", "file,IFELD[0]\r\n../escaped.dat,1\r\n", "--create", 1, "",
         "../escaped.dat: error: outside the folder", {}},
        {"a FIFO is never opened", "file,IFELD[0]\r\nfifo.dat,1\r\n", "", 1, "",
         "fifo.dat: error: not a regular file (a folder, FIFO or device is never opened)", {}},
        {"a folder", "file,IFELD[0]\r\nsub,1\r\n", "", 1, "", "sub: error: not a regular file", {}},
        {"one file under two spellings", "file,IFELD[0]\r\na.dat,8\r\n./a.dat,9\r\n", "", 1, "",
         "./a.dat: error: a file that another row names too (t.csv:2 and t.csv:3)", {}},
        {"a hard link of another row's file", "file,IFELD[0]\r\na.dat,8\r\na-too.dat,9\r\n", "", 1, "",
         "a-too.dat: error: a file that another row names too", {}},
        {"--dir: a file outside it", "file,IFELD[0]\r\n../a.dat,8\r\n", "--dir sub", 1, "",
         "sub/../a.dat: error: outside the folder sub", {}},
        {"--anywhere", "file,IFELD[0]\r\n../a.dat,8\r\n", "--dir sub --anywhere", 0, "sub/../a.dat: IFELD[0]: 7 -> 8\n",
         "", {"a.dat"}},
        // Cells at the edges of what they may hold.
        {"1e999 refused as write refuses it", "file,DFELD[0]\r\na.dat,1e999\r\n", "", 1, "",
         "a.dat: error: DFELD[0]: \"1e999\" is too large for a real", {}},
        {"inf spelt out is taken", "file,DFELD[0]\r\na.dat,inf\r\n", "", 0, "a.dat: DFELD[0]: 1.5 -> inf\n", "", {"a.dat"}},
        {"the highest integer, and the lowest a list keeps", "file,IFELD[0],IFELD[1]\r\na.dat,2147483647,-9997\r\n", "", 0,
         "a.dat: IFELD[0]: 7 -> 2147483647\na.dat: IFELD[1]: -12 -> -9997\n", "", {"a.dat"}},
        {"one beyond", "file,IFELD[0]\r\na.dat,2147483648\r\n", "", 1, "",
         "a.dat: error: IFELD[0]: \"2147483648\" is outside the 32-bit range", {}},
        {"a quoted empty cell is an empty text, inside a list too",
         "file,CFELD[0],CFELD[1],CFELD[2]\r\nb.dat,abc,\"\",x\r\n", "", 0,
         "b.dat: CFELD[1]: (none) -> \"\"\nb.dat: CFELD[2]: (none) -> \"x\"\n", "", {"b.dat"}},
        {"empty cells where the file holds empty texts (a spreadsheet's save): unchanged, at the end too",
         "file,CFELD[0],CFELD[1],CFELD[2],CFELD[3],CFELD[4]\r\ngap.dat,a,,b,,\r\n", "", 0,
         "apply: 0 files written, 1 unchanged\n", "", {}},
        {"empty cells where the file holds texts a spreadsheet or pandas loses (formulas, \"NA\"): kept, said",
         "file,KTEIL,CFELD[0],CFELD[1],CFELD[2]\r\nlost.dat,,,,x\r\n", "", 0, "apply: 0 files written, 1 unchanged\n",
         "lost.dat: warning: KTEIL: an empty cell where the file holds \"=1+1\" (a text a spreadsheet or pandas "
         "brings back empty): the file's text is kept (and 2 more: empty cells where the file holds a text a "
         "spreadsheet or pandas brings back empty, kept)\n",
         {}},
        {"a real saved as a spreadsheet shows it (1.23E+17): the file's value, said; typed in full: written",
         "file,DFELD[0],DFELD[1]\r\nshown.dat,1.23E+17,1.23E+17\r\n", "", 0,
         "shown.dat: DFELD[1]: 1.5 -> 1.23e+17\n",
         "shown.dat: warning: DFELD[0]: \"1.23E+17\" is the file's real 1.2345678901234568e+17 as a spreadsheet shows "
         "it (saved as shown): the file's value is kept",
         {"shown.dat"}},
        {"a real of 17 digits as an xlsx sheet of openpyxl holds it (16 digits): unchanged",
         "file,DFELD[0]\r\nshown.dat,123456789012345700\r\n", "", 0, "apply: 0 files written, 1 unchanged\n", "", {}},
        {"an empty cell after the list's end still ends it there",
         "file,CFELD[0],CFELD[1],CFELD[2],CFELD[3]\r\ngap.dat,a,,,\r\n", "", 0,
         "gap.dat: CFELD[2]: \"b\" -> (none)\ngap.dat: CFELD[3]: \"\" -> (none)\n", "", {"gap.dat"}},
        {"\"\" in a quoted cell is one quote", "file,KTEIL\r\na.dat,\"x \"\"y\"\"\"\r\n", "", 0,
         "a.dat: KTEIL: \"Test\" -> \"x \\\"y\\\"\"\n", "", {"a.dat"}},
        {"a NaN in the file, nan in the cell: unchanged", "file,DFELD[0],DFELD[1]\r\nnan.dat,1.5,nan\r\n", "", 0,
         "apply: 0 files written, 1 unchanged\n", "", {}},
        {"15 digits rounded half up from the shortest text (...877.305 -> ...877.31)",
         "file,DFELD[0]\r\nround.dat,6987184451877.31\r\n", "", 0, "apply: 0 files written, 1 unchanged\n", "", {}},
        {"15 digits rounded from the exact value (...877.3046875 -> ...877.30)",
         "file,DFELD[0]\r\nround.dat,6987184451877.30\r\n", "", 0, "apply: 0 files written, 1 unchanged\n", "", {}},
        // Routes through spreadsheets: numbers read in another locale's
        // way, formulas computed, reals a spreadsheet cannot hold.
        {"numbers read with \".\" as a thousands separator (a German import): refused whole, said once",
         "file,check,IFELD[0],DFELD[0]\r\na.dat,4321125,7,15\r\nb.dat,4321125,8,1.5\r\n", "-n", 1, "",
         "a.dat: error: its numbers were read with \".\" as a thousands separator (a locale with decimal commas): the "
         "check cell 4321.125 came back as 4321125; read the table with the numbers in English (USA): in "
         "LibreOffice's text import the language English (USA) (--infilter=\"CSV:44,34,76,1,,1033,true,false,,,,,false\"), in Excel "
         "Data -> From Text/CSV with the locale English (United States) (and 1 more: rows whose numbers were "
         "misread)\ntovra: apply: nothing written\n", {}},
        {"a check cell that came back otherwise (saved as shown in fewer digits)",
         "file,check,IFELD[0]\r\na.dat,4321.13,8\r\n", "", 1, "",
         "a.dat: error: its numbers were not read as written: the check cell 4321.125 came back as \"4321.13\"", {}},
        {"decimal commas, as a spreadsheet in a German locale saves them: read so",
         "file;check;IFELD[0];DFELD[0]\r\na.dat;4321,125;7;1,5\r\nb.dat;\"4321,125\";8;2,75\r\n", "", 0,
         "b.dat: IFELD[0]: 7 -> 8\nb.dat: DFELD[0]: 1.5 -> 2.75\napply: 1 file written, 1 unchanged\n", "", {"b.dat"}},
        {"decimal commas and a text of a real as written", "file;check;DFELD[0];DFELD[1]\r\na.dat;4321,125;1,5;1.5e300\r\n",
         "", 0, "a.dat: DFELD[1]: (none) -> 1.5e+300\n", "", {"a.dat"}},
        {"a point and a comma", "file;check;DFELD[0]\r\na.dat;4321,125;1.234,5\r\n", "", 1, "",
         "a.dat: error: DFELD[0]: \"1.234,5\": a point in a number of a row whose numbers have decimal commas (its check "
         "cell): a thousands separator?", {}},
        {"a point as a thousands separator (saved as shown) among decimal commas",
         "file;check;IFELD[0];DFELD[0]\r\na.dat;4321,125;1.000;1,5\r\nb.dat;4321,125;7;12.000\r\n", "", 1, "",
         "a.dat: error: IFELD[0]: \"1.000\": a point in a number of a row whose numbers have decimal commas (its check "
         "cell): a thousands separator? (save the numbers as stored, not as shown) (and 1 more: cells that hold no "
         "number where one is expected)\n", {}},
        {"formulas a spreadsheet computed: refused, said once",
         "file,KTEIL,CFELD[0],CFELD[1],CFELD[2]\r\nformula.dat,0,x,-5 kg,1\r\n", "", 1, "",
         "formula.dat: error: KTEIL: \"0\" where the file holds \"=SUM(A1)\": a spreadsheet may have computed the text "
         "as a formula (open the table as 'tovra table --excel' writes it); if it is your edit, --force writes it (and "
         "1 more: texts a spreadsheet computed as formulas)\n",
         {}},
        {"a formula's result with a sign (\"=-5\" back as \"-5\"), a defused text edited with its apostrophe",
         "file,CFELD[0],CFELD[1],CFELD[3]\r\nformula.dat,=HYPERLINK(\"\"x\"\"),'-6 kg,-5\r\n", "", 1, "",
         "formula.dat: error: CFELD[3]: \"-5\" where the file holds \"=-5\": a spreadsheet may have computed", {}},
        {"a defused text edited with its apostrophe: the text without it",
         "file,CFELD[1]\r\nformula.dat,'-6 kg\r\n", "", 0, "formula.dat: CFELD[1]: \"-5 kg\" -> \"-6 kg\"\n", "",
         {"formula.dat"}},
        {"texts a spreadsheet read as numbers with commas between thousands: the file's",
         "file,check,CFELD[0],CFELD[1],CFELD[2],CFELD[3]\r\nnumbers.dat,4321.125,1234,12125,1.5,-2\r\n", "", 0,
         "apply: 0 files written, 1 unchanged\n",
         "numbers.dat: warning: CFELD[0]: \"1234\" is the file's text \"1,234\" read as a number (a spreadsheet's doing): "
         "the file's text is kept (and 1 more: texts read as numbers, the file's texts kept)\n", {}},
        {"a text that is no number with commas between thousands, edited to a number: written",
         "file,CFELD[4]\r\nnumbers.dat,1234567\r\n", "", 0, "numbers.dat: CFELD[4]: \"12,34,567\" -> \"1234567\"\n", "",
         {"numbers.dat"}},
        {"texts a spreadsheet read as numbers and saved with a decimal comma: the file's",
         "file;check;CFELD[0];CFELD[1];CFELD[2];CFELD[3]\r\nnumbers.dat;4321,125;\"1,234\";\"12,125\";\"1,5\";-2\r\n", "", 0,
         "apply: 0 files written, 1 unchanged\n",
         "numbers.dat: warning: CFELD[2]: \"1,5\" is the file's text \"1.5\" read as a number", {}},
        {"formulas computed, --force", "file,KTEIL,CFELD[0]\r\nformula.dat,0,x\r\n", "--force", 0,
         "formula.dat: KTEIL: \"=SUM(A1)\" -> \"0\"\nformula.dat: CFELD[0]: \"=HYPERLINK(\\\"x\\\")\" -> \"x\"\n", "",
         {"formula.dat"}},
        {"a text beginning with - or + edited as a text, or read as a number: no formula",
         "file,CFELD[1],CFELD[2]\r\nformula.dat,-6 kg,1\r\n", "", 0, "formula.dat: CFELD[1]: \"-5 kg\" -> \"-6 kg\"\n",
         "formula.dat: warning: CFELD[2]: \"1\" is the file's text \"+1\" read as a number", {"formula.dat"}},
        {"the largest reals in a spreadsheet's 15 digits, -0.0 as 0, nan as an empty cell: unchanged",
         "file,DFELD[0],DFELD[1],DFELD[2],DFELD[3],DFELD[4]\r\n"
         "special.dat,1.79769313486232E+308,0,,2.5,-1.7976931348623157E+308\r\n", "", 0,
         "apply: 0 files written, 1 unchanged\n",
         "special.dat: warning: DFELD[2]: an empty cell where the file holds nan", {}},
        {"the largest reals as an xlsx sheet brings them back (INF) or as shown: the file's, said",
         "file,DFELD[0],DFELD[1],DFELD[2],DFELD[3],DFELD[4]\r\nspecial.dat,INF,-0,nan,2.5,-I.NFE+00\r\n", "", 0,
         "apply: 0 files written, 1 unchanged\n",
         "special.dat: warning: DFELD[0]: \"INF\" where the file holds 1.7976931348623157e+308, beyond what a "
         "spreadsheet holds: the file's value is kept (and 1 more: infinities or empty cells where the file holds a "
         "real beyond what a spreadsheet holds, kept)\n", {}},
        {"the largest real as openpyxl saves it again (an empty cell)",
         "file,DFELD[0],DFELD[1],DFELD[2],DFELD[3],DFELD[4]\r\nspecial.dat,,-0,nan,2.5,\r\n", "", 0,
         "apply: 0 files written, 1 unchanged\n",
         "special.dat: warning: DFELD[0]: an empty cell where the file holds 1.7976931348623157e+308, beyond what a "
         "spreadsheet holds: the file's value is kept (and 1 more", {}},
        {"a real as a spreadsheet shows it", "file,DFELD[0],DFELD[3]\r\nspecial.dat,1.80E+308,2.50E+00\r\n", "", 0,
         "apply: 0 files written, 1 unchanged\n",
         "special.dat: warning: DFELD[0]: \"1.80E+308\" where the file holds 1.7976931348623157e+308", {}},
        {"a real beyond the range typed in: refused", "file,DFELD[3]\r\nspecial.dat,1.8E+308\r\n", "", 1, "",
         "special.dat: error: DFELD[3]: \"1.8E+308\" is too large for a real", {}},
        // Names as a table made on Windows holds them.
        {"a name with \\ between folders, from Windows", "file,IFELD[0]\r\nsub\\s.dat,8\r\n", "", 0,
         "sub/s.dat: IFELD[0]: 7 -> 8\n", "", {"sub/s.dat"}},
        {"a name with \\ that names nothing: never made, --create or not", "file,IFELD[0]\r\nsub\\new.dat,1\r\n",
         "--create", 1, "", "sub/new.dat: error: no such file in the current folder (--dir DIR if the table's names "
         "start from another folder)", {}},
        {"a name with \\ that names a file as it is and with / too", "file,IFELD[0]\r\nsub\\t.dat,1\r\n", "", 1, "",
         "sub\\t.dat: error: names two files: sub\\t.dat and, with \"\\\" between folders as on Windows, sub/t.dat", {}},
        {"a table in another folder than its names start from", "file,IFELD[0]\r\nruns/x.dat,1\r\n", "", 1, "",
         "runs/x.dat: error: no such file or folder in the current folder (--dir DIR if the table's names start from "
         "another folder)", {}},
        {"an unchanged row of a file check finds errors in: left, the others written",
         "file,IFELD[0]\r\nmessy.dat,2147483647\r\na.dat,8\r\n", "", 0, "a.dat: IFELD[0]: 7 -> 8\n",
         "messy.dat: warning: 'tovra check' finds errors in it; its row changes nothing: left as it is", {"a.dat"}},
    };
    // Each case starts from a fresh folder holding the same files, so no case sees another's
    // writes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("a.dat"), Fixture("example.dat"));
        WriteFile(dir.file("b.dat"), Fixture("example.dat"));
        WriteFile(dir.file("big.dat"), big);
        WriteFile(dir.file("messy.dat"), Fixture("messy.dat"));
        WriteFile(dir.file("nan.dat"), "# DFELD\r\nDFELD(  0) 1.5\r\nDFELD(  1) nan\r\n# END ");
        WriteFile(dir.file("round.dat"), "# DFELD\r\nDFELD(  0) 6987184451877.3046875\r\n# END ");
        WriteFile(dir.file("lost.dat"), "# KTEIL\r\n           =1+1\r\n# CFELD\r\nCFELD(  0) NA\r\n"
                                        "CFELD(  1) #N/A\r\nCFELD(  2) x\r\n# END ");
        WriteFile(dir.file("shown.dat"), "# DFELD\r\nDFELD(  0) 123456789012345680.000000\r\nDFELD(  1) 1.5\r\n# END ");
        WriteFile(dir.file("gap.dat"), "# CFELD\r\nCFELD(  0) a\r\nCFELD(  1) \r\nCFELD(  2) b\r\nCFELD(  3) \r\n# END ");
        WriteFile(dir.file("special.dat"), "# DFELD\r\nDFELD(  0) 1.7976931348623157e308\r\nDFELD(  1) -0.0\r\n"
                                           "DFELD(  2) nan\r\nDFELD(  3) 2.5\r\nDFELD(  4) -1.7976931348623157e308\r\n# END ");
        WriteFile(dir.file("formula.dat"), "# KTEIL\r\n           =SUM(A1)\r\n# CFELD\r\nCFELD(  0) =HYPERLINK(\"x\")\r\n"
                                           "CFELD(  1) -5 kg\r\nCFELD(  2) +1\r\nCFELD(  3) =-5\r\n# END ");
        WriteFile(dir.file("numbers.dat"), "# CFELD\r\nCFELD(  0) 1,234\r\nCFELD(  1) 12,125\r\nCFELD(  2) 1.5\r\n"
                                           "CFELD(  3) -2\r\nCFELD(  4) 12,34,567\r\n# END ");
        WriteFile(dir.file("t.csv"), c.table);
        // A symbolic link named like a data file that leads out of the folder.
        ASSERT_EQ(::symlink("/etc/passwd", dir.file("outside.dat").c_str()), 0);
        ASSERT_EQ(::mkfifo(dir.file("fifo.dat").c_str(), 0600), 0);
        // a-too.dat is a second name for a.dat's file, for the case of two rows naming one file.
        ASSERT_EQ(::link(dir.file("a.dat").c_str(), dir.file("a-too.dat").c_str()), 0);
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        WriteFile(dir.file("sub/s.dat"), Fixture("example.dat"));
        WriteFile(dir.file("sub/t.dat"), Fixture("example.dat"));
        // A file whose name holds a backslash, beside sub/t.dat, so that the row name sub\t.dat
        // names two files: one as it stands, one with "\" read as a folder separator.
        WriteFile(dir.file("sub\\t.dat"), Fixture("example.dat"));
        // The files whose bytes and times are checked after each case; a-too.dat and the links are
        // not among them.
        std::vector<std::string> names = {"a.dat",       "b.dat",       "big.dat",   "messy.dat", "nan.dat",
                                          "round.dat",   "special.dat", "formula.dat", "sub/s.dat", "sub/t.dat",
                                          "sub\\t.dat", "numbers.dat"};
        std::vector<std::string> before;
        for (const std::string &n : names) {
            // touch sets every listed file's time back, so any write by apply shows as a later
            // time.
            ASSERT_EQ(std::system(("touch -d 2000-01-01 '" + dir.file(n) + "'").c_str()), 0);
            before.push_back(ReadFile(dir.file(n)));
        }
        // c.args go before t.csv, so "t.csv" there names the table twice and "none.csv" adds a
        // table that cannot be read.
        Result r = Tool(dir, std::string("apply ") + c.args + " t.csv");
        EXPECT_EQ(r.status, c.status) << r.err;
        // An expected output holding apply's summary must match whole. Any other, even an empty
        // one, need only occur in the output, and an empty string occurs in any output.
        if (c.out.empty() || c.out.find("apply:") == std::string::npos) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        // An empty expected error means standard error must be empty; otherwise the expected text
        // need only occur in it.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            bool changed = std::find(c.changed.begin(), c.changed.end(), names[i]) != c.changed.end();
            struct stat st;
            ASSERT_EQ(::stat(dir.file(names[i]).c_str(), &st), 0);
            // A time above the constant means apply wrote the file after touch set its time back.
            EXPECT_EQ(st.st_mtime > 946771200, changed) << names[i] << ": written or not";
            if (!changed) {
                // A file that apply left alone must also keep its bytes, not only its time.
                EXPECT_EQ(ReadFile(dir.file(names[i])), before[i]) << names[i];
            }
        }
        // new.dat may exist only where a case lists it, which only the --create case does.
        EXPECT_EQ(Exists(dir.file("new.dat")), std::find(c.changed.begin(), c.changed.end(), "new.dat") != c.changed.end());
        EXPECT_FALSE(Exists(dir.path() + "/../escaped.dat")) << "nothing written outside the folder";
        // A name with "\" that names nothing is never made, under either reading of the backslash.
        EXPECT_FALSE(Exists(dir.file("sub\\new.dat")) || Exists(dir.file("sub/new.dat")));
    }
}

// "\" is a character of a name here: a folder "work\evil" beside the
// table's folder "work" is not inside it, whatever the row's name.
TEST(Apply, ABackslashSeparatesNoFolder) {
    // The folder work\evil sits beside work, not inside it. The row's name leaves work with "..",
    // so apply must refuse it and leave e.dat alone.
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("work").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("work\\evil").c_str(), 0755), 0);
    WriteFile(dir.file("work\\evil/e.dat"), Fixture("example.dat"));
    WriteFile(dir.file("work/t.csv"), "file,IFELD[0]\r\n../work\\evil/e.dat,8\r\n");
    Result r = Tool(dir, "apply work/t.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: outside the folder work/ of the table's files"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir.file("work\\evil/e.dat")), Fixture("example.dat"));
}

// Every row is checked, and every new file written beside its target,
// before any file is replaced: a file the user may not write, or a file
// system without room for one new file, leaves every file as it was (a
// dry run says so too).
TEST(Apply, AllOrNothing) {
    // Root is needed to run the tool as another user through setpriv and to mount a tmpfs; without
    // it the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to mount a small tmpfs";
    TempDir dir;
    // The folder is writable for everyone, so the other user can create files in it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    WriteFile(dir.file("a.dat"), Fixture("example.dat"));
    WriteFile(dir.file("b.dat"), Fixture("example.dat"));
    // a.dat belongs to the other user while b.dat stays root's, so the first row's file is
    // writable for that user and the second's is not.
    ASSERT_EQ(::chown(dir.file("a.dat").c_str(), 65534, 65534), 0);
    WriteFile(dir.file("t.csv"), "file,IFELD[0]\r\na.dat,8\r\nb.dat,9\r\n");
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // The dry run and the real run alike must find b.dat unwritable and write nothing, a.dat
    // included.
    for (const char *dry : {"-n ", ""}) {
        SCOPED_TRACE(dry);
        Result r = Tool(dir, std::string("apply ") + dry + "t.csv", nobody);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("b.dat: error: cannot be written: Permission denied"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir.file("a.dat")), Fixture("example.dat")) << "not written";
    }

    const std::string full = dir.file("full");
    ASSERT_EQ(::mkdir(full.c_str(), 0755), 0);
    // A 64 KiB tmpfs: once it is filled, a new file beside full/b.dat finds no room.
    if (std::system(("mount -t tmpfs -o size=64k tovra-test '" + full + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    WriteFile(full + "/b.dat", Fixture("example.dat"));
    // dd writes until the tmpfs is full and then fails; "; true" makes the shell's status 0 all
    // the same.
    ASSERT_EQ(std::system(("dd if=/dev/zero of='" + full + "/filler' bs=4k 2>/dev/null; true").c_str()), 0);
    // b.dat in the main folder comes first and has room; full/b.dat comes second and has none.
    WriteFile(dir.file("t.csv"), "file,IFELD[0]\r\nb.dat,9\r\nfull/b.dat,9\r\n");
    Result r = Tool(dir, "apply t.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("full/b.dat: error: cannot be written: No space left on device"), std::string::npos) << r.err;
    // The first row's file is left as it was even though its new bytes fit, because the second
    // row's file could not be written.
    EXPECT_EQ(ReadFile(dir.file("b.dat")), Fixture("example.dat")) << "the file before it is not written either";
    EXPECT_EQ(ReadFile(full + "/b.dat"), Fixture("example.dat"));
    // No file starting with ".tovra-" is left behind in either folder after the failure.
    for (const std::string &folder : {dir.path(), full}) {
        DIR *d = ::opendir(folder.c_str());
        ASSERT_NE(d, nullptr);
        while (dirent *e = ::readdir(d)) EXPECT_NE(std::string(e->d_name).rfind(".tovra-", 0), 0u) << e->d_name;
        ::closedir(d);
    }
    ::umount2(full.c_str(), MNT_DETACH);
}

// A host saves a file between `table` and `apply`: the row made from the
// earlier data set is refused, naming the file, so that the host's save is
// not undone by the cells the user did not touch; --overwrite applies it
// all the same. A table made by hand has no version and is applied as is.
TEST(Apply, AHostsSaveIsNotUndone) {
    TempDir dir;
    WriteFile(dir.file("a.dat"), Fixture("example.dat"));
    WriteFile(dir.file("b.dat"), Fixture("example.dat"));
    // The table's version cells record a.dat and b.dat as they are now.
    Result r = Tool(dir, "table a.dat b.dat");
    ASSERT_EQ(r.status, 0);
    std::string table = r.out;
    // The user's edits: IFELD[0] of both rows.
    for (const char *row : {"\r\na.dat,", "\r\nb.dat,"}) {
        // The search starts at the row, so each row gets its own edit. The new text has the same
        // 12 characters, so later positions stay valid.
        std::size_t at = table.find(",Test,7,-12,", table.find(row));
        ASSERT_NE(at, std::string::npos);
        table.replace(at, 12, ",Test,8,-12,");
    }
    WriteFile(dir.file("t.csv"), table);
    // The host's save of b.dat: another head text.
    std::string saved = Fixture("example.dat");
    // Changes b.dat's head text after the table was made, so its version cell no longer matches
    // the file.
    saved.replace(saved.find("Test"), 4, "Host");
    WriteFile(dir.file("b.dat"), saved);
    r = Tool(dir, "apply t.csv");
    EXPECT_EQ(r.status, 1);
    // The one changed file refuses the whole table, so a.dat, unchanged since, is not written
    // either.
    EXPECT_NE(r.err.find("b.dat: error: changed since the table was made from it"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir.file("a.dat")), Fixture("example.dat")) << "nothing written";
    EXPECT_EQ(ReadFile(dir.file("b.dat")), saved);
    // --overwrite writes every cell of b.dat's row, the head text "Test" among them, which undoes
    // the host's "Host".
    r = Tool(dir, "apply --overwrite t.csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("b.dat: KTEIL: \"Host\" -> \"Test\""), std::string::npos) << r.out;
    // A table without a version column is applied without that comparison. b.dat's IFELD[0] is 8
    // from the run before.
    WriteFile(dir.file("hand.csv"), "file,IFELD[0]\r\nb.dat,9\r\n");
    r = Tool(dir, "apply hand.csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "b.dat: IFELD[0]: 8 -> 9\napply: 1 file written, 0 unchanged\n");
}

// table --excel: UTF-8 with a byte order mark, every text quoted; apply
// takes it back unchanged, as it takes what table and json write.
TEST(Apply, WhatTheToolWritesComesBackUnchanged) {
    TempDir dir;
    WriteFile(dir.file("a.dat"), Fixture("example.dat"));
    WriteFile(dir.file("full.dat"), Fixture("full.dat"));
    // --excel starts with a byte order mark and quotes every text cell, the name and the head text
    // too, while numbers stay unquoted.
    Result r = Tool(dir, "table --excel a.dat");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(WithoutVersion(r.out).rfind("\xEF\xBB\xBF" "file,KTEIL,", 0), 0u);
    EXPECT_NE(WithoutVersion(r.out).find("\r\n\"a.dat\",\"Test\",7,-12,,,,1.5,"), std::string::npos) << r.out.substr(0, 300);
    // Texts a spreadsheet would take for formulas or signed numbers get an
    // apostrophe in --excel, which apply takes back; empty texts in a list.
    WriteFile(dir.file("f.json"), "{\"KTEIL\": \"=1+1\", \"CFELD\": [\"+1\", \"\", \"-x\", \"@y\", \"'=z\", \"'a\", \"\"]}");
    ASSERT_EQ(Tool(dir, "write f.json f.dat").status, 0);
    r = Tool(dir, "table --excel f.dat");
    // --excel puts an apostrophe before a head text that starts with "=".
    EXPECT_NE(r.out.find(",\"'=1+1\","), std::string::npos) << r.out;
    // Each risky start gets one apostrophe: "+1" becomes "'+1" and "'=z" becomes "''=z". "'a"
    // stays as it is, and an empty text is written as "" so that it stays a text.
    EXPECT_NE(r.out.find(",\"'+1\",\"\",\"'-x\",\"'@y\",\"''=z\",\"'a\",\"\","), std::string::npos) << r.out;
    // Every form the tool writes, table in three forms and json of several files, must come back
    // through apply with no file written and nothing on standard error.
    for (const char *made : {"table --excel a.dat full.dat f.dat", "table a.dat full.dat f.dat",
                             "table --format jsonl a.dat full.dat f.dat", "json a.dat full.dat f.dat"}) {
        SCOPED_TRACE(made);
        r = Tool(dir, made);
        ASSERT_EQ(r.status, 0) << r.err;
        WriteFile(dir.file("t.csv"), r.out);
        r = Tool(dir, "apply t.csv");
        EXPECT_EQ(r.out, "apply: 0 files written, 3 unchanged\n");
        EXPECT_EQ(r.err, "");
    }
    // Reals a spreadsheet cannot hold as numbers go to it as texts, which
    // come back exactly; a plain table keeps them numbers.
    WriteFile(dir.file("special.dat"), "# DFELD\r\nDFELD(  0) 1.7976931348623157e308\r\nDFELD(  1) -0.0\r\n"
                                       "DFELD(  2) 1e-310\r\nDFELD(  3) 2.5\r\nDFELD(  4) -inf\r\n# END ");
    // Reals a spreadsheet cannot hold as numbers (the largest double, -0.0, the subnormal 1e-310
    // and -inf) are quoted texts in --excel, while 2.5 stays a number. apply reads the texts back
    // to the same reals.
    r = Tool(dir, "table --excel special.dat");
    EXPECT_NE(r.out.find(",\"1.7976931348623157e+308\",\"-0.0\",\"1e-310\",2.5,\"-inf\","), std::string::npos) << r.out;
    WriteFile(dir.file("t.csv"), r.out);
    EXPECT_EQ(Tool(dir, "apply t.csv").out, "apply: 0 files written, 1 unchanged\n");
    // A plain table writes the same values as unquoted numbers.
    r = Tool(dir, "table special.dat");
    EXPECT_NE(r.out.find(",1.7976931348623157e+308,-0.0,1e-310,2.5,-inf,"), std::string::npos) << r.out;
    // What --force took of a file not taken whole is what a host gets, not
    // the file's data: its row is marked, and never goes back.
    WriteFile(dir.file("limit.dat"), Fixture("limit.dat"));
    // Rows that --force made of a file not taken whole carry a status, and apply refuses them even
    // with --force, leaving limit.dat as it is.
    for (const char *made : {"table --force a.dat limit.dat", "table --force --format jsonl a.dat limit.dat",
                             "json --force a.dat limit.dat"}) {
        SCOPED_TRACE(made);
        r = Tool(dir, made);
        WriteFile(dir.file("t.csv"), r.out);
        r = Tool(dir, "apply --force t.csv");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("limit.dat: error: the row is marked \"the reader stopped at line 9"), std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFile(dir.file("limit.dat")), Fixture("limit.dat"));
    }
}

// JSON as Python writes it, and reals that change on the way in.
TEST(Write, TakesPythonNumbersAndWarnsOfChangedReals) {
    // Python's json module writes Infinity and NaN as bare words. write takes Infinity as inf, and
    // "NaN in a text" stays a text.
    TempDir dir;
    WriteFile(dir.file("in.json"), "{\"KTEIL\": \"NaN in a text\", \"DFELD\": [Infinity, 0.1234567, 1e-9], "
                                   "\"PFELD\": [Infinity]}");
    Result r = Tool(dir, "write in.json out.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    // 0.1234567 is rounded to 0.123457 by the six decimals, and 1e-9 becomes 0.000000, which reads
    // back as 0. Both are warnings, and the file is still written.
    EXPECT_EQ(r.err,
              "in.json: warning: DFELD[1]: 0.1234567 is written with six decimals, as 0.123457\n"
              "in.json: warning: DFELD[2]: 1e-09 is written as 0.000000: it reads back as 0\n");
    EXPECT_NE(ReadFile(dir.file("out.dat")).find("           NaN in a text\r\n"), std::string::npos);
    EXPECT_NE(ReadFile(dir.file("out.dat")).find("DFELD(  0) inf\r\n"), std::string::npos);
    WriteFile(dir.file("nan.json"), "{\"DFELD\": [NaN]}");
    // A NaN in a list is refused with exit 1, as it would end DFELD there.
    EXPECT_EQ(Tool(dir, "write nan.json out.dat").status, 1) << "a NaN ends the list";
}

// ---------------------------------------------------------------- check

struct CheckCase {
    const char *name;
    std::string file;
    std::string findings;  // t.dat:LINE: ... lines
    // 0 where check finds nothing, 1 where it finds only warnings, 2 where it finds any error, as
    // the cases below pair them.
    int status;
};

// Joins the lines with eol between them and none after the last, so a file built with it ends
// right after "# END ", as the writer's files do. A case that wants a final line end adds it
// itself.
std::string Lines(const std::vector<std::string> &lines, const std::string &eol = "\r\n") {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? eol : "") + lines[i];
    return out;
}

// A file with the given lines between "# IFELD" (line 1) and "# END ".
std::string InIfeld(const std::vector<std::string> &lines) {
    std::vector<std::string> all = {"# IFELD"};
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back("# END ");
    return Lines(all);
}

// The text shared by the empty-file, end-line-only and only-line-ends cases.
const std::string kNoData =
    "not a data file: no \"# KTEIL\", \"# IFELD\", \"# DFELD\", \"# CFELD\" or \"# PFELD\" header\n";

std::vector<CheckCase> CheckCases() {
    // 242 x's: after the 11-character label "CFELD(  0) " the line has 253 characters, and with
    // "tail" 257, so characters 254 to 257 are "tail". After eleven blanks the same x's make a
    // head-text line of exactly 253.
    const std::string x253(253 - 11, 'x');
    return {
        {"a file as the writer writes it", Fixture("example.dat"), "", 0},
        {"a missing line shifts every later label: one finding",
         Lines({"# IFELD", "IFELD(  0) 1", "IFELD(  2) 3", "IFELD(  3) 4", "IFELD(  4) 5", "# END "}),
         "t.dat:3: error: labels say slots 2 to 4, but the values fill IFELD slots 1 to 3 (lines 3 to 5): "
         "a line inserted or missing before them?\n",
         2},
        // What show refuses as no data file, check calls an error.
        {"empty file", "", "t.dat:1: error: empty file: " + kNoData, 2},
        {"only the end line", "# END ", "t.dat:1: error: " + kNoData, 2},
        {"only line ends", "\r\n\r\n",
         "t.dat:1: error: value line before any header: the reader stops here with its limit message; the 1 line "
         "after it is not read\n"
         "t.dat:1: error: only empty lines: " + kNoData,
         2},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF" + Lines({"# IFELD", "# END "}),
         "t.dat:1: error: the file starts with a UTF-8 byte order mark (EF BB BF, as an editor saves UTF-8 \"with "
         "BOM\"): the reader takes its first line for what it is not; save the file without it\n"
         "t.dat:1: error: value line before any header: the reader stops here with its limit message; the 1 line "
         "after it is not read\n",
         2},
        {"tab after an 11-character label", InIfeld({"IFELD(  0)\t443"}),
         "t.dat:2: warning: label \"IFELD(  0)\\x09\" ends in a tab, not a blank: the value is read as it stands\n", 1},
        {"unrecognised header with values", Lines({"# KTEIL", "           x", "# ifeld", "IFELD(  0) 1", "# END "}),
         "t.dat:3: error: unrecognised header \"# ifeld\" (did you mean \"# IFELD\"?): its 1 value line is skipped\n", 2},
        {"unrecognised header without values", Lines({"#IFELD", "# IFELD", "# END "}),
         "t.dat:1: warning: unrecognised header \"#IFELD\" (did you mean \"# IFELD\"?): ignored\n", 1},
        {"text after the section name", Lines({"# CFELDS", "# END "}),
         "t.dat:1: warning: text after \"# CFELD\" is ignored: \"S\"\n", 1},
        {"end line misspelt", Lines({"# IFELD", "# ENDE"}), "t.dat:2: warning: header \"# ENDE\" is read as the end line\n", 1},
        {"value line before any header", Lines({"IFELD(  0) 1", "# IFELD", "# END "}),
         "t.dat:1: error: value line before any header: the reader stops here with its limit message; the 2 "
         "lines after it are not read\n"
         "t.dat:2: error: section IFELD is not read: the reader stopped at line 1\n",
         2},
        {"label index off", InIfeld({"IFELD(  0) 1", "IFELD(  2) 2"}),
         "t.dat:3: error: label \"IFELD(  2) \" says slot 2, but the value fills IFELD slot 1\n", 2},
        {"label name off", InIfeld({"DFELD(  0) 1"}),
         "t.dat:2: warning: label \"DFELD(  0) \" names DFELD, but the value fills IFELD slot 0\n", 1},
        {"PFELD label", Lines({"# PFELD", "PFELD(  0) 1.5", "# END "}),
         "t.dat:2: warning: label \"PFELD(  0) \": PFELD lines carry the label \"DFELD(  0) \"\n", 1},
        {"label in another form", InIfeld({"IFELD(0  ) 1"}),
         "t.dat:2: warning: label \"IFELD(0  ) \" is not in the form \"IFELD(  0) \"\n", 1},
        {"label of no form", InIfeld({"value:     1"}),
         "t.dat:2: warning: label \"value:     \" is not \"IFELD(  0) \": the value fills IFELD slot 0\n", 1},
        {"short label", InIfeld({"IFELD(0) 12345"}),
         "t.dat:2: error: label \"IFELD(0) \" is not 11 characters long: the value is read from the 12th "
         "character on, as \"345\"\n",
         2},
        {"head text inside the label", Lines({"# KTEIL", "Test", "# END "}),
         "t.dat:2: error: the first 11 characters of a head-text line are not read: \"Test\" is lost\n", 2},
        {"second head-text line", Lines({"# KTEIL", "           a", "           b", "# END "}),
         "t.dat:3: error: a second head-text line: it replaces the one on line 2\n", 2},
        {"trailing junk", InIfeld({"IFELD(  0) 1.5"}),
         "t.dat:2: error: text after the number is ignored: \".5\" (read as 1)\n", 2},
        {"trailing blanks after a number", InIfeld({"IFELD(  0)  12  "}), "", 0},
        {"no digits", InIfeld({"IFELD(  0) abc", "IFELD(  1) "}),
         "t.dat:2: error: no number in \"abc\": read as 0\n"
         "t.dat:3: error: no value: read as 0\n",
         2},
        {"integer that wraps", InIfeld({"IFELD(  0) 4294967297"}),
         "t.dat:2: error: integer 4294967297 is outside the 32-bit range: read as 1\n", 2},
        {"real too large", Lines({"# DFELD", "DFELD(  0) -1e400", "# END "}),
         "t.dat:2: error: real -1e400 is too large: read as -inf\n"
         "t.dat:2: warning: -inf is below -9997.77 or NaN: a host that writes the data set back ends DFELD here\n",
         2},
        {"end markers", Lines({"# IFELD", "IFELD(  0) -9998", "# CFELD", "CFELD(  0) END_OF_CFELD", "# END "}),
         "t.dat:2: warning: -9998 is below -9997: a host that writes the data set back ends IFELD here\n"
         "t.dat:4: warning: \"END_OF_CFELD\": a host that writes the data set back ends CFELD here\n",
         1},
        {"text cut at 79", Lines({"# CFELD", "CFELD(  0) " + std::string(79, 'a') + "bc", "# END "}),
         "t.dat:2: error: text of 81 characters is cut to 79: \"bc\" is lost\n", 2},
        {"trailing blanks of texts", Lines({"# CFELD", "CFELD(  0) abc  ", "CFELD(  1)    ", "# END "}),
         "t.dat:2: warning: trailing blanks are removed: read as \"abc\"\n"
         "t.dat:3: warning: a text of blanks only is read as one blank\n",
         1},
        {"section beyond its limit",
         InIfeld({"IFELD(  0) 1", "IFELD(  1) 1", "IFELD(  2) 1", "IFELD(  3) 1", "IFELD(  4) 1", "IFELD(  5) 1",
                  "# DFELD", "DFELD(  0) 1"}),
         "t.dat:7: error: more than 5 values in IFELD: the reader stops here with its limit message; the 3 "
         "lines after it are not read\n"
         "t.dat:8: error: section DFELD is not read: the reader stopped at line 7\n",
         2},
        {"lines after the end line", Lines({"# IFELD", "# END ", "", "# CFELD", "CFELD(  0) x"}),
         "t.dat:3: warning: 3 lines after the end line are not read\n"
         "t.dat:4: error: section CFELD is not read: it comes after the end line\n",
         2},
        {"a section after the end line and beyond the reader's first 32 KiB",
         Lines({"# IFELD", "# END ", std::string(40000, ' '), "# CFELD", "CFELD(  0) x"}),
         "t.dat:3: warning: 3 lines after the end line are not read\n"
         "t.dat:4: error: section CFELD is not read: it comes after the end line\n",
         2},
        {"final line end after the end line", Lines({"# IFELD", "# END "}) + "\r\n", "", 0},
        {"line split at 253", Lines({"# CFELD", "CFELD(  0) " + x253 + "tail", "# END "}),
         "t.dat:2: error: text of 242 characters is cut to 79: \"" + std::string(40, 'x') +
             "\"... is lost\n"
             "t.dat:2: error: line longer than 253 characters: characters 254 to 257 are read as a line of their own\n",
         2},
        {"line of exactly 253", Lines({"# KTEIL", std::string(11, ' ') + x253, "# END "}),
         "t.dat:2: error: text of 242 characters is cut to 79: \"" + std::string(40, 'x') +
             "\"... is lost\n"
             "t.dat:2: error: line of exactly 253 characters: the reader takes an empty line after it\n"
             "t.dat:2: error: the rest of the split line replaces the head text\n",
         2},
        {"mixed line ends", "# IFELD\r\n# DFELD\n# END ",
         "t.dat:2: warning: mixed line ends: this line ends in LF, line 1 in CR LF\n", 1},
        {"LF only", "# IFELD\n# DFELD\n# END ", "", 0},
        {"carriage return inside a line", Lines({"# CFELD", "CFELD(  0) a\rb", "# END "}),
         "t.dat:2: error: carriage return without a line feed: it does not end the line, it stays in it (a damaged "
         "file: line ends no writer makes)\n",
         2},
        {"0x1A before the end", Lines({"# IFELD", "IFELD(  0) 1\x1a", "# END "}),
         "t.dat:2: error: no end line \"# END \": the reader reads to the end of the file (a damaged file: cut off "
         "before its end)\n"
         "t.dat:2: error: byte 0x1A ends the file for a reader: the 8 bytes after it are not read\n",
         2},
        {"0x1A at the very end", Lines({"# IFELD", "# END \x1a"}),
         "t.dat:2: warning: byte 0x1A ends the file for a reader\n", 1},
        {"NUL inside a text", Lines({"# CFELD", std::string("CFELD(  0) ab\0cd", 16), "# END "}),
         "t.dat:2: error: NUL byte after 13 characters: the rest of the line (2 characters) is not read\n", 2},
        {"NUL at the end of a line", Lines({"# CFELD", std::string("CFELD(  0) ab\0", 14), "# END "}),
         "t.dat:2: warning: NUL byte at the end of the line\n", 1},
        {"missing end line", Lines({"# IFELD", "IFELD(  0) 1"}),
         "t.dat:2: error: no end line \"# END \": the reader reads to the end of the file (a damaged file: cut off "
         "before its end)\n",
         2},
        {"repeated section with values", InIfeld({"IFELD(  0) 1", "IFELD(  1) 2", "# IFELD", "IFELD(  0) 3",
                                                  "IFELD(  1) 4"}),
         "t.dat:4: error: section IFELD again (first at line 1): its 2 values overwrite slots 0 to 1\n", 2},
        {"repeated section without values", Lines({"# DFELD", "# DFELD", "# END "}),
         "t.dat:2: warning: section DFELD again (first at line 1)\n", 1},
    };
}

// Standard output must equal the findings exactly, and standard error must stay empty.
TEST(Check, ReportsEachKindOfProblem) {
    for (const CheckCase &c : CheckCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("t.dat"), c.file);
        Result r = Tool(dir, "check t.dat");
        EXPECT_EQ(r.out, c.findings);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");  // the library's limit message is not shown
    }
}

// messy.dat's findings come in line order, errors and warnings mixed; two findings on one line
// keep the order shown.
TEST(Check, FindsAllProblemsOfAHandEditedFile) {
    TempDir dir;
    WriteFile(dir.file("t.dat"), Fixture("messy.dat"));
    Result r = Tool(dir, "check t.dat");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              "t.dat:1: warning: text after \"# PFELD\" is ignored: \"  (reals, labelled DFELD)\"\n"
              "t.dat:5: warning: trailing blanks are removed: read as \"Caf\\xE9 \\x80 5\"\n"
              "t.dat:8: error: text after the number is ignored: \"abc\" (read as 12)\n"
              "t.dat:9: error: unrecognised header \"# NOTES\": its 1 value line is skipped\n"
              "t.dat:13: warning: a text of blanks only is read as one blank\n"
              "t.dat:19: error: section IFELD again (first at line 6): its 1 value overwrites slot 0\n"
              "t.dat:22: error: section IFELD is not read: it comes after the end line\n"
              "t.dat:22: warning: 2 lines after the end line are not read\n");
}

// With --encoding, texts in messages are decoded and bytes that the code
// page lacks are findings; UTF-8 in an 8-bit file is a warning.
TEST(Check, CodePages) {
    TempDir dir;
    WriteFile(dir.file("t.dat"), Lines({"# CFELD", "CFELD(  0) Caf\xE9  ", "CFELD(  1) a\x81", "CFELD(  2) Caf\xC3\xA9",
                                        "# END "}));
    // With cp1252 named, the finding shows é decoded to UTF-8, 0x81 is a warning, and the UTF-8
    // bytes in the 8-bit file draw a warning: exit 1.
    Result r = Tool(dir, "check --encoding cp1252 t.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "t.dat:2: warning: trailing blanks are removed: read as \"Caf\xC3\xA9\"\n"
              "t.dat:3: warning: byte 0x81 has no character in cp1252\n"
              "t.dat:4: warning: text looks like UTF-8 (\"Caf\xC3\xA9\") saved into an 8-bit file: a host shows each of "
              "its multi-byte characters as two or three\n");
    // Without --encoding, bytes above 0x7F in messages are escaped, and a byte without a character
    // is no finding.
    r = Tool(dir, "check t.dat");
    EXPECT_NE(r.out.find("read as \"Caf\\xE9\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("0x81"), std::string::npos) << r.out;
}

// Input without end or with a finding on every line is checked in bounded
// time and memory, read once (so a FIFO works).
TEST(Check, BoundedAndReadOnce) {
    TempDir dir;
    std::string hashes;
    // 10005 lines of "#", each an unrecognised header.
    for (int i = 0; i < 10005; ++i) hashes += "#\n";
    WriteFile(dir.file("hashes.dat"), hashes);
    Result r = Tool(dir, "check hashes.dat");
    EXPECT_EQ(r.status, 1);
    // 10005 headers, the missing end line and the missing data section make 10007 findings. 10000
    // are listed and one more line says 7 are not: 10001 lines.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10001);
    // 10,005 unrecognised headers, the missing end line and no data section.
    EXPECT_NE(r.out.find("hashes.dat:10005: warning: 7 more findings are not listed\n"), std::string::npos);

    // check reads a FIFO once, to its end; limit.dat's first finding must come first in the
    // output.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::string cmd = "cd '" + dir.path() + "' && (cat '" + kFixtures + "/limit.dat' > fifo &) && timeout 20 '" +
                      TOVRA_TOOL_PATH "' check fifo > fifo.out";
    // Exit 2 for the error; timeout ends the run should check block on the FIFO.
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
    EXPECT_EQ(ReadFile(dir.file("fifo.out")).rfind("fifo:9: error: more than 5 values in IFELD", 0), 0u)
        << ReadFile(dir.file("fifo.out"));
}

// check reports a file it cannot read on standard error rather than as a finding, with exit 2.
TEST(Check, AnUnreadableFileIsAnError) {
    TempDir dir;
    Result r = Tool(dir, "check missing.dat");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tovra: check: cannot read missing.dat: ", 0), 0u) << r.err;
}

// ---------------------------------------------------------------- arguments

TEST(Arguments, HelpAndVersion) {
    TempDir dir;
    // --version prints the name and TOVRA_VERSION_STRING, with exit 0.
    Result r = Tool(dir, "--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tovra " TOVRA_VERSION_STRING "\n");
    r = Tool(dir, "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: tovra COMMAND", 0), 0u);
    // Each of these commands has its own usage text, and "help CMD" prints the same text.
    for (const char *cmd : {"show", "json", "write", "check", "fmt"}) {
        SCOPED_TRACE(cmd);
        r = Tool(dir, std::string(cmd) + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: tovra ") + cmd, 0), 0u) << r.out;
        EXPECT_EQ(Tool(dir, std::string("help ") + cmd).out, r.out);
    }
}

// Every refused argument list gives exit 2, nothing on standard output, and one error line plus a
// hint naming the right --help.
TEST(Arguments, BadArgumentsAreRefused) {
    struct Case {
        const char *args;
        const char *err;
    };
    const Case cases[] = {
        {"", "tovra: no command given\nTry 'tovra --help'.\n"},
        {"shwo x", "tovra: unknown command 'shwo'\nTry 'tovra --help'.\n"},
        {"--frobnicate", "tovra: unknown option '--frobnicate'\nTry 'tovra --help'.\n"},
        {"show", "tovra: show: missing file argument\nTry 'tovra show --help'.\n"},
        {"show --skip-bad a", "tovra: show: unknown option '--skip-bad'\nTry 'tovra show --help'.\n"},
        {"table --format xml a", "tovra: --format takes csv or jsonl\nTry 'tovra table --help'.\n"},
        {"write a.json", "tovra: write: missing file argument\nTry 'tovra write --help'.\n"},
        {"fmt a b c", "tovra: fmt: too many arguments\nTry 'tovra fmt --help'.\n"},
        {"json -x a", "tovra: json: unknown option '-x'\nTry 'tovra json --help'.\n"},
        {"json --encoding", "tovra: --encoding needs a code page name\nTry 'tovra json --help'.\n"},
        {"json --encoding utf8 a",
         "tovra: unknown encoding 'utf8' (known: cp1252, cp850, cp437, latin1)\nTry 'tovra json --help'.\n"},
        {"check -i a", "tovra: check: unknown option '-i'\nTry 'tovra check --help'.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        Result r = Tool(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// After "--" a name starting with "-" is a file, not an option.
TEST(Arguments, AFileNamedLikeAnOptionAfterDoubleDash) {
    TempDir dir;
    WriteFile(dir.file("-x.dat"), Fixture("example.dat"));
    Result r = Tool(dir, "show -- -x.dat");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Fixture("example.show"));
}

}  // namespace
