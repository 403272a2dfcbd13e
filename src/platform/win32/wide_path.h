// Paths inside the library are UTF-8 on Windows too, as on POSIX: every
// name can be given, whatever the ANSI code page holds. The primitives
// call the system's wide (*W) functions with the path converted here, on
// the stack, without allocating. The DLL's ANSI exports convert their
// path once, at the boundary (HostPathToCore).
#ifndef TOVRA_PLATFORM_WIN32_WIDE_PATH_H
#define TOVRA_PLATFORM_WIN32_WIDE_PATH_H

#include <windows.h>

#include <cstddef>
#include <string>

namespace tovra {

// Longer paths than this (in UTF-16 units) fail to open, as a path longer
// than the system takes does.
constexpr std::size_t kWidePathCapacity = 4096;

// A UTF-8 path as UTF-16. A path that is not UTF-8, or too long, becomes
// the empty path, which no call opens; the reason stays in `error`.
class WidePath {
public:
    explicit WidePath(const char *utf8);
    WidePath(const WidePath &) = delete;
    WidePath &operator=(const WidePath &) = delete;
    const wchar_t *c_str() const { return text_; }
    bool ok() const { return error_ == 0; }
    DWORD error() const { return error_; }

private:
    wchar_t text_[kWidePathCapacity];
    DWORD error_ = 0;
};

// UTF-16 (of `length` units, or up to its end where -1) as a UTF-8
// string (an empty one where the text is not UTF-16).
std::string NarrowString(const wchar_t *wide, int length = -1);
// The path of the open file `h`, symlinks resolved, as UTF-8 into `out`
// (`capacity` bytes), without the "\\?\" prefix: "\\?\C:\dir" as
// "C:\dir", "\\?\UNC\server\share" as "\\server\share". Allocates nothing.
bool FinalPathOf(HANDLE h, char *out, std::size_t capacity);

}  // namespace tovra

#endif
