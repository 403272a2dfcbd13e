// A data set as a data file holds it, for the programs that show, convert
// and write data files (the tool and the Python module): one record, one
// read that learns which slots the file filled, and one way from the
// record back to the five buffers the writer takes.
#ifndef TOVRA_DATASET_RECORD_H
#define TOVRA_DATASET_RECORD_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_source.h"
#include "core/host_buffers.h"
#include "core/format.h"
#include "core/reader.h"
#include "core/writer.h"

namespace tovra {

// The sections as indexes into the tables below (Index(Section::...)).
constexpr int kKteil = Index(Section::Kteil);
constexpr int kIfeld = Index(Section::Ifeld);
constexpr int kDfeld = Index(Section::Dfeld);
constexpr int kCfeld = Index(Section::Cfeld);
constexpr int kPfeld = Index(Section::Pfeld);

// A data set as the file holds it: each list as long as the file filled
// it (the writer ends it there), the head text without the blank a host's
// read appends. Texts are the file's bytes.
struct Record {
    std::string head;
    std::vector<std::int32_t> ifeld;
    std::vector<double> dfeld;
    std::vector<std::string> cfeld;
    std::vector<double> pfeld;
};

// A data file read as a host reads it (the five buffers exactly as a
// host's read leaves them), and what the file filled.
struct Loaded : DataBuffers {
    // The head text as the reader took it from the file, before the
    // blank is appended ("" when no head-text line).
    std::string headText;
    // Entries each list got from the file: the highest slot filled plus
    // one (a repeated section overwrites from slot 0). KTEIL: 0 or 1.
    int filled[kSectionCount];
    // The line that last filled each slot (0: none).
    long line[kSectionCount][TOVRA_DFELD_COUNT];
};

// How a read went.
struct LoadResult {
    ReadOutcome outcome{ReadEnd::CannotOpen};
    int error = 0;           // errno of a failed open or read
    bool dataFile = false;   // a header of one of the five sections was read
    long limitLine = 0;      // the line at which the section limit stopped the reader
    int limitSection = -1;   // its section (-1: a value line before any header)

    // The reader took the whole file as written: it was read to its end
    // line or end, and it is a data file.
    bool Whole() const { return !outcome.Failed() && outcome.end != ReadEnd::Limit && dataFile; }
    // Why not, for a message ("" when whole).
    std::string Why() const;
};

// Reads the file `path` as a host's read does, as by a freshly loaded
// library, with nothing shown. After a failed read the buffers are reset
// and nothing counts as filled.
LoadResult LoadFile(const char *path, Loaded &out);
// Asked, in the thread that reads, when a signal interrupts a blocking
// open or read of a FIFO (POSIX): true gives the read up (EINTR). For a
// front end that lets Ctrl-C end a read; returns the check set before.
using ReadInterruptCheck = bool (*)();
ReadInterruptCheck SetReadInterruptCheck(ReadInterruptCheck check);
// The same, keeping the file's bytes in `bytes` (all of them: what follows
// the end line too, read under the same lock) for a look at the file as it
// is. `kept` says whether they are all there; else `bytes` is empty.
enum class Kept {
    All,
    TooLong,     // more than `keepAtMost` bytes
    ReadFailed,  // a read failed (or was interrupted), if only after the reader's stop
};
// From a FIFO or device (`*stream` set true) at most `streamKeepAtMost`.
LoadResult LoadFileKeepingBytes(const char *path, Loaded &out, std::string &bytes, std::size_t keepAtMost, Kept *kept,
                                std::size_t streamKeepAtMost, bool *stream);
// The same for the bytes of a data file in memory, or from any source.
LoadResult LoadBytes(const char *data, std::size_t size, Loaded &out);
LoadResult LoadFrom(ByteSource &source, Loaded &out);
// From any source, keeping its bytes as LoadFileKeepingBytes does (the
// source is read to its end, or until more than `keepAtMost` have come).
LoadResult LoadFromKeepingBytes(ByteSource &source, Loaded &out, std::string &bytes, std::size_t keepAtMost, Kept *kept);

// The text of a slot of 80 bytes.
std::string SlotText(const char *slot);

// The entries the file filled, the head text as the file has it.
Record ToRecord(const Loaded &data);

// The buffers the writer takes for `record`: each list ends where the
// record's ends (the end marker after it), texts cut to 79 bytes, lists
// cut to their slots (Validate refuses longer ones).
std::unique_ptr<DataBuffers> ToBuffers(const Record &record);

// A short mark of the data set a file holds: "v" and 16 hex digits, a
// 64-bit FNV-1a hash over the head text and every entry the file filled,
// bit for bit. The same data set gives the same mark whatever the file's
// bytes (line ends, number spellings); a save that changes it gives
// another. `tovra table` writes it in a "version" column so that apply
// can tell a host's later save from a user's edit.
std::string DataSetVersion(const Loaded &data);

// The bytes the writer makes of `record`.
std::string FileBytes(const Record &record);

// The library's safe save of `record` to `path`; `error` gets errno of a
// failed save.
WriteOutcome SaveRecord(const char *path, const Record &record, int *error);

}  // namespace tovra

#endif
