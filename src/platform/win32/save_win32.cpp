// Saving a file on Windows so that it holds either the complete new bytes
// or the old ones.
//
// The new bytes go to a temporary file in the target's directory, opened
// without sharing while it is written; it is flushed (FlushFileBuffers),
// closed and moved over the target with MoveFileExA(MOVEFILE_REPLACE_EXISTING
// | MOVEFILE_WRITE_THROUGH). A replace refused for a while (a reader or a
// virus scanner holding the target) is retried for about a second. Where
// a new file could not stand in for the old one (no new file may be made
// in the directory, hard links, no disk file, a replace that stays
// refused), the target is written in place instead, its final size
// reserved first so that a full disk is found before a byte of it is
// overwritten. A symlinked target is resolved, so the link stays and the
// file it names is replaced.
//
// Temporary files are named "~tovra-HOST-PID-COUNT.tmp", of fixed length
// whatever the target's name; a save removes those of this machine whose
// process no longer exists (a save that was killed).
#include <windows.h>

#include <aclapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "datafile/platform.h"

namespace tovra {

namespace {

unsigned long gTempCounter = 0;

std::string DirectoryOf(const std::string &path) {
    std::string::size_type sep = path.find_last_of("\\/:");
    if (sep == std::string::npos) return ".";
    if (path[sep] == ':') return path.substr(0, sep + 1) + ".";
    if (sep == 0) return path.substr(0, 1);
    return path.substr(0, sep);
}

// `dir` and `name` joined; no second separator after a root ("\\", "C:\\").
std::string Join(const std::string &dir, const std::string &name) {
    char last = dir.empty() ? '\\' : dir.back();
    return last == '\\' || last == '/' || last == ':' ? dir + name : dir + "\\" + name;
}

std::uint32_t HostHash() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) name[0] = '\0';
    std::uint32_t h = 2166136261u;
    for (const char *p = name; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return h;
}

std::string TemporaryName(std::uint32_t host, unsigned long pid, unsigned long counter) {
    char name[64];
    std::snprintf(name, sizeof name, "~tovra-%08lx-%010lu-%08lx.tmp", static_cast<unsigned long>(host), pid,
                  counter & 0xFFFFFFFFul);
    return name;
}

bool ParseTemporaryName(const char *name, std::uint32_t *host, unsigned long *pid) {
    unsigned long h = 0, p = 0, c = 0;
    int end = 0;
    if (std::strlen(name) != 39 || std::strncmp(name, "~tovra-", 7) != 0) return false;
    if (std::sscanf(name, "~tovra-%8lx-%10lu-%8lx.tmp%n", &h, &p, &c, &end) != 3 || end != 39) return false;
    *host = static_cast<std::uint32_t>(h);
    *pid = p;
    return true;
}

bool ProcessIsGone(unsigned long pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == NULL) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    bool exited = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return exited;
}

// Removes temporary files that a save on this machine left when its
// process was killed.
void RemoveStaleTemporaries(const std::string &dir, std::uint32_t host) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(Join(dir, "~tovra-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const unsigned long self = GetCurrentProcessId();
    do {
        std::uint32_t h;
        unsigned long pid;
        if (!ParseTemporaryName(found.cFileName, &h, &pid) || h != host || pid == self) continue;
        if (ProcessIsGone(pid)) DeleteFileA(Join(dir, found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Writes all bytes; false on an error, with the count written before it.
bool WriteAll(HANDLE h, const char *data, std::size_t size, std::size_t *written = nullptr) {
    std::size_t done = 0;
    while (done < size) {
        std::size_t left = size - done;
        DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!WriteFile(h, data + done, chunk, &n, NULL) || n == 0) break;
        done += n;
    }
    if (written) *written = done;
    return done == size;
}

bool SetSize(HANDLE h, LONGLONG size) {
    LARGE_INTEGER at;
    at.QuadPart = size;
    return SetFilePointerEx(h, at, NULL, FILE_BEGIN) && SetEndOfFile(h);
}

// The path of the file a symlinked target names.
bool FinalPath(HANDLE h, std::string &path) {
    char buffer[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= sizeof buffer) return false;
    path.assign(buffer, n);
    // "\\?\C:\dir\file" and "\\?\UNC\server\share\file" as ordinary paths.
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) {
        path = "\\\\" + path.substr(8);
    } else if (path.compare(0, 4, "\\\\?\\") == 0) {
        path = path.substr(4);
    }
    return true;
}

// Gives the open file `to` the DACL of the file `from`.
bool CopyAccess(const std::string &from, HANDLE to) {
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR sd = NULL;
    if (GetNamedSecurityInfoA(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &dacl, NULL,
                              &sd) != ERROR_SUCCESS)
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

// Writes `path` in place: without cutting it first, the final size
// reserved before the first byte is written, then cut to that size and
// flushed.
SaveResult SaveInPlace(const std::string &path, const char *data, std::size_t size) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return SaveResult::CannotOpen;
    bool ok = true;
    if (GetFileType(h) == FILE_TYPE_DISK) {
        LARGE_INTEGER old;
        if (!GetFileSizeEx(h, &old)) {
            CloseHandle(h);
            return SaveResult::Failed;
        }
        const LONGLONG want = static_cast<LONGLONG>(size);
        if (want > old.QuadPart && !SetSize(h, want)) {
            // A full disk: nothing of the old file was touched.
            SetSize(h, old.QuadPart);
            CloseHandle(h);
            return SaveResult::Failed;
        }
        LARGE_INTEGER start;
        start.QuadPart = 0;
        std::size_t written = 0;
        ok = SetFilePointerEx(h, start, NULL, FILE_BEGIN) && WriteAll(h, data, size, &written);
        // A write that failed before its first byte leaves the old file as
        // it was; one that failed later leaves the part of the new file.
        if (!ok) SetSize(h, written == 0 ? old.QuadPart : static_cast<LONGLONG>(written));
        ok = ok && SetSize(h, want) && FlushFileBuffers(h);
    } else {
        ok = WriteAll(h, data, size);
    }
    ok = CloseHandle(h) != 0 && ok;
    return ok ? SaveResult::Done : SaveResult::Failed;
}

SaveResult Save(const char *path, const char *data, std::size_t size) {
    std::string target = path;
    bool exists = false;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Another error than "no such file": the open tells what can be done.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return SaveInPlace(target, data, size);
    } else {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return SaveInPlace(target, data, size);
        // A target that may not be written (read-only, or held open without
        // write sharing) stays as it is, as with an ordinary open. The
        // attribute is checked first: not every file system enforces it on
        // the open.
        if (attributes & FILE_ATTRIBUTE_READONLY) return SaveResult::CannotOpen;
        HANDLE probe = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (probe == INVALID_HANDLE_VALUE) return SaveResult::CannotOpen;
        bool disk = GetFileType(probe) == FILE_TYPE_DISK;
        BY_HANDLE_FILE_INFORMATION info;
        bool linked = disk && GetFileInformationByHandle(probe, &info) && info.nNumberOfLinks > 1;
        bool resolved = !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) || FinalPath(probe, target);
        CloseHandle(probe);
        if (!disk || !resolved) return SaveInPlace(std::string(path), data, size);
        // A new file would break the other links.
        if (linked) return SaveInPlace(target, data, size);
        exists = true;
    }

    const std::string dir = DirectoryOf(target);
    const std::uint32_t host = HostHash();
    std::string temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        temp = Join(dir, TemporaryName(host, GetCurrentProcessId(), ++gTempCounter));
        h = CreateFileA(temp.c_str(), GENERIC_WRITE | WRITE_DAC, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (h == INVALID_HANDLE_VALUE) {
        switch (error) {
            case ERROR_ACCESS_DENIED:
            case ERROR_WRITE_PROTECT: return SaveInPlace(target, data, size);  // the directory takes no new files
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_PATHNAME:
            case ERROR_FILENAME_EXCED_RANGE:
            case ERROR_DIRECTORY: return SaveResult::CannotOpen;  // no such directory
            default: return SaveResult::Failed;  // a full disk, no handles: keep the old file
        }
    }
    RemoveStaleTemporaries(dir, host);

    // The new file gets the target's access rules (its DACL, protected or
    // inheriting as the target's) rather than those it inherited from the
    // directory; where they cannot be given, the target is written in place.
    if (exists && !CopyAccess(target, h)) {
        CloseHandle(h);
        DeleteFileA(temp.c_str());
        return SaveInPlace(target, data, size);
    }
    bool ok = WriteAll(h, data, size) && FlushFileBuffers(h);
    ok = CloseHandle(h) != 0 && ok;
    if (!ok) {
        DeleteFileA(temp.c_str());
        return SaveResult::Failed;
    }
    if (exists) {
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (attributes & kept) SetFileAttributesA(temp.c_str(), attributes & kept);
    }
    // A reader that opened the target without delete sharing, or a
    // scanner looking at the new file, refuses the replace for a moment.
    DWORD waited = 0;
    for (DWORD pause = 1;; pause = pause < 64 ? pause * 2 : 100) {
        if (MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return SaveResult::Done;
        DWORD e = GetLastError();
        if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || waited >= 1000) break;
        Sleep(pause);
        waited += pause;
    }
    DeleteFileA(temp.c_str());
    return SaveInPlace(exists ? target : std::string(path), data, size);
}

}  // namespace

SaveResult SaveBytes(const char *path, const char *data, std::size_t size) {
    try {
        return Save(path, data, size);
    } catch (const std::bad_alloc &) {
        return SaveResult::Failed;
    }
}

}  // namespace tovra
