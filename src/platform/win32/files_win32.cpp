// The file primitives of the core on Windows: opening and reading (with
// read, write and delete sharing, so that a reader never keeps a save from
// replacing the file), a file's identity, one-byte locks (LockFileEx),
// paths and time. Paths are UTF-8 (wide_path.h). Nothing here allocates
// memory.
#include <windows.h>

#include <cstring>
#include <string>

#include "core/platform.h"
#include "platform/win32/wide_path.h"

namespace tovra {

// The thread's last Win32 error code as an int. CloseFile and UnlockByte put it back after their
// own calls, so it still names the call that failed.
int LastSystemError() { return static_cast<int>(GetLastError()); }

// Returns false only when CreateFileW fails, and the caller then reports LastSystemError. After
// that the caller owns the handle. The result is true even when the identity or size cannot be
// had, because those failures only turn the file into a stream.
bool OpenToRead(const char *path, NativeFile *file, OpenedFacts *facts) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    *file = reinterpret_cast<NativeFile>(h);
    // The folder is looked up through FinalDirectory, which tells links
    // apart itself. A file whose identity cannot be had is read as a
    // stream: without locks or journal.
    facts->throughLink = true;
    LARGE_INTEGER size;
    // A failed IdentifyFile leaves regular false, so the file is read as a stream and its index
    // and birth are not used.
    if (!IdentifyFile(*file, &facts->identity)) facts->identity.regular = false;
    // The size is asked only of regular files. A pipe has GetFileType not FILE_TYPE_DISK, so
    // IdentifyFile returns true with regular false and its size is 0. A failed GetFileSizeEx also
    // gives 0.
    facts->size = facts->identity.regular && GetFileSizeEx(reinterpret_cast<HANDLE>(*file), &size)
                      ? static_cast<std::uint64_t>(size.QuadPart)
                      : 0;
    return true;
}

// No interrupt check is kept on this platform: the argument is ignored and the previous check
// reported is always nullptr.
InterruptCheck SetInterruptCheck(InterruptCheck) { return nullptr; }

// Returns the count of bytes read, 0 at the end of the data, or -1 when ReadFile fails for any
// reason other than a closed pipe.
long ReadBytes(NativeFile file, unsigned char *buffer, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &got, NULL)) {
        // The writing end of a pipe closed: the end of the data, not an error.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<long>(got);
}

// Sets an absolute position from the start of the file, where the next ReadBytes begins. Returns
// false if SetFilePointerEx fails.
bool SeekTo(NativeFile file, std::uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(reinterpret_cast<HANDLE>(file), at, NULL, FILE_BEGIN) != 0;
}

// The last error is saved and put back, so closing a handle on a failure path does not hide the
// error the caller is about to report.
void CloseFile(NativeFile file) {
    DWORD error = GetLastError();
    CloseHandle(reinterpret_cast<HANDLE>(file));
    SetLastError(error);
}

namespace {

// The file's number on its volume. NtQueryInformationFile(FileInternal-
// Information) asks for nothing else; GetFileInformationByHandle also
// looks up the volume, which some systems make slow, and is the fallback.
bool FileIndex(HANDLE h, std::uint64_t *index) {
    // Laid out as IO_STATUS_BLOCK: a pointer-sized status followed by a count of bytes returned.
    struct IoStatus {
        void *status;
        ULONG_PTR information;
    };
    using Query = LONG(WINAPI *)(HANDLE, IoStatus *, void *, ULONG, int);
    // Looked up once per process, on the first call; the cast through void (*)() converts FARPROC
    // to the call's own signature. If the lookup gives null, every call takes the fallback below.
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
    if (query != nullptr) {
        IoStatus io;
        LARGE_INTEGER number;
        // A non-negative NTSTATUS is success; the information for this class is a single 64-bit
        // number, which fills `number`.
        if (query(h, &io, &number, sizeof number, 6 /* FileInternalInformation */) >= 0) {
            *index = static_cast<std::uint64_t>(number.QuadPart);
            return true;
        }
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    *index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

bool IdentifyFile(NativeFile file, FileIdentity *identity) {
    HANDLE h = reinterpret_cast<HANDLE>(file);
    // Every field is cleared first, so an early return, whether true or false, never leaves stale
    // values from an earlier file.
    identity->volume = identity->index = identity->birth = 0;
    identity->regular = false;
    // A pipe, console or other non-disk handle succeeds with all zeros and regular false.
    if (GetFileType(h) != FILE_TYPE_DISK) return true;
    // The volume stays 0: a journal lies in its file's directory, so on
    // its volume.
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) || !FileIndex(h, &identity->index))
        return false;
    // The creation time is kept in the raw 100-nanosecond units of FILE_BASIC_INFO.
    identity->birth = static_cast<std::uint64_t>(basic.CreationTime.QuadPart);
    // Only directories are excluded here. DescribeFile also excludes reparse points and devices.
    identity->regular = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}

// --- Locks ---------------------------------------------------------------
// Windows locks are mandatory, so the lock bytes lie at 1 GiB, where no
// read or write of a data file's bytes ever comes.

namespace {

// The OVERLAPPED is zeroed, so it has no event, and the offset is split into halves: 4 GiB
// (0x100000000) gives Offset 0 and OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at;
    std::memset(&at, 0, sizeof at);
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

}  // namespace

const LockTraits kLockTraits = {false, false};

ByteLock TryLockByte(NativeFile file, std::uint64_t offset, bool exclusive) {
    return TryLockBytes(file, offset, 1, exclusive);
}

ByteLock TryLockBytes(NativeFile file, std::uint64_t offset, std::uint64_t count, bool exclusive) {
    OVERLAPPED at = At(offset);
    // LOCKFILE_FAIL_IMMEDIATELY means the call never waits: a byte someone else holds comes back
    // as Busy. Without LOCKFILE_EXCLUSIVE_LOCK the lock is shared.
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(reinterpret_cast<HANDLE>(file), flags, 0, static_cast<DWORD>(count), static_cast<DWORD>(count >> 32),
                   &at))
        return ByteLock::Taken;
    DWORD e = GetLastError();
    // These three errors mean the range is held. The next two mean the file system offers no byte
    // locks. Any other error is Failed.
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING || e == ERROR_SHARING_VIOLATION) return ByteLock::Busy;
    if (e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION) return ByteLock::NotSupported;
    return ByteLock::Failed;
}

// Releases exactly one byte at `offset`, which matches a lock taken by TryLockByte. UnlockFileEx
// needs the range it releases to be one that was locked, so a longer range from TryLockBytes is
// not released here. Its result is ignored, and the last error is kept.
void UnlockByte(NativeFile file, std::uint64_t offset) {
    DWORD error = GetLastError();
    OVERLAPPED at = At(offset);
    UnlockFileEx(reinterpret_cast<HANDLE>(file), 0, 1, 0, &at);
    SetLastError(error);
}

// --- Paths ---------------------------------------------------------------

namespace {

// The directory part of `path` ("." for a bare name, "C:." for "C:name").
bool DirectoryPart(const char *path, char *dir, std::size_t capacity) {
    // The last '\', '/' or ':' marks the end of the directory. "a\b\c.txt" gives "a\b", "\c.txt"
    // gives "\", "name" gives "." and "C:name" gives "C:.".
    const char *sep = nullptr;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') sep = p;
    std::size_t n;
    const char *tail = "";
    if (sep == nullptr) {
        path = ".";
        n = 1;
    } else if (*sep == ':') {
        n = static_cast<std::size_t>(sep - path) + 1;
        tail = ".";
    } else {
        n = sep == path ? 1 : static_cast<std::size_t>(sep - path);
    }
    std::size_t t = std::strlen(tail);
    // The capacity counts the terminator: "C:." from "C:name" has n 2 and t 1, so it needs 4
    // bytes.
    if (n + t + 1 > capacity) return false;
    std::memcpy(dir, path, n);
    std::memcpy(dir + n, tail, t + 1);
    return true;
}

}  // namespace

// Only a path that is itself a reparse point is opened and resolved; the directory returned is
// then that of the file it names. Otherwise, or if opening or resolving fails, the directory comes
// from the text of the path alone.
bool FinalDirectory(const char *path, char *dir, std::size_t capacity) {
    WidePath wide(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Access 0 with FILE_FLAG_BACKUP_SEMANTICS opens the target even when it is a directory,
        // and reads none of its data.
        HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            char real[kCorePathCapacity];
            bool ok = FinalPathOf(h, real, sizeof real);
            CloseHandle(h);
            if (ok) return DirectoryPart(real, dir, capacity);
        }
    }
    return DirectoryPart(path, dir, capacity);
}

bool DirectoryOfPath(const char *path, char *dir, std::size_t capacity) {
    return DirectoryPart(path, dir, capacity);
}

// A backslash is added only when `dir` does not already end in '\', '/' or ':'. "dir" and "x" give
// "dir\x" and "C:" and "x" give "C:x". An empty `dir` gives just the name. The capacity counts the
// terminator.
bool JoinPath(const char *dir, const char *name, char *out, std::size_t capacity) {
    std::size_t d = std::strlen(dir), n = std::strlen(name);
    char last = d == 0 ? '\\' : dir[d - 1];
    bool sep = last == '\\' || last == '/' || last == ':';
    if (d + (sep ? 0 : 1) + n + 1 > capacity) return false;
    std::memcpy(out, dir, d);
    if (!sep) out[d++] = '\\';
    std::memcpy(out + d, name, n + 1);
    return true;
}

const bool kBackslashSeparates = true;

// Follows the same joining rule as the buffer form, without a capacity limit.
std::string JoinPath(const std::string &dir, const std::string &name) {
    char last = dir.empty() ? '\\' : dir.back();
    return last == '\\' || last == '/' || last == ':' ? dir + name : dir + "\\" + name;
}

// `facts` is reset first, so a non-disk handle returns true with default facts, regular false. The
// volume is the volume's serial number, and links is the number of hard links.
bool DescribeFile(NativeFile file, FileFacts *facts) {
    HANDLE h = reinterpret_cast<HANDLE>(file);
    BY_HANDLE_FILE_INFORMATION info;
    *facts = FileFacts();
    if (GetFileType(h) != FILE_TYPE_DISK) return true;  // a pipe or device: not regular
    if (!GetFileInformationByHandle(h, &info)) return false;
    facts->identity.volume = info.dwVolumeSerialNumber;
    facts->identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts->identity.regular =
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
    facts->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts->links = info.nNumberOfLinks;
    return true;
}

// Returns Missing only when the file or one of its folders is not found. Any other open error,
// such as access denied, or a failed DescribeFile gives Failed.
Lookup LookAt(const char *path, FileFacts *facts) {
    // Attributes only, the link itself: opens whatever the name holds
    // without reading it or following it.
    HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Lookup::Missing : Lookup::Failed;
    }
    bool ok = DescribeFile(reinterpret_cast<NativeFile>(h), facts);
    CloseFile(reinterpret_cast<NativeFile>(h));
    return ok ? Lookup::Found : Lookup::Failed;
}

// With FILE_FLAG_OPEN_REPARSE_POINT a link opens as itself. DescribeFile then finds the reparse
// attribute, so the handle is closed and NotAFile is returned instead of the linked file. On
// Opened the caller owns the handle.
OpenResult OpenNoFollow(const char *path, bool write, NativeFile *file) {
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? OpenResult::Missing : OpenResult::Refused;
    }
    FileFacts facts;
    if (!DescribeFile(reinterpret_cast<NativeFile>(h), &facts) || !facts.identity.regular) {
        CloseFile(reinterpret_cast<NativeFile>(h));
        return OpenResult::NotAFile;
    }
    *file = reinterpret_cast<NativeFile>(h);
    return OpenResult::Opened;
}


// A name that is already gone counts as removed, so removing twice succeeds. A missing folder in
// the path is still a failure.
bool RemoveFile(const char *path) {
    return DeleteFileW(WidePath(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Only a standard output that is a file on disk has a path. A console, a pipe or no handle at all
// gives false.
bool StandardOutputPath(std::string *out) {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h == NULL || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) return false;
    char real[kCorePathCapacity];
    if (!FinalPathOf(h, real, sizeof real)) return false;
    out->assign(real);
    return true;
}

// Links are followed, and `out` is changed only on success.
bool CanonicalPath(const char *path, std::string *out) {
    HANDLE h = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    char real[kCorePathCapacity];
    bool ok = FinalPathOf(h, real, sizeof real);
    CloseHandle(h);
    if (ok) out->assign(real);
    return ok;
}

bool RenameOver(const char *from, const char *to) {
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk, and
    // the destination is replaced if it exists.
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// --- Time ----------------------------------------------------------------

std::uint64_t NowMilliseconds() { return GetTickCount64(); }

// The wait is rounded down to whole milliseconds with a minimum of one: 1500 gives 1 ms, 999 and 0
// give 1 ms, and 2500 gives 2 ms.
void SleepMicroseconds(unsigned us) { Sleep(us < 1000 ? 1 : us / 1000); }

}  // namespace tovra
