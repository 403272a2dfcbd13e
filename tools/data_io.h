// The data set as the tool sees it: read through the library's reader,
// shown as a table or JSON, and written through the library's writer.
#ifndef TOVRA_TOOLS_DATA_IO_H
#define TOVRA_TOOLS_DATA_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/reader.h"

#include "codepage.h"
#include "datafile/dataset.h"
#include "datafile/format.h"

namespace tovra_tool {

// The sections as indexes into the tool's tables, and the two other
// things a header line can open.
constexpr int kKteil = tovra::Index(tovra::Section::Kteil);
constexpr int kIfeld = tovra::Index(tovra::Section::Ifeld);
constexpr int kDfeld = tovra::Index(tovra::Section::Dfeld);
constexpr int kCfeld = tovra::Index(tovra::Section::Cfeld);
constexpr int kPfeld = tovra::Index(tovra::Section::Pfeld);
constexpr int kUnrecognised = -1;
constexpr int kEndOfData = -2;
// Kteil..Pfeld as themselves, the others as kUnrecognised or kEndOfData.
constexpr int SectionIndex(tovra::Section s) {
    return tovra::IsData(s) ? tovra::Index(s) : s == tovra::Section::End ? kEndOfData : kUnrecognised;
}

// A data file read as a host reads it (the five buffers exactly as a
// host's read leaves them), and what the file filled.
struct Loaded : tovra::DataBuffers {
    // The head text as the reader took it from the file, before
    // ReadD99999Data appends its blank ("" when no head-text line).
    std::string headText;
    // Entries each list got from the file: the highest slot filled plus
    // one (a repeated section overwrites from slot 0). KTEIL: 0 or 1.
    int filled[tovra::kSectionCount];
    // The line that last filled each slot (0: none).
    long line[tovra::kSectionCount][TOVRA_DFELD_COUNT];
};

// How a load went.
struct LoadResult {
    tovra::ReadOutcome outcome{tovra::ReadEnd::CannotOpen};
    bool dataFile = false;  // a header of one of the five sections was read
    long limitLine = 0;     // the line at which the section limit stopped the reader

    // The reader took the whole file as written: it was read to its end
    // line or end, and it is a data file.
    bool Whole() const {
        return !outcome.Failed() && outcome.end != tovra::ReadEnd::Limit && dataFile;
    }
    // Why not, for a message.
    std::string Why() const;
};

// Reads the file `name` ("-": standard input) as a host's read does, with
// an observer that learns which slots the file filled. The library's
// message, if any, is shown as "NAME: TOVRA: text".
// With `bytes`, they are read instead (standard input read before).
LoadResult LoadData(const std::string &name, Loaded &out, const std::string *bytes = nullptr);

// The file `name` ("-": standard input) in memory; false (errno EFBIG)
// beyond 256 MiB.
bool ReadInput(const std::string &name, std::string &out);

// A data set to be written: each list exactly as long as it is.
struct WriteData {
    std::string head;
    std::vector<std::int32_t> ifeld;
    std::vector<double> dfeld;
    std::vector<std::string> cfeld;
    std::vector<double> pfeld;
};

// The entries the file filled, the head text as the file has it.
WriteData FromLoaded(const Loaded &data);

struct Problem {
    bool error;
    int section;  // tovra::Section
    int index;    // -1: the section as a whole
    std::string message;
};

// What keeps the writer from writing `data` as it stands: a list longer
// than its slots, a value the writer takes as the end of its list, a text
// longer than 79 characters or holding a line feed, 0x1A or NUL, a real
// whose line a reader would split. Warnings for texts that lose trailing
// blanks when read.
std::vector<Problem> Validate(const WriteData &data);

// Writes through the library's safe save ("-": the bytes of the file to
// standard output); its message is shown on failure.
bool SaveDataFile(const std::string &path, const WriteData &data);

// Warnings for reals that change on the way into the file: more than six
// decimals, or a value other than 0 that becomes 0.000000.
std::vector<Problem> RealChanges(const WriteData &data);

// The data set as a table, texts decoded with `cp` (bytes without a
// character and control characters as \xNN).
std::string ShowText(const Loaded &data, const CodePage &cp);

// The data set as JSON (UTF-8): indented, or on one line with "file"
// first when `file` is given. False when a text holds a byte that has no
// character in `cp`; `badLine` then names the line and `why` the byte.
bool ToJson(const Loaded &data, const CodePage &cp, std::string &json, long *badLine,
            std::string *why, const std::string *file = nullptr);

// JSON -> data set. False with a message naming the place when the JSON
// is malformed, has the wrong shape or a text has a character `cp` lacks.
bool FromJson(const std::string &json, const CodePage &cp, WriteData &data, std::string *why);

// "IFELD[3]" for a place in the JSON; "IFELD" for index -1.
std::string JsonPlace(int section, int index);

// A real as JSON has it: the shortest text that reads back to the same
// double ("1.5", "1e+20"); "inf", "-inf", "nan" for the special values.
std::string RealText(double v);

}  // namespace tovra_tool

#endif
