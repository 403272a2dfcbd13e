// What the portable core needs from the operating system: files opened,
// read, written, flushed, locked and replaced. Each platform implements
// these primitives in its own folder (src/platform/posix,
// src/platform/win32); how a read and a save use them is written once, in
// src/core (byte_source.cpp, file_lock.cpp, save.cpp).
#ifndef TOVRA_CORE_PLATFORM_H
#define TOVRA_CORE_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tovra {

// An open file: a descriptor on POSIX, a HANDLE on Windows. -1 is neither.
using NativeFile = std::intptr_t;
constexpr NativeFile kNoFile = -1;

// The system's error code of the last failed primitive: errno on POSIX,
// GetLastError() on Windows.
int LastSystemError();

// --- Reading -------------------------------------------------------------
// ReadBytes returns the count read (at most
// `size`, which stays below 1 GiB), 0 at the end of the file, -1 on a read
// error; a call interrupted by a signal is repeated, unless the calling
// thread's interrupt check (below) says to give up: it then fails with
// errno EINTR. Nothing here allocates memory.
long ReadBytes(NativeFile file, unsigned char *buffer, std::size_t size);
bool SeekTo(NativeFile file, std::uint64_t offset);
void CloseFile(NativeFile file);

// Asked, in the thread that reads, when a signal interrupts a blocking open
// or read (POSIX); true gives the read up. None is set by default, and
// the library never sets one: a host's read is never given up. The Python
// module sets one so that Ctrl-C reaches the interpreter. Windows
// interrupts no read, and keeps none. Returns the check set before.
using InterruptCheck = bool (*)();
InterruptCheck SetInterruptCheck(InterruptCheck check);

// Which file an open file is: its volume, its number there and, where the
// system keeps one, its birth time (0 where not), so that a file number
// that the system hands out again is told apart. `regular` is false for
// FIFOs, devices and the like.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t birth = 0;
    bool regular = false;
};
bool IdentifyFile(NativeFile file, FileIdentity *identity);

// Opens `path` for reading: refuses what cannot be opened and directories;
// FIFOs and devices are read like files (as streams: identity.regular is
// false). Says in the same breath (on POSIX one open and one statx) what
// the read needs to know of the file: its identity and size, and whether
// `path` names it through a symlink (the folder that holds the file is
// then not the folder in `path`; FinalDirectory finds it).
struct OpenedFacts {
    FileIdentity identity;
    std::uint64_t size = 0;
    bool throughLink = true;
};
bool OpenToRead(const char *path, NativeFile *file, OpenedFacts *facts);

// What a name or an open file is, for the files a save leaves beside its
// target (journals): identity and type, size and number of hard links.
struct FileFacts {
    FileIdentity identity;  // birth time not looked at
    std::uint64_t size = 0;
    std::uint32_t links = 0;
};
enum class Lookup { Found, Missing, Failed };
// What `path` names, a symlink itself rather than what it names (a link
// is not regular). Opens nothing that could block.
Lookup LookAt(const char *path, FileFacts *facts);
bool DescribeFile(NativeFile file, FileFacts *facts);

enum class OpenResult {
    Opened,
    Missing,   // no such file
    Refused,   // there, but this process may not open it so
    NotAFile,  // a symlink, or another thing than a file
};
// Opens `path` for reading (with `write`: reading and writing) without
// following a symlink of its last component and without waiting: a FIFO
// or device is NotAFile, never opened in a way that blocks.
OpenResult OpenNoFollow(const char *path, bool write, NativeFile *file);

// Whether the user who owns the file `candidate` (given by its path, or
// open as `candidateFile` where that is not kNoFile) may write the open
// file `target`: the target's owner, the system's administrator, or a user
// the target's mode or access list lets write it, as far as the system
// can tell (README: what cannot be checked). `directory` holds both.
bool OwnerMayWrite(const char *candidate, NativeFile candidateFile, NativeFile target, const char *directory);

// --- Locks between readers and in-place writers ---------------------------
// Advisory on POSIX (open-file-description locks), mandatory on Windows
// (LockFileEx); either way they lie beyond any data a data file can hold
// and never stop a read or write of the file's bytes. A writer waiting for
// its exclusive lock keeps new readers out, so it is not starved. The wait
// is bounded: TimedOut after `timeoutMs` milliseconds. The protocol is
// file_lock.cpp; the platform gives one-byte locks, tried once.
enum class LockMode { Shared, Exclusive };
enum class LockResult {
    Locked,
    TimedOut,      // held by another for the whole wait
    NotSupported,  // the file system keeps no locks: go on without one
    Failed,
};
LockResult LockFile(NativeFile file, LockMode mode, unsigned timeoutMs);
void UnlockFile(NativeFile file, LockMode mode);

enum class ByteLock { Taken, Busy, NotSupported, Failed };
// Locks the byte at `offset` of the open file, shared or exclusive,
// without waiting (Busy: another holds it; the system's error says so).
ByteLock TryLockByte(NativeFile file, std::uint64_t offset, bool exclusive);
// The same for `count` bytes at once.
ByteLock TryLockBytes(NativeFile file, std::uint64_t offset, std::uint64_t count, bool exclusive);
// What the system's locks allow: letting go of one byte of a range taken
// at once (POSIX; Windows unlocks only the ranges it locked), and closing a
// file to let go of its locks at once (POSIX; Windows asks for the unlock).
struct LockTraits {
    bool partialUnlock;
    bool closeUnlocks;
};
extern const LockTraits kLockTraits;
// Lets it go; keeps the system's error as it was.
void UnlockByte(NativeFile file, std::uint64_t offset);

// --- Paths ---------------------------------------------------------------
// Paths are UTF-8 on every system. CorePath turns the path a host gives
// the DLL's ANSI exports (in the process's code page on Windows) into that:
// on POSIX the path itself, on Windows converted into `buffer`; nullptr
// where it cannot be converted. Allocates nothing.
constexpr std::size_t kCorePathCapacity = 4096;
const char *CorePath(const char *hostPath, char *buffer, std::size_t capacity);
// The directory that holds the file `path` names, symlinks of the last
// component followed, into `dir` (`capacity` bytes with its NUL). False
// when it does not fit. Allocates nothing.
bool FinalDirectory(const char *path, char *dir, std::size_t capacity);
// The directory part of `path` as it is written (no system call).
bool DirectoryOfPath(const char *path, char *dir, std::size_t capacity);
// `dir` and `name` joined into `out` (`capacity` bytes); false when too long.
bool JoinPath(const char *dir, const char *name, char *out, std::size_t capacity);
std::string JoinPath(const std::string &dir, const std::string &name);
// Whether "\\" separates folders in a path, as "/" does (Windows); else it
// is a character of a name.
extern const bool kBackslashSeparates;
bool RemoveFile(const char *path);
// The absolute path of the existing file or folder `path` names, every
// symlink resolved. False where it does not exist or cannot be resolved.
bool CanonicalPath(const char *path, std::string *out);
// The path of the regular file that standard output goes to; false where
// it goes elsewhere (a terminal, a pipe) or the system cannot tell.
bool StandardOutputPath(std::string *out);
// Renames `from` over `to` in one step and makes the new name durable.
bool RenameOver(const char *from, const char *to);

// --- Names and folders, for the tool and the Python module ---------------
// Names are UTF-8 here too; on Windows the system is asked in UTF-16.
enum class FileKind { Missing, Folder, File, Other };
// What `path` names, symlinks followed: a broken link is Missing; where it
// cannot be looked at (a link in a loop, no access) it is Other with the
// system's error in `*error` (0 otherwise).
FileKind KindOf(const char *path, int *error);
// The identity (volume and number) of what `path` names, links followed.
bool IdentifyPath(const char *path, FileIdentity *identity);
struct FolderEntry {
    std::string name;
    FileKind kind;  // as KindOf says
    int error;      // as KindOf says
};
// The entries of the folder `path` without "." and "..", in the system's
// order; false with the system's error in `*error` where it cannot be
// listed.
bool ListFolder(const char *path, std::vector<FolderEntry> *entries, int *error);
// The file `path` opened for reading as a C stream; nullptr with errno.
std::FILE *OpenStream(const char *path);
// The command line's arguments as UTF-8 (on Windows from the wide command
// line, whatever the code page holds; on POSIX `argv` as it is).
std::vector<std::string> CommandLineArguments(int argc, char **argv);
// The system's text for its error code (errno, or GetLastError()), UTF-8.
std::string SystemErrorText(int error);

// --- Saving --------------------------------------------------------------
// The file a save is to replace, as ResolveTarget finds it.
struct SaveTarget {
    std::string path;       // the file itself: symlinks followed
    std::string directory;  // the directory that holds it
    bool exists = false;
    bool regular = false;   // false for FIFOs and devices
    bool linked = false;    // has more than one hard link
    FileIdentity identity;  // where it exists
    // What the platform must keep of the old file (POSIX mode, owner,
    // group; Windows attributes).
    std::uint32_t mode = 0, owner = 0, group = 0, attributes = 0;
};

enum class SaveStatus {
    Done,        // the target holds the new bytes
    CannotOpen,  // the target cannot be opened for writing; nothing was changed
    Failed,      // an error after the open; the old file is kept (or see the journal)
};
struct SaveResult {
    SaveStatus status;
    int error;  // the system's error code where one caused it, else 0
};

// Finds the file that `path` names, links followed (in a sticky
// world-writable directory only the links that the kernel's
// protected_symlinks rule would follow, every link of a chain), and
// whether the saver may write it. CannotOpen where it may not.
SaveResult ResolveTarget(const char *path, SaveTarget &target);

// A new private file beside a target: created for this process alone
// (POSIX 0600; Windows without sharing) and held for as long as it is
// open, under a name drawn from the system's random source that nobody
// can guess ahead (".tovra-" and 28 hex digits, ".tmp"; Windows "~tovra-").
struct Temporary {
    NativeFile file = kNoFile;
    std::string path;
};
// 0, or the error that stopped the making of it.
int CreateTemporary(const std::string &directory, Temporary &temp);
// Why a temporary file could not be made.
enum class CreateError {
    NoNewFiles,   // the directory takes no new files (permission, read-only)
    NoDirectory,  // no such directory
    Other,        // no space, no inodes, no descriptors, an I/O error
};
CreateError ClassifyCreateError(int error);
// Closes and removes it; nothing when it was handed on.
void DiscardTemporary(Temporary &temp);

// Gives the temporary file what the target has that a new file would not
// get: owner and group, extended attributes, ACLs, the Windows DACL.
// False where that cannot be done: the target must be written in place.
bool AdoptTarget(Temporary &temp, const SaveTarget &target);
// The mode the new file ends with (the target's, or 0666 less the umask
// for a new file), set before the flush so that it is durable with it.
bool SetFinalMode(Temporary &temp, const SaveTarget &target);
// Gives a journal of the target (a temporary file) the access rules of
// the target: readable by those who may read the target and nobody else
// (its group, mode and access list, the target's owner admitted where the
// journal has another), or private where that cannot be said.
void SetJournalAccess(Temporary &temp, const SaveTarget &target);
// Puts the (closed) temporary file in the target's place in one step
// (retried for a while where the system refuses for a moment), the
// directory flushed. False: the target is as it was, the temporary file
// still there.
bool ReplaceTarget(Temporary &temp, const SaveTarget &target);

// Writes all bytes from the current position, a short or interrupted
// write continued. False on an error; `*written` counts what got through.
bool WriteAll(NativeFile file, const char *data, std::size_t size, std::size_t *written);
bool FlushFile(NativeFile file);
// Closes, and says whether the close (and so the data) went well.
bool CloseChecked(NativeFile file);

// In place. Opens the target for writing (reading too where allowed),
// creating it where missing if `create`; never cuts it.
bool OpenForWriting(const char *path, bool create, NativeFile *file);
std::uint64_t FileSize(NativeFile file);
// Makes room for `size` bytes so that the writes cannot run out of
// space; true where the system cannot reserve (the writes then find out).
bool Reserve(NativeFile file, std::uint64_t size);
bool SetFileSize(NativeFile file, std::uint64_t size);

// A FIFO or device: the bytes are handed to whoever reads it. A FIFO that
// nobody reads fails at once instead of blocking or losing them.
SaveResult WriteSpecialFile(const char *path, const char *data, std::size_t size);

// The temporary files of saves in `directory` whose process is gone:
// each is removed only after it was locked, so a live save (in another
// PID namespace, container or machine) never loses its file.
void RemoveStaleTemporaries(const std::string &directory);

// Milliseconds of a steady clock, and a pause.
std::uint64_t NowMilliseconds();
void SleepMicroseconds(unsigned us);

}  // namespace tovra

#endif
