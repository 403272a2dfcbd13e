// The message to the user where there is no message box: the text on
// standard error after "TOVRA:", then, only when the process has a
// controlling terminal, a wait there until the user presses Enter.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "interface/show_message.h"

namespace tovra {

namespace {

void WriteAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report to
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The texts are written in the DOS code page (cp850), whose only letter
// beyond ASCII in them is "\x81" (u with diaeresis). A terminal here reads
// UTF-8: that byte becomes "\xC3\xBC" wherever it is not part of a UTF-8
// sequence (a path in the text may be UTF-8 and stays as it is).
void WriteText(int fd, const char *text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *run = p;
    while (*p != 0) {
        std::size_t n = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
        bool sequence = n > 0;
        for (std::size_t k = 1; sequence && k < n; ++k) sequence = (p[k] & 0xC0) == 0x80;
        if (sequence) {
            p += n;
            continue;
        }
        if (*p == 0x81) {
            WriteAll(fd, reinterpret_cast<const char *>(run), static_cast<std::size_t>(p - run));
            WriteAll(fd, "\xC3\xBC", 2);
            run = p + 1;
        }
        ++p;
    }
    WriteAll(fd, reinterpret_cast<const char *>(run), static_cast<std::size_t>(p - run));
}

}  // namespace

void ShowMessage(const char *text) {
    WriteAll(STDERR_FILENO, "TOVRA:", 6);
    WriteText(STDERR_FILENO, text);
    WriteAll(STDERR_FILENO, "\n", 1);

    int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return;  // no terminal: nobody to wait for
    char c = 0;
    for (;;) {
        ssize_t n = ::read(tty, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
    }
    ::close(tty);
}

}  // namespace tovra
