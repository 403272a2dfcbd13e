// Names and folders on Windows, for the front ends: what a name is, a
// folder's entries, a C stream, the command line, the system's error
// text; every name asked in UTF-16 and given back as UTF-8.
#include <windows.h>

#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/platform.h"
#include "platform/win32/wide_path.h"

namespace tovra {

namespace {

// The directory bit is tested before the device bit. Every other entry, reparse points included,
// counts as a File.
FileKind KindOfAttributes(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder
           : (attributes & FILE_ATTRIBUTE_DEVICE)  ? FileKind::Other
                                                   : FileKind::File;
}

}  // namespace

// `*error` stays 0 unless the kind is Other because nothing could be learnt about the name. A link
// is described by what it names.
FileKind KindOf(const char *path, int *error) {
    if (error != nullptr) *error = 0;
    // Opened, so that a link is taken as what it names.
    HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return FileKind::Missing;
        // Held open without sharing (a page file), say: its attributes
        // still tell what it is.
        DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) return KindOfAttributes(attributes);
        if (error != nullptr) *error = static_cast<int>(e);
        return FileKind::Other;
    }
    // A console, pipe or other non-disk handle stays Other, and so does a file whose information
    // cannot be read.
    FileKind kind = FileKind::Other;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info))
        kind = KindOfAttributes(info.dwFileAttributes);
    CloseHandle(h);
    return kind;
}

// Follows links. Birth is left 0, the volume is the volume's serial number, and only directories
// are not regular.
bool IdentifyPath(const char *path, FileIdentity *identity) {
    HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity->birth = 0;
    identity->regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}

// Entries are appended without clearing the vector first. An empty path lists "." and "C:" gives
// the pattern "C:*". On a failure partway through, the entries already appended stay and false is
// returned.
bool ListFolder(const char *path, std::vector<FolderEntry> *entries, int *error) {
    *error = 0;
    std::string pattern = path;
    if (pattern.empty()) pattern = ".";
    char last = pattern.back();
    pattern += last == '\\' || last == '/' || last == ':' ? "*" : "\\*";
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(WidePath(pattern.c_str()).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND) return true;  // an empty folder (a drive's root)
        *error = static_cast<int>(e);
        return false;
    }
    do {
        std::string name = NarrowString(found.cFileName);
        if (name.empty() || name == "." || name == "..") continue;
        entries->push_back(FolderEntry{name, KindOfAttributes(found.dwFileAttributes), 0});
    } while (FindNextFileW(h, &found));
    // The last error is read before FindClose, so it is the one that ended FindNextFileW. Only
    // ERROR_NO_MORE_FILES means the listing is complete.
    DWORD e = GetLastError();
    FindClose(h);
    if (e != ERROR_NO_MORE_FILES) {
        *error = static_cast<int>(e);
        return false;
    }
    return true;
}

// A path that cannot be converted sets errno: ENAMETOOLONG when it is too long and EINVAL
// otherwise, so callers can report it like any C stream failure.
std::FILE *OpenStream(const char *path) {
    WidePath wide(path);
    if (!wide.ok()) {
        errno = wide.error() == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : EINVAL;
        return nullptr;
    }
    return _wfopen(wide.c_str(), L"rb");
}

// The arguments come from the process's UTF-16 command line instead of argv. argv is used only if
// that split fails.
std::vector<std::string> CommandLineArguments(int argc, char **argv) {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == NULL) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(NarrowString(wide[i]));
    LocalFree(wide);
    return args;
}

// Trailing line breaks, spaces and dots are trimmed: "Access is denied.\r\n" gives "Access is
// denied". Text that is empty, or that cannot be found, gives "system error 5" for error 5.
std::string SystemErrorText(int error) {
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             static_cast<DWORD>(error), 0, text, sizeof text / sizeof text[0], NULL);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ' || text[n - 1] == L'.')) --n;
    if (n > 0) return NarrowString(text, static_cast<int>(n));
    return "system error " + std::to_string(error);
}

}  // namespace tovra
