// Reading a file on Windows: CreateFileA with read, write and delete
// sharing, so that a reader never keeps another program (or a concurrent
// save) from replacing the file, and ReadFile.
#include <windows.h>

#include <new>

#include "datafile/platform.h"

namespace tovra {

struct ReadingFile {
    HANDLE handle;
};

ReadingFile *OpenForReading(const char *path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    ReadingFile *file = new (std::nothrow) ReadingFile{h};
    if (file == nullptr) CloseHandle(h);
    return file;
}

long ReadBytes(ReadingFile *file, unsigned char *buffer, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(file->handle, buffer, static_cast<DWORD>(size), &got, NULL)) {
        // The writing end of a pipe closed: the end of the data, not an error.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<long>(got);
}

void CloseReading(ReadingFile *file) {
    CloseHandle(file->handle);
    delete file;
}

}  // namespace tovra
