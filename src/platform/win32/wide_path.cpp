// UTF-8 paths to and from the UTF-16 the system's wide functions take.
#include "platform/win32/wide_path.h"

#include <cwchar>

#include "core/platform.h"

namespace tovra {

WidePath::WidePath(const char *utf8) {
    text_[0] = L'\0';
    if (utf8 == nullptr) {
        error_ = ERROR_INVALID_PARAMETER;
        return;
    }
    // Length -1 converts the terminating zero too; this fails on bytes that are not UTF-8
    // (MB_ERR_INVALID_CHARS) or when more than kWidePathCapacity units are needed.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text_, static_cast<int>(kWidePathCapacity));
    if (n <= 0) {
        error_ = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE : ERROR_NO_UNICODE_TRANSLATION;
        // A failed conversion may have written part of the buffer, so the text is emptied again.
        text_[0] = L'\0';
        SetLastError(error_);
    }
}

namespace {

// UTF-16 up to its end as UTF-8 into `out`; false if it does not fit.
bool NarrowPath(const wchar_t *wide, char *out, std::size_t capacity) {
    if (capacity == 0) return false;
    const int length = lstrlenW(wide);
    out[0] = '\0';
    // An empty string returns here, as WideCharToMultiByte fails for a length of 0.
    if (length == 0) return true;
    // The explicit length writes no zero, so n excludes it and capacity - 1 keeps one byte for the
    // zero written after.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, out, static_cast<int>(capacity - 1), NULL, NULL);
    if (n <= 0) return false;
    out[n] = '\0';
    return true;
}

}  // namespace

std::string NarrowString(const wchar_t *wide, int length) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, NULL, 0, NULL, NULL);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, &out[0], n, NULL, NULL);
    // With length -1 the sizing call counted the zero as well.
    if (length == -1) out.pop_back();  // the terminating zero
    return out;
}

const char *CorePath(const char *hostPath, char *buffer, std::size_t capacity) {
    wchar_t wide[kWidePathCapacity];
    // The host path goes from the ANSI code page through UTF-16 to UTF-8.
    int n = MultiByteToWideChar(CP_ACP, 0, hostPath, -1, wide, static_cast<int>(kWidePathCapacity));
    return n > 0 && NarrowPath(wide, buffer, capacity) ? buffer : nullptr;
}

bool FinalPathOf(HANDLE h, char *out, std::size_t capacity) {
    wchar_t real[kWidePathCapacity];
    DWORD n = GetFinalPathNameByHandleW(h, real, kWidePathCapacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On too small a buffer the call returns the size needed, zero included, so n >=
    // kWidePathCapacity means it did not fit.
    if (n == 0 || n >= kWidePathCapacity) return false;
    const wchar_t *p = real;
    if (std::wcsncmp(p, L"\\\\?\\UNC\\", 8) == 0) {
        // Index 6 holds the "C" of "\\?\UNC\"; a backslash there makes "\\?\UNC\server" read
        // "\\server" from real + 6.
        real[6] = L'\\';
        p = real + 6;
    } else if (std::wcsncmp(p, L"\\\\?\\", 4) == 0) {
        p = real + 4;
    }
    return NarrowPath(p, out, capacity);
}

}  // namespace tovra
