// The checks ride on the reader itself (ParseStream with an observer), so
// that every finding describes what the library does with the line. What
// follows an end line or a limit is taken from the same LineReader.
#include "dataset/check.h"


#include <algorithm>
#include <functional>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/numbers.h"
#include "core/platform.h"
#include "core/format.h"
#include "core/reader.h"

#include "dataset/record.h"
#include "dataset/show.h"

namespace tovra {

namespace {

constexpr int kUnrecognised = tovra::Index(tovra::Section::Unrecognised);

// The code page that texts in messages are decoded with (check
// --encoding); without one, every byte above ASCII is shown as \xNN.
thread_local const CodePage *gCodePage = nullptr;

// A text for a message: printable ASCII as is, other characters of the
// code page in UTF-8, every other byte as \xNN, long texts shortened.
std::string Quote(const char *text, std::size_t n) { return QuotedText(gCodePage, std::string(text, n), 40); }
std::string Quote(const std::string &s) { return Quote(s.data(), s.size()); }

std::string Count(long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "IFELD(  0) " for a slot.
std::string Label(int section, int slot) {
    char index[3];
    tovra::FormatIndex(index, slot);
    return std::string(kSections[section].label) + "(" + std::string(index, 3) + ") ";
}

bool AllSpace(const char *s) {
    for (; *s; ++s) {
        if (!tovra::IsCSpace(*s)) return false;
    }
    return true;
}

// A section from its header line to the next header line.
struct Open {
    bool active = false;
    int section = kUnrecognised;
    long line = 0;
    std::string header;
    long values = 0;
    long firstLine = 0;  // of an earlier header of the same section
};

struct Checker : tovra::ReadObserver {
    std::vector<Finding> findings;
    Open open;
    long firstHeader[tovra::kSectionCount] = {};
    long headLine = 0;     // the line that last set the head text
    int endStyle = -1;     // 1: CR LF, 0: LF, -1: no line end seen yet
    long endStyleLine = 0;
    bool mixedReported = false;
    int pieceOfLine = 0;
    long lastLine = 0;
    long limitLine = 0;
    bool dataFile = false;     // a header of one of the five sections was read
    bool anyCharacter = false; // a line holds something
    bool bomReported = false;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t limitFinding = kNone;

    // A run of labels that all say the slot `offset` away from the one
    // their value fills.
    struct Shift {
        int section = -1;
        long offset = 0;
        int firstSlot = 0;
        int lastSlot = -2;
        std::size_t finding = 0;
    } shift;

    // Findings are kept up to a number that bounds the memory of a check.
    static constexpr std::size_t kMaxFindings = 10000;
    long suppressed = 0;

    // The index of the finding, or kNone when it was not kept.
    std::size_t Add(long line, bool error, const std::string &message, bool damaged = false) {
        if (findings.size() >= kMaxFindings) {
            ++suppressed;
            return kNone;
        }
        findings.push_back({line, error, message, damaged});
        return findings.size() - 1;
    }

    void Close() {
        if (!open.active) return;
        if (open.section == kUnrecognised) {
            if (open.values > 0) {
                Add(open.line, true,
                    "unrecognised header " + Quote(open.header) + Hint(open.header) + ": its " +
                        Count(open.values, "value line is", "value lines are") + " skipped");
            } else {
                Add(open.line, false, "unrecognised header " + Quote(open.header) + Hint(open.header) + ": ignored");
            }
        } else if (open.firstLine > 0) {
            const char *name = kSections[open.section].name;
            if (open.values > 0 && open.section != kKteil) {
                Add(open.line, true,
                    std::string("section ") + name + " again (first at line " + std::to_string(open.firstLine) +
                        "): its " + Count(open.values, "value overwrites slot 0", "values overwrite slots 0 to ") +
                        (open.values > 1 ? std::to_string(open.values - 1) : ""));
            } else {
                Add(open.line, false,
                    std::string("section ") + name + " again (first at line " + std::to_string(open.firstLine) + ")");
            }
        }
        open = Open();
    }

    // A guess at the header that was meant: letters only, upper case.
    static std::string Hint(const std::string &header) {
        std::string letters;
        for (char c : header) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c >= 'A' && c <= 'Z') letters += c;
        }
        for (const tovra::SectionInfo &s : kSections) {
            if (letters.compare(0, 5, s.name) == 0) return std::string(" (did you mean \"") + s.header + "\"?)";
        }
        if (letters.compare(0, 3, "END") == 0) return " (did you mean \"# END \"?)";
        return "";
    }

    void OnPiece(const Piece &p) override {
        lastLine = p.line;
        if (p.length > 0) anyCharacter = true;
        if (p.line == 1 && p.first && !bomReported && std::strncmp(p.text, "\xEF\xBB\xBF", 3) == 0) {
            bomReported = true;
            Add(1, true,
                "the file starts with a UTF-8 byte order mark (EF BB BF, as an editor saves UTF-8 \"with BOM\"): "
                "the reader takes its first line for what it is not; save the file without it");
        }
        pieceOfLine = p.first ? 0 : pieceOfLine + 1;
        if (!p.first) {
            std::size_t from = tovra::kPieceLength * static_cast<std::size_t>(pieceOfLine) + 1;
            if (p.length == 0 && p.ended) {
                Add(p.line, true,
                    "line of exactly " + std::to_string(from - 1) +
                        " characters: the reader takes an empty line after it");
            } else {
                Add(p.line, true,
                    "line longer than 253 characters: characters " + std::to_string(from) + " to " +
                        std::to_string(from + p.length - 1) + " are read as a line of their own");
            }
        }
        if (p.hasNul) {
            std::size_t at = std::strlen(p.text);
            if (at + 1 < p.length) {
                Add(p.line, true,
                    "NUL byte after " + Count(static_cast<long>(at), "character", "characters") +
                        ": the rest of the line (" +
                        Count(static_cast<long>(p.length - at - 1), "character", "characters") + ") is not read");
            } else {
                Add(p.line, false, "NUL byte at the end of the line");
            }
        }
        if (std::memchr(p.text, '\r', p.length) != nullptr) {
            Add(p.line, true,
                "carriage return without a line feed: it does not end the line, it stays in it (a damaged "
                "file: line ends no writer makes)",
                true);
        }
        if (p.ended) {
            int style = p.crlf ? 1 : 0;
            if (endStyle < 0) {
                endStyle = style;
                endStyleLine = p.line;
            } else if (style != endStyle && !mixedReported) {
                mixedReported = true;
                Add(p.line, false,
                    std::string("mixed line ends: this line ends in ") + (p.crlf ? "CR LF" : "LF") + ", line " +
                        std::to_string(endStyleLine) + " in " + (endStyle ? "CR LF" : "LF"));
            }
        }
    }

    void OnHeader(const Piece &p, tovra::Section s) override {
        int section = tovra::Index(s);
        Close();
        const char *t = p.text;
        if (s == tovra::Section::End) {
            if (std::strncmp(t, tovra::kEndLine, tovra::kEndMatch) == 0 && AllSpace(t + tovra::kEndMatch)) return;
            Add(p.line, false, "header " + Quote(t, std::strlen(t)) + " is read as the end line");
            return;
        }
        open.active = true;
        open.section = section;
        open.line = p.line;
        open.header = t;
        if (section >= tovra::kSectionCount) return;
        dataFile = true;
        if (!AllSpace(t + tovra::kHeaderLength)) {
            Add(p.line, false,
                std::string("text after \"") + kSections[section].header + "\" is ignored: " +
                    Quote(t + tovra::kHeaderLength, std::strlen(t + tovra::kHeaderLength)));
        }
        if (firstHeader[section] > 0) {
            open.firstLine = firstHeader[section];
        } else {
            firstHeader[section] = p.line;
        }
    }

    void CheckLabel(const Piece &p, int section, int slot, const char *value) {
        std::size_t n = std::min(std::strlen(p.text), tovra::kLabelLength);
        std::string label(p.text, n);
        const char *name = kSections[section].name;
        std::string where = std::string(name) + " slot " + std::to_string(slot);
        if (section == kKteil) {
            if (label.find_first_not_of(' ') != std::string::npos) {
                Add(p.line, true,
                    "the first 11 characters of a head-text line are not read: " + Quote(label) + " is lost");
            }
            return;
        }
        std::string expected = Label(section, slot);
        if (label == expected) return;
        // NAME ( index ) with blanks around the index.
        std::size_t i = 0;
        std::string labelName;
        while (i < label.size() && ((label[i] >= 'A' && label[i] <= 'Z') || (label[i] >= 'a' && label[i] <= 'z'))) {
            labelName += label[i++];
        }
        long index = -1;
        std::size_t close = std::string::npos;
        const char *t = p.text;
        std::size_t len = std::strlen(t);
        if (i < len && t[i] == '(') {
            std::size_t k = i + 1;
            while (k < len && t[k] == ' ') ++k;
            if (k < len && t[k] >= '0' && t[k] <= '9') {
                index = 0;
                while (k < len && t[k] >= '0' && t[k] <= '9' && index < 100000) index = index * 10 + (t[k++] - '0');
                while (k < len && t[k] == ' ') ++k;
                if (k < len && t[k] == ')') close = k;
            }
        }
        // The 11th character is skipped whatever it is: a tab there is only
        // an unusual label.
        const bool blankEnd = n >= 11 && (label[10] == ' ' || label[10] == '\t');
        bool shifted = close != std::string::npos ? (close != 9 || !blankEnd) : (n == 11 && !blankEnd && *value != '\0');
        if (shifted) {
            std::string what = close != std::string::npos
                                   ? "label " + Quote(std::string(t, std::min(len, close + 2))) + " is not 11 characters long"
                                   : "label " + Quote(label) + " does not end in a blank";
            Add(p.line, true, what + ": the value is read from the 12th character on, as " +
                                  Quote(value, std::strlen(value)));
            return;
        }
        if (close == std::string::npos) {
            Add(p.line, false, "label " + Quote(label) + " is not " + Quote(expected) + ": the value fills " + where);
            return;
        }
        if (labelName != kSections[section].label) {
            if (section == kPfeld && labelName == "PFELD") {
                Add(p.line, false, "label " + Quote(label) + ": PFELD lines carry the label " + Quote(expected));
            } else {
                Add(p.line, false, "label " + Quote(label) + " names " + (labelName.empty() ? "nothing" : labelName) +
                                       ", but the value fills " + where);
            }
        }
        if (index != slot) {
            // A line inserted or missing moves every later label by the same
            // amount: one finding for the run, not one a line.
            Shift &r = shift;
            if (r.section == section && r.offset == index - slot && r.lastSlot == slot - 1 && r.finding != kNone) {
                r.lastSlot = slot;
                findings[r.finding].message = "labels say slots " + std::to_string(r.firstSlot + r.offset) + " to " +
                                              std::to_string(index) + ", but the values fill " + name + " slots " +
                                              std::to_string(r.firstSlot) + " to " + std::to_string(slot) +
                                              " (lines " + std::to_string(findings[r.finding].line) + " to " +
                                              std::to_string(p.line) + "): a line inserted or missing before them?";
                return;
            }
            std::size_t at = Add(p.line, true, "label " + Quote(label) + " says slot " + std::to_string(index) +
                                                   ", but the value fills " + where);
            r = Shift{section, index - slot, slot, slot, at};
        } else if (labelName == kSections[section].label) {
            Add(p.line, false,
                label.compare(0, 10, expected, 0, 10) == 0
                    ? "label " + Quote(label) + " ends in a tab, not a blank: the value is read as it stands"
                    : "label " + Quote(label) + " is not in the form " + Quote(expected));
        }
    }

    void CheckNumber(const Piece &p, int section, const char *value) {
        tovra::NumberScan scan;
        bool integer = section == kIfeld;
        std::int32_t i = 0;
        double r = 0;
        if (integer) {
            i = tovra::ParseInt(value, &scan);
        } else {
            r = tovra::ParseReal(value, &scan);
        }
        std::string read = integer ? std::to_string(i) : RealShort(r);
        if (!scan.digits) {
            Add(p.line, true,
                (AllSpace(value) ? std::string("no value") : "no number in " + Quote(value, std::strlen(value))) +
                    ": read as 0");
            return;
        }
        if (!AllSpace(value + scan.used)) {
            Add(p.line, true,
                "text after the number is ignored: " + Quote(value + scan.used, std::strlen(value + scan.used)) +
                    " (read as " + read + ")");
        }
        std::string number(value, scan.used);
        number.erase(0, number.find_first_not_of(" \t\n\v\f\r"));
        if (scan.wrapped) {
            Add(p.line, true, "integer " + number + " is outside the 32-bit range: read as " + read);
        }
        if (scan.overflow) Add(p.line, true, "real " + number + " is too large: read as " + read);
        if (integer ? tovra::IsIntEnd(i) : tovra::IsRealEnd(r)) {
            Add(p.line, false,
                read + (integer ? " is below -9997" : " is below -9997.77 or NaN") +
                    ": a host that writes the data set back ends " + kSections[section].name + " here");
        }
    }

    static std::string RealShort(double v) {
        char text[tovra::kMaxRealText];
        std::size_t n = tovra::FormatReal(text, v);
        return std::string(text, n);
    }

    void CheckText(const Piece &p, int section, const char *value) {
        std::size_t n = std::strlen(value);
        if (n > tovra::kMaxText) {
            Add(p.line, true,
                "text of " + std::to_string(n) + " characters is cut to 79: " + Quote(value + tovra::kMaxText, n - 79) +
                    " is lost");
            n = tovra::kMaxText;
        }
        std::string kept(value, n);
        std::vector<char> cut(kept.begin(), kept.end());
        cut.push_back('\0');
        tovra::TrimTrailingBlanks(cut.data());
        std::string trimmed(cut.data());
        if (trimmed != kept) {
            Add(p.line, false,
                trimmed == " " ? std::string("a text of blanks only is read as one blank")
                               : "trailing blanks are removed: read as " + Quote(trimmed));
        }
        if (section == kCfeld && trimmed == tovra::kCfeldEnd) {
            Add(p.line, false, "\"END_OF_CFELD\": a host that writes the data set back ends CFELD here");
        }
        for (unsigned char c : trimmed) {
            if (gCodePage && c >= 0x80 && ToUnicode(*gCodePage, c) < 0) {
                static const char kHex[] = "0123456789ABCDEF";
                Add(p.line, false, std::string("byte 0x") + kHex[c >> 4] + kHex[c & 15] + " has no character in " +
                                       CodePageName(*gCodePage));
                break;
            }
        }
        if (LooksLikeUtf8(trimmed)) {
            Add(p.line, false, "text looks like UTF-8 (\"" + trimmed +
                                   "\") saved into an 8-bit file: a host shows each of its multi-byte "
                                   "characters as two or three");
        }
    }

    // Valid UTF-8 with at least one character above ASCII.
    static bool LooksLikeUtf8(const std::string &t) {
        bool multi = false;
        for (std::size_t i = 0; i < t.size();) {
            unsigned char c = static_cast<unsigned char>(t[i]);
            std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n == 0 || i + n > t.size() || (n == 2 && c < 0xC2)) return false;
            for (std::size_t k = 1; k < n; ++k) {
                if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
            }
            multi = multi || n > 1;
            i += n;
        }
        return multi;
    }

    void OnValue(const Piece &p, tovra::Section s, int slot, const char *value) override {
        int section = tovra::Index(s);
        if (!open.active) return;
        ++open.values;
        if (section >= tovra::kSectionCount) return;
        // The rest of a split line has no label of its own; its split is
        // reported already.
        if (p.first) CheckLabel(p, section, slot, value);
        if (section == kKteil || section == kCfeld) {
            CheckText(p, section, value);
        } else {
            CheckNumber(p, section, value);
        }
        if (section == kKteil) {
            if (!p.first) {
                Add(p.line, true, "the rest of the split line replaces the head text");
            } else if (headLine > 0) {
                Add(p.line, true, "a second head-text line: it replaces the one on line " + std::to_string(headLine));
            }
            headLine = p.line;
        }
    }

    void OnLimit(const Piece &p, std::int32_t, std::int32_t) override {
        if (!open.active) {
            limitFinding =
                Add(p.line, true, "value line before any header: the reader stops here with its limit message");
        } else {
            const tovra::SectionInfo &s = kSections[open.section];
            limitFinding = Add(p.line, true,
                               std::string("more than ") + std::to_string(s.slots) + " values in " + s.name +
                                   ": the reader stops here with its limit message");
            Close();
        }
        limitLine = p.line;
    }
};

// Offset of the first 0x1A in the file and the line it stands in.
// At most this much of a file is examined, so that a device without end
// (/dev/zero) or a huge file ends the check in bounded time and memory.
constexpr long long kMaxBytes = 256ll << 20;

// A source that ends after kMaxBytes.
class CappedSource final : public tovra::ByteSource {
public:
    explicit CappedSource(tovra::ByteSource &inner) : inner_(inner) {}
    long Read(unsigned char *buffer, std::size_t size) override {
        long long left = kMaxBytes - taken_;
        if (left <= 0) {
            // One byte more tells a file of exactly the cap from a longer one.
            unsigned char probe;
            if (!capped_ && inner_.Read(&probe, 1) > 0) capped_ = true;
            return 0;
        }
        if (static_cast<long long>(size) > left) size = static_cast<std::size_t>(left);
        long n = inner_.Read(buffer, size);
        if (n > 0) taken_ += n;
        return n;
    }
    bool capped() const { return capped_; }

private:
    tovra::ByteSource &inner_;
    long long taken_ = 0;
    bool capped_ = false;
};

// Standard input, read as it comes.
class StdinSource final : public tovra::ByteSource {
public:
    long Read(unsigned char *buffer, std::size_t size) override {
        std::size_t n = std::fread(buffer, 1, size, stdin);
        return n == 0 && std::ferror(stdin) ? -1 : static_cast<long>(n);
    }
};

// The findings for the bytes of `input`, read once.
bool Check(tovra::ByteSource &input, std::vector<Finding> &findings, std::string *why) {
    // Buffers of its own (zeroed): only the findings matter here.
    struct Scratch : tovra::DataBuffers {
        tovra::LineReader reader;
    };
    auto s = std::make_unique<Scratch>();
    Checker c;
    CappedSource file(input);
    tovra::LineReaderInit(s->reader, file);
    tovra::ReaderState state;
    tovra::ReadEnd end = tovra::ParsePieces(s->reader, s->Pointers(), state, &c).end;
    c.Close();
    const bool eofByteRead = s->reader.sawEofByte;
    // What show, json and table refuse as no data file, check says too.
    const char *noData = "not a data file: no \"# KTEIL\", \"# IFELD\", \"# DFELD\", \"# CFELD\" or \"# PFELD\" header";
    if (!c.dataFile) {
        if (c.lastLine == 0 && !eofByteRead) {
            c.Add(1, true, std::string("empty file: ") + noData);
        } else if (!c.anyCharacter) {
            c.Add(1, true, std::string("only empty lines: ") + noData);
        } else if (end != tovra::ReadEnd::Limit) {
            c.Add(1, true, noData);
        }
    }
    if (end == tovra::ReadEnd::EndOfFile) {
        if (c.lastLine == 0 && !eofByteRead) {
            // Said above.
        } else {
            // A data file without it was cut off; other files never had one.
            const bool cut = c.dataFile;
            c.Add(c.lastLine == 0 ? 1 : c.lastLine, cut,
                  std::string("no end line \"# END \": the reader reads to the end of the file") +
                      (cut ? " (a damaged file: cut off before its end)" : ""),
                  cut);
        }
    } else {
        // What the reader does not get to.
        Piece p;
        long lines = 0;
        long first = 0;
        while (tovra::NextPiece(s->reader, p)) {
            if (!p.first) continue;
            ++lines;
            if (first == 0) first = p.line;
            if (p.text[0] != '#') continue;
            for (const tovra::SectionInfo &sec : kSections) {
                if (std::strncmp(p.text, sec.header, tovra::kHeaderLength) == 0) {
                    c.Add(p.line, true,
                          std::string("section ") + sec.name + " is not read: " +
                              (end == tovra::ReadEnd::EndLine ? "it comes after the end line"
                                                          : "the reader stopped at line " + std::to_string(c.limitLine)));
                }
            }
        }
        if (end == tovra::ReadEnd::EndLine && lines > 0) {
            c.Add(first, false, Count(lines, "line after the end line is", "lines after the end line are") + " not read");
        }
        if (end == tovra::ReadEnd::Limit && lines > 0 && c.limitFinding != Checker::kNone) {
            c.findings[c.limitFinding].message +=
                "; the " + Count(lines, "line", "lines") + " after it " + (lines == 1 ? "is" : "are") + " not read";
        }
    }
    const bool readError = s->reader.readError;
    if (readError) {
        *why = "read error";
        return false;
    }
    if (s->reader.sawEofByte) {
        // The bytes after the 0x1A: the rest of its block and of the file.
        long line = s->reader.eofByteLine;
        long long after = static_cast<long long>(s->reader.eofByteRest);
        unsigned char block[65536];
        for (long n; (n = file.Read(block, sizeof block)) > 0;) after += n;
        if (eofByteRead && after > 0) {
            c.Add(line, true,
                  "byte 0x1A ends the file for a reader: the " + Count(static_cast<long>(after), "byte", "bytes") +
                      " after it are not read");
        } else {
            c.Add(line, false, "byte 0x1A ends the file for a reader");
        }
    }
    if (file.capped()) {
        c.Add(c.lastLine, false, "only the first 256 MiB are examined");
    }
    if (c.suppressed > 0) {
        c.findings.push_back({c.lastLine, false, Count(c.suppressed, "more finding is", "more findings are") + " not listed",
                              false});
    }
    findings = c.findings;
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.line < b.line; });
    return true;
}

}  // namespace

bool CheckDataFile(const char *path, std::vector<Finding> &findings, std::string *why, const CodePage *cp) {
    gCodePage = cp;
    if (std::strcmp(path, "-") == 0) {
        StdinSource input;
        return Check(input, findings, why);
    }
    errno = 0;
    tovra::FileSource file(path);
    if (!file.IsOpen()) {
        *why = errno != 0 ? std::strerror(errno) : "cannot open";
        return false;
    }
    return Check(file, findings, why);
}

bool CheckDataBytes(const std::string &bytes, std::vector<Finding> &findings, std::string *why, const CodePage *cp) {
    gCodePage = cp;
    tovra::MemorySource input(bytes.data(), bytes.size());
    return Check(input, findings, why);
}

namespace {

// Of a stream (standard input, a FIFO, a device) this much is kept for the
// look; what is longer is no data file a host wrote.
constexpr std::size_t kMaxStreamLook = 16u << 20;

// The errors among `findings`, into `misreads`: what a host reads
// otherwise than the file says (warnings are for check to tell).
void KeepErrors(std::vector<Finding> &findings, std::vector<Finding> &misreads) {
    for (Finding &f : findings) {
        if (f.error) misreads.push_back(std::move(f));
    }
}

// The errors check finds in `bytes`, a load's whole input, into `misreads`;
// none for the bytes the writer makes of what was read.
void Look(const std::string &bytes, const LoadResult &r, const Loaded &out, std::vector<Finding> &misreads,
          const CodePage *cp) {
    if (r.Whole() && bytes == FileBytes(ToRecord(out))) return;
    std::vector<Finding> findings;
    std::string why;
    if (CheckDataBytes(bytes, findings, &why, cp)) KeepErrors(findings, misreads);
}

// A stream whose bytes could not all be kept is said not to be looked at:
// nothing can vouch for it.
void NotLookedAt(Kept why, std::vector<Finding> &misreads) {
    misreads.push_back({1, true,
                        (why == Kept::TooLong ? "more than " + std::to_string(kMaxStreamLook >> 20) + " MiB from a stream"
                                              : std::string("a read of the stream failed after the reader's stop")) +
                            ": not looked at for what a host reads otherwise than it says",
                        false});
}

}  // namespace

LoadResult LoadAndLook(const char *path, Loaded &out, std::vector<Finding> &misreads, const CodePage *cp) {
    misreads.clear();
    std::string bytes;
    Kept kept = Kept::ReadFailed;
    bool stream = false;
    LoadResult r = LoadFileKeepingBytes(path, out, bytes, static_cast<std::size_t>(kMaxBytes), &kept, kMaxStreamLook, &stream);
    if (r.outcome.Failed()) return r;
    if (kept == Kept::All) {
        Look(bytes, r, out, misreads, cp);
    } else if (stream) {
        NotLookedAt(kept, misreads);
    } else {
        // Too large to keep, or a read failed: checked from the file again.
        std::vector<Finding> findings;
        std::string why;
        if (CheckDataFile(path, findings, &why, cp)) KeepErrors(findings, misreads);
    }
    return r;
}

LoadResult LoadAndLookFrom(ByteSource &stream, Loaded &out, std::vector<Finding> &misreads, const CodePage *cp) {
    misreads.clear();
    std::string bytes;
    Kept kept = Kept::ReadFailed;
    LoadResult r = LoadFromKeepingBytes(stream, out, bytes, kMaxStreamLook, &kept);
    if (r.outcome.Failed()) return r;
    if (kept == Kept::All) {
        Look(bytes, r, out, misreads, cp);
    } else {
        NotLookedAt(kept, misreads);
    }
    return r;
}

LoadResult LoadBytesAndLook(const std::string &bytes, Loaded &out, std::vector<Finding> &misreads, const CodePage *cp) {
    misreads.clear();
    LoadResult r = LoadBytes(bytes.data(), bytes.size(), out);
    if (!r.outcome.Failed()) Look(bytes, r, out, misreads, cp);
    return r;
}

int CheckStatus(const std::vector<Finding> &findings) {
    int status = 0;
    for (const Finding &f : findings) status = std::max(status, f.error ? 2 : 1);
    return status;
}

}  // namespace tovra
