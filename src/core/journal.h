// The journal of an in-place write.
//
// Where a save must overwrite the target itself (hard links, a colleague's
// file, a replace the system refuses), it first writes the complete new
// bytes to a journal beside the target and flushes it, then overwrites the
// target and flushes it, then removes the journal; all the while it holds
// the target's exclusive lock. A journal that exists while nobody holds
// that lock belongs to a writer that died in the middle: the target may be
// torn, and the journal holds what it was to become. Readers then read the
// journal's data set, and whoever may write the target completes the
// write from it ("rolls it forward").
//
// A journal is trusted only where a writer of the target could have left
// it: a regular file (a symlink, FIFO or device at its name is not one;
// nothing there is opened in a way that follows a link or blocks) with one
// link, no larger than a journal of the largest data file, owned by a user
// who may write the target (its owner, root, or one its mode or access
// list lets write it). Whatever else lies at the name is left alone and the
// target is read as it is. The checksums below find a journal cut short;
// they are no defence: the trust rule is.
//
// The journal is named after the target's identity, not its name, so that
// every name of a hard-linked file in the same directory finds it:
//   .tovra-VVVVVVVVVVVVVVVV-IIIIIIIIIIIIIIII.jnl   (Windows: ~tovra-...)
// It holds a 64-byte header, then the new bytes:
//   "TOVRA journal 1\n", then little-endian 64-bit numbers: the target's
//   volume, index and birth time, the size of the bytes, their FNV-1a
//   checksum, and the checksum of the header's first 56 bytes.
// A journal cut short (its writer died while writing it, before the
// target was touched) or of another file fails the check and is removed.
#ifndef TOVRA_CORE_JOURNAL_H
#define TOVRA_CORE_JOURNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/platform.h"

namespace tovra {

constexpr std::size_t kJournalHeaderSize = 64;
// Room for any path the system can open, and a journal's name.
constexpr std::size_t kPathRoom = 4096 + 64;

// How long a reader waits for the lock, how long an in-place writer, and
// how long a reader or a save tries to complete a dead writer's journal.
// Fixed in the library; tests shorten them.
struct LockWaits {
    unsigned readMs = 5000;
    unsigned writeMs = 10000;
    unsigned repairMs = 1000;
};
LockWaits &LockWaitTimes();

std::uint64_t Checksum(const void *data, std::size_t size, std::uint64_t seed = 14695981039346656037ull);

// The journal's name for the file `identity` in `directory`.
bool JournalPath(const char *directory, const FileIdentity &identity, char *out, std::size_t capacity);
std::string JournalPath(const std::string &directory, const FileIdentity &identity);

void EncodeJournalHeader(const FileIdentity &identity, const char *data, std::size_t size,
                         unsigned char header[kJournalHeaderSize]);

enum class JournalState {
    Valid,       // complete, for this file
    Invalid,     // cut short, damaged or of another file: to be ignored and removed
    Unreadable,  // cannot be read by this process
};
// Reads the open journal through once and checks it; allocates nothing.
// On Valid `*size` is the size of its data set's bytes, which follow the
// header (the file is left at some position: seek before reading).
JournalState CheckJournal(NativeFile journal, const FileIdentity &target, std::uint64_t *size);

// What lies at a target's journal name, by the trust rule above.
enum class JournalFind {
    None,        // nothing a writer of the target left: the target is as it is
    Valid,       // a writer's complete journal: the target may be torn
    Invalid,     // a writer's journal cut short or damaged: the target is whole
    Unreadable,  // a writer's journal that this process cannot read
};
// Looks at `journal`, the journal name of the open file `target` (whose
// identity is `identity`) in `directory`. On Valid `*file` is the journal,
// open and placed at its data set's `*size` bytes; the caller closes it.
// Where nothing lies at the name, one look at the name is all it costs.
JournalFind FindJournal(const char *journal, const char *directory, NativeFile target, const FileIdentity &identity,
                        NativeFile *file, std::uint64_t *size);

// Writes `data` over the open file from its start, cuts it to `size` and
// flushes it; `*written` counts the bytes that reached it.
bool OverwriteFile(NativeFile file, const char *data, std::size_t size, std::size_t *written);

// The one recovery of a dead writer's in-place write, for the reader and
// the save alike. `target` is open for writing and held under its
// exclusive lock by the caller. A valid journal is written into the
// target, which is flushed; then the journal, or an invalid one, is taken
// away: removed, or where this process may not remove it (another user's
// in a sticky directory), cut to nothing. False where a writer's journal
// that a reader would read stays (it cannot be read or taken away, the
// target cannot be written): a save must not go on then.
bool RecoverLocked(NativeFile target, const FileIdentity &identity, const char *directory, const char *journal);

// RecoverLocked for the file at `path`: opened for writing and locked
// here, where this process may. Does nothing where no file lies at the
// journal's name. False where a writer's journal stays.
bool RollForward(const char *path);

}  // namespace tovra

#endif
