// The data file reader: resets a data set and fills it from a data file.
//
// The reader follows the current section in KK and fills the host's buffer
// for it slot by slot. It stops at "# END", at the end of the file, or at
// the first value line beyond a section's slots (and at any value line
// before the first header). It shows nothing: it says how the reading
// ended, and its caller tells the user.
//
// The state machine is open to observers: tools that explain what a reader
// makes of a file walk the very same code as the library.
#ifndef TOVRA_CORE_READER_H
#define TOVRA_CORE_READER_H

#include <cstdint>

#include "core/byte_source.h"
#include "core/host_buffers.h"
#include "core/format.h"
#include "core/line_reader.h"

namespace tovra {

// What one read carries into the next. The file format's readers have
// always kept MaxAnz from one call to the next: a value line before any
// header shows in its limit message what the previous read left.
struct ReaderState {
    std::int32_t MaxAnz = 0;  // as after loading the library
};

struct ReadObserver {
    virtual ~ReadObserver() = default;
    // Every piece, before it is handled.
    virtual void OnPiece(const Piece &) {}
    virtual void OnHeader(const Piece &, Section) {}
    // A value line stored into `slot` of `section` (`valueText` as taken
    // from column 11), or skipped in an unrecognised section (section
    // Unrecognised, slot -1).
    virtual void OnValue(const Piece &, Section, int /*slot*/, const char * /*valueText*/) {}
    // A value line beyond the limit; reading ends.
    virtual void OnLimit(const Piece &, std::int32_t /*kk*/, std::int32_t /*maxAnz*/) {}
};

// How a read ended.
enum class ReadEnd {
    EndLine,     // at "# END"
    EndOfFile,   // at the end of the file (or its 0x1A)
    Limit,       // at a value line beyond the current section's slots
    CannotOpen,  // the file could not be opened (or is a directory); the buffers are reset
    ReadError,   // reading failed after the open; the buffers are reset, MaxAnz as before
};

struct ReadOutcome {
    ReadEnd end;
    // With Limit: what the limit message shows.
    std::int32_t kk = 0;
    std::int32_t maxAnz = 0;

    // No data set was read (the host's result 1).
    bool Failed() const { return end == ReadEnd::CannotOpen || end == ReadEnd::ReadError; }
};

// Resets the buffers: empty head text, 0 in every numeric slot,
// "END_OF_CFELD" in every text slot.
void ResetDataSet(const DataPointers &data);

// A whole read, as a host's call does it: resets the buffers, reads the
// file at `path` and, unless it could not be opened or read, appends one
// blank to the head text. A read either gives the whole data set as the
// file has it or leaves the buffers reset: never a part.
ReadOutcome ReadDataFile(const char *path, const DataPointers &data, ReaderState &state,
                         ReadObserver *observer = nullptr);
// The same from any source of bytes (never CannotOpen).
ReadOutcome ReadDataFrom(ByteSource &source, const DataPointers &data, ReaderState &state,
                         ReadObserver *observer = nullptr);

// The state machine alone: reads the pieces of `reader` (set up on its
// source by the caller, who can then look at what follows an end line)
// into `data` without resetting it. ReadError when the source failed.
ReadOutcome ParsePieces(LineReader &reader, const DataPointers &data, ReaderState &state,
                        ReadObserver *observer);

// Removes trailing blanks (not tabs) in place, but never the first character.
void TrimTrailingBlanks(char *text);

// The number the limit message shows for a section's buffer: its address,
// or on wider addresses its low 32 bits, as a signed 32-bit number.
std::int32_t KkNumber(const void *buffer);

}  // namespace tovra

#endif
