// Reading a file on POSIX systems: open(2) and read(2), nothing buffered
// beyond the line reader's own block.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "datafile/platform.h"

namespace tovra {

struct ReadingFile {
    int fd;
};

ReadingFile *OpenForReading(const char *path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    ReadingFile *file = new (std::nothrow) ReadingFile{fd};
    if (file == nullptr) ::close(fd);
    return file;
}

long ReadBytes(ReadingFile *file, unsigned char *buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(file->fd, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

void CloseReading(ReadingFile *file) {
    ::close(file->fd);
    delete file;
}

}  // namespace tovra
