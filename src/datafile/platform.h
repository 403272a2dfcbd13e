// What the portable core needs from the operating system: reading a file
// and saving a file safely. Each platform implements these in its own
// folder (src/platform/posix, src/platform/win32).
#ifndef TOVRA_DATAFILE_PLATFORM_H
#define TOVRA_DATAFILE_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace tovra {

// Reading. A file open for reading: a descriptor on POSIX, a HANDLE on
// Windows. OpenForReading refuses what cannot be opened and directories;
// FIFOs and devices are read like files. ReadBytes returns the count read
// (at most `size`, which stays below 1 GiB), 0 at the end of the file, -1
// on a read error. Nothing here allocates memory.
using NativeFile = std::intptr_t;
bool OpenForReading(const char *path, NativeFile *file);
long ReadBytes(NativeFile file, unsigned char *buffer, std::size_t size);
void CloseReading(NativeFile file);

// Saving. Replaces the file at `path` by the `size` bytes at `data` so
// that it holds either the complete new bytes or, on any failure, the old
// ones:
// - normally through a new temporary file beside the target (private while
//   it is written), flushed to disk and renamed over the target, keeping
//   the target's permission bits, owner and group, and extended attributes;
// - in place where that cannot keep the target as it was (no new file may
//   be made in the directory, an owner the saver cannot give, hard links,
//   no regular file, a replace that stays refused): the final size is
//   reserved first, so that a full disk is found before a byte of the old
//   file is overwritten.
// A symlink is followed to the file it names (in a sticky world-writable
// directory only where the kernel's protected_symlinks rule would).
enum class SaveResult {
    Done,        // the target holds the new bytes
    CannotOpen,  // the target cannot be opened for writing; nothing was changed
    Failed,      // an error after the open; the old file is kept (but see above)
};
SaveResult SaveBytes(const char *path, const char *data, std::size_t size);

}  // namespace tovra

#endif
