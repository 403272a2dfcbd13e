// The data file writer: turns a data set into a data file.
//
// Each list ends at its first end marker or when it is full. The file is
// formed line by line into a small buffer and handed on in large pieces;
// line ends are CR LF on every platform and the file ends right after
// "# END ". It shows nothing: it says what happened, and its caller tells
// the user.
#ifndef TOVRA_CORE_WRITER_H
#define TOVRA_CORE_WRITER_H

#include <cstddef>

#include "core/host_buffers.h"
#include "core/format.h"
#include "core/numbers.h"

namespace tovra {

enum class WriteOutcome {
    Written,      // the file holds the whole data set
    CannotOpen,   // the file could not be opened for writing; nothing changed
    CannotWrite,  // an error after the open; the old file is kept where it can be
};

// The largest file the writer makes: the head text, every list full, every
// text of 79 characters, every real of the longest text a line holds.
constexpr std::size_t kMaxFileLine = 2 + kLabelLength;  // CR LF and a label
constexpr std::size_t kMaxFileSize =
    7 + kMaxFileLine + kMaxText + 4 * (2 + kHeaderLength) + TOVRA_IFELD_COUNT * (kMaxFileLine + 11) +
    (TOVRA_DFELD_COUNT + TOVRA_PFELD_COUNT) * (kMaxFileLine + kMaxLineReal) +
    TOVRA_CFELD_COUNT * (kMaxFileLine + kMaxText) + 2 + sizeof kEndLine - 1;

// Where the writer's bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes all `size` bytes; false on an error.
    virtual bool Write(const char *data, std::size_t size) = 0;
};

// Writes the data set into the data file at `path`, replacing it safely.
// Reads at most 80 bytes of KTEIL and of each CFELD slot, and no slot
// beyond a list's count. `*systemError` gets the system's error code
// (errno, GetLastError) of a failed save where one caused it, else 0.
WriteOutcome WriteDataFile(const char *path, const ConstDataPointers &data, int *systemError = nullptr);

// Writes the bytes of the data file to `sink`; false when a write failed.
bool WriteDataTo(ByteSink &sink, const ConstDataPointers &data);

}  // namespace tovra

#endif
