// What the portable core needs from the operating system: reading a file
// and replacing a file safely. Each platform implements these in its own
// folder (src/platform/posix, src/platform/win32).
#ifndef TOVRA_DATAFILE_PLATFORM_H
#define TOVRA_DATAFILE_PLATFORM_H

#include <cstddef>

namespace tovra {

// Reading. OpenForReading gives nullptr when the file cannot be opened.
// ReadBytes returns the count read (at most `size`, which stays below
// 1 GiB), 0 at the end of the file, -1 on a read error.
struct ReadingFile;
ReadingFile *OpenForReading(const char *path);
long ReadBytes(ReadingFile *file, unsigned char *buffer, std::size_t size);
void CloseReading(ReadingFile *file);

// Saving a file. SaveOpen prepares the replacement of `path`: normally a new
// temporary file beside the target, which SaveFinish flushes to disk and
// renames over the target; with `direct`, or where no temporary file can be
// made or the target is no regular file, the target itself is truncated and
// written. The first SaveOpen that fails means the file cannot be opened for
// writing; nothing has been created or changed then.
struct SaveFile;

SaveFile *SaveOpen(const char *path, bool direct);
// Writes all `size` bytes; false on any error.
bool SaveWrite(SaveFile *file, const char *data, std::size_t size);

enum SaveResult {
    kSaveDone,         // the target holds the new bytes
    kSaveFailed,       // an error; a temporary file is removed, a replaced target untouched
    kSaveRetryDirect,  // the replace was refused: the target is untouched, write it directly
};
// Flushes, closes and (when writing a temporary file) replaces the target.
// Releases `file` in every case.
SaveResult SaveFinish(SaveFile *file);
// Discards an unfinished save: closes and removes a temporary file.
// Releases `file`.
void SaveAbort(SaveFile *file);

}  // namespace tovra

#endif
