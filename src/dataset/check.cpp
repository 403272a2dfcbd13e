// The checks ride on the reader itself (ParseStream with an observer), so
// that every finding describes what the library does with the line. What
// follows an end line or a limit is taken from the same LineReader.
// Here: the checks of lines (their ends, bytes a writer never makes),
// headers and sections, what follows the end line or a limit, and the look
// at misreads that the readers of the tool and the module make; the
// checks of one value line (label, number, text) are check_values.cpp's.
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

#include "dataset/check_values.h"
#include "dataset/record.h"
#include "dataset/show.h"

namespace tovra {

namespace {

using check_detail::AllSpace;
using check_detail::Count;
using check_detail::gCodePage;
using check_detail::Label;
using check_detail::Quote;
using check_detail::ValueChecks;

constexpr int kUnrecognised = tovra::Index(tovra::Section::Unrecognised);

// A section from its header line to the next header line.
struct Open {
    bool active = false;
    int section = kUnrecognised;
    long line = 0;
    std::string header;
    long values = 0;
    long firstLine = 0;  // of an earlier header of the same section
};

struct Checker : tovra::ReadObserver, ValueChecks {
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
    std::size_t limitFinding = kNone;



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
