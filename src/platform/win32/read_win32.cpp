// Reading a file on Windows: CreateFileA with read, write and delete
// sharing, so that a reader never keeps another program (or a concurrent
// save) from replacing the file, and ReadFile.
#include <windows.h>

#include "datafile/platform.h"

namespace tovra {

bool OpenForReading(const char *path, NativeFile *file) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    *file = reinterpret_cast<NativeFile>(h);
    return true;
}

long ReadBytes(NativeFile file, unsigned char *buffer, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &got, NULL)) {
        // The writing end of a pipe closed: the end of the data, not an error.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<long>(got);
}

void CloseReading(NativeFile file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

}  // namespace tovra
