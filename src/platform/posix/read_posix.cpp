// Reading a file on POSIX systems: open(2) and read(2), nothing buffered
// beyond the line reader's own block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "datafile/platform.h"

namespace tovra {

bool OpenForReading(const char *path, NativeFile *file) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // A directory opens, but holds no data file: refused as on Windows.
    struct stat st;
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return false;
    }
    *file = fd;
    return true;
}

long ReadBytes(NativeFile file, unsigned char *buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(static_cast<int>(file), buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

void CloseReading(NativeFile file) { ::close(static_cast<int>(file)); }

}  // namespace tovra
