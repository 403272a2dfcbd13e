// The save primitives on Windows: which file a save replaces (a symlinked
// target resolved, so the link stays and the file it names is replaced),
// temporary files held without sharing for as long as they are open (the
// clean-up of other processes cannot delete them), the target's DACL and
// attributes for the new file, the replace with MoveFileExW (retried for
// a fifth of a second while a reader or a virus scanner holds the target),
// in-place writes, devices and pipes, and the clean-up of what killed
// saves left. The algorithm is core/save.cpp.
//
// Temporary files are named "~tovra-" and 28 hex digits from the system's
// random source, ".tmp": of fixed length whatever the target's name, and
// such that nobody can make a save's names ahead of it.
#include <windows.h>

#include <aclapi.h>
#include <ntsecapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "core/platform.h"
#include "platform/win32/wide_path.h"

namespace tovra {

namespace {

// A temporary file this much older than now is a killed save's, if it can
// be deleted at all (a live save holds it open without delete sharing).
constexpr std::uint64_t kStaleAfter100ns = 10ull * 10000000ull;
constexpr std::size_t kTemporaryNameLength = 39;
// How long a refused replace is retried before the target is written in
// place (under its lock and through its journal, so as safe for readers
// of the library): a reader of another program or a virus scanner lets go
// within that time as a rule.
constexpr DWORD kReplaceRetryMs = 200;

std::string DirectoryOf(const std::string &path) {
    std::string::size_type sep = path.find_last_of("\\/:");
    if (sep == std::string::npos) return ".";
    if (path[sep] == ':') return path.substr(0, sep + 1) + ".";
    if (sep == 0) return path.substr(0, 1);
    return path.substr(0, sep);
}

// "~tovra-" and 28 hex digits from the system's random source, ".tmp".
bool TemporaryName(std::string *name) {
    unsigned char random[14];
    if (!RtlGenRandom(random, sizeof random)) return false;
    static const char kHex[] = "0123456789abcdef";
    *name = "~tovra-";
    for (unsigned char b : random) {
        *name += kHex[b >> 4];
        *name += kHex[b & 15];
    }
    *name += ".tmp";
    return true;
}

// The path of the file a symlinked target names, as an ordinary path.
bool FinalPath(HANDLE h, std::string &path) {
    char buffer[kCorePathCapacity];
    if (!FinalPathOf(h, buffer, sizeof buffer) || buffer[0] == '\0') return false;
    path = buffer;
    return true;
}

// Gives the open file `to` the DACL of the file `from`.
bool CopyAccess(const std::string &from, HANDLE to) {
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR sd = NULL;
    if (GetNamedSecurityInfoW(WidePath(from.c_str()).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL,
                              &dacl, NULL, &sd) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool isProtected = GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
    DWORD what = DACL_SECURITY_INFORMATION |
                 (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    bool ok = SetSecurityInfo(to, SE_FILE_OBJECT, what, NULL, NULL, dacl, NULL) == ERROR_SUCCESS;
    LocalFree(sd);
    return ok;
}

HANDLE H(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

SaveResult Result(SaveStatus status, DWORD error) { return SaveResult{status, static_cast<int>(error)}; }

}  // namespace

SaveResult ResolveTarget(const char *path, SaveTarget &target) {
    target.path = path;
    target.directory = DirectoryOf(target.path);
    WidePath wide(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // No such file, or another error: the open tells what can be done.
        target.exists = false;
        return Result(SaveStatus::Done, 0);
    }
    target.exists = true;
    target.attributes = attributes;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return Result(SaveStatus::Done, 0);
    // A target that may not be written (read-only, or held open without
    // write sharing) stays as it is, as with an ordinary open. The
    // attribute is checked first: not every file system enforces it on the
    // open.
    if (attributes & FILE_ATTRIBUTE_READONLY) return Result(SaveStatus::CannotOpen, ERROR_ACCESS_DENIED);
    HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (probe == INVALID_HANDLE_VALUE) return Result(SaveStatus::CannotOpen, GetLastError());
    bool ok = IdentifyFile(reinterpret_cast<NativeFile>(probe), &target.identity);
    target.regular = ok && target.identity.regular;
    FILE_STANDARD_INFO info;
    target.linked = target.regular && GetFileInformationByHandleEx(probe, FileStandardInfo, &info, sizeof info) &&
                    info.NumberOfLinks > 1;
    if (target.regular && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::string final;
        if (FinalPath(probe, final)) {
            target.path = final;
            target.directory = DirectoryOf(final);
        }
    }
    CloseHandle(probe);
    return Result(SaveStatus::Done, 0);
}

int CreateTemporary(const std::string &directory, Temporary &temp) {
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        std::string name;
        if (!TemporaryName(&name)) return static_cast<int>(GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE);
        name = JoinPath(directory, name);
        // No sharing: nobody else opens or deletes it while it is open.
        HANDLE h = CreateFileW(WidePath(name.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, 0, NULL,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            temp.file = reinterpret_cast<NativeFile>(h);
            temp.path = name;
            return 0;
        }
        error = GetLastError();
    }
    return static_cast<int>(error);
}

CreateError ClassifyCreateError(int error) {
    switch (static_cast<DWORD>(error)) {
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return CreateError::NoNewFiles;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY: return CreateError::NoDirectory;
        default: return CreateError::Other;
    }
}

void DiscardTemporary(Temporary &temp) {
    DWORD error = GetLastError();
    if (temp.file != kNoFile) CloseHandle(H(temp.file));
    if (!temp.path.empty()) DeleteFileW(WidePath(temp.path.c_str()).c_str());
    temp.file = kNoFile;
    temp.path.clear();
    SetLastError(error);
}

bool AdoptTarget(Temporary &temp, const SaveTarget &target) {
    // The target's access rules (its DACL, protected or inheriting as the
    // target's) rather than those inherited from the directory.
    return CopyAccess(target.path, H(temp.file));
}

bool SetFinalMode(Temporary &, const SaveTarget &) { return true; }

void SetJournalAccess(Temporary &temp, const SaveTarget &target) {
    if (target.exists) CopyAccess(target.path, H(temp.file));
}

bool ReplaceTarget(Temporary &temp, const SaveTarget &target) {
    if (target.exists) {
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (target.attributes & kept) SetFileAttributesW(WidePath(temp.path.c_str()).c_str(), target.attributes & kept);
    }
    // A reader that opened the target without delete sharing, or a scanner
    // looking at the new file, refuses the replace for a moment.
    DWORD waited = 0;
    for (DWORD pause = 1;; pause = pause < 64 ? pause * 2 : 100) {
        if (RenameOver(temp.path.c_str(), target.path.c_str())) {
            temp.path.clear();  // it is the target now
            return true;
        }
        DWORD e = GetLastError();
        if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || waited >= kReplaceRetryMs) return false;
        Sleep(pause);
        waited += pause;
    }
}

bool WriteAll(NativeFile file, const char *data, std::size_t size, std::size_t *written) {
    std::size_t done = 0;
    while (done < size) {
        std::size_t left = size - done;
        DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!WriteFile(H(file), data + done, chunk, &n, NULL)) break;
        if (n == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            break;
        }
        done += n;
    }
    *written = done;
    return done == size;
}

bool FlushFile(NativeFile file) { return FlushFileBuffers(H(file)) != 0; }

bool CloseChecked(NativeFile file) { return CloseHandle(H(file)) != 0; }

bool OpenForWriting(const char *path, bool create, NativeFile *file) {
    const DWORD how = create ? OPEN_ALWAYS : OPEN_EXISTING;
    WidePath wide(path);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, how,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, how,
                        FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    *file = reinterpret_cast<NativeFile>(h);
    return true;
}

std::uint64_t FileSize(NativeFile file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(H(file), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

bool SetFileSize(NativeFile file, std::uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(H(file), at, NULL, FILE_BEGIN) && SetEndOfFile(H(file));
}

bool Reserve(NativeFile file, std::uint64_t size) {
    // Setting the end of the file allocates its blocks: a full disk shows.
    return size <= FileSize(file) || SetFileSize(file, size);
}

SaveResult WriteSpecialFile(const char *path, const char *data, std::size_t size) {
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return Result(SaveStatus::CannotOpen, GetLastError());
    std::size_t written = 0;
    bool ok = WriteAll(reinterpret_cast<NativeFile>(h), data, size, &written);
    DWORD error = ok ? 0 : GetLastError();
    if (!CloseHandle(h) && ok) {
        ok = false;
        error = GetLastError();
    }
    return Result(ok ? SaveStatus::Done : SaveStatus::Failed, error);
}

void RemoveStaleTemporaries(const std::string &directory) {
    DWORD error = GetLastError();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WidePath(JoinPath(directory, "~tovra-*.tmp").c_str()).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        SetLastError(error);
        return;
    }
    FILETIME nowTime;
    GetSystemTimeAsFileTime(&nowTime);
    const std::uint64_t now = (static_cast<std::uint64_t>(nowTime.dwHighDateTime) << 32) | nowTime.dwLowDateTime;
    do {
        if (std::wcslen(found.cFileName) != kTemporaryNameLength ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const std::uint64_t written = (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                                      found.ftLastWriteTime.dwLowDateTime;
        // A live save holds its file open without delete sharing: the
        // delete fails for it.
        if (now > written && now - written >= kStaleAfter100ns)
            DeleteFileW(WidePath(JoinPath(directory, NarrowString(found.cFileName)).c_str()).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
    SetLastError(error);
}

}  // namespace tovra
