// UTF-8 paths to and from the UTF-16 the system's wide functions take.
#include "platform/win32/wide_path.h"

#include "core/platform.h"

namespace tovra {

WidePath::WidePath(const char *utf8) {
    text_[0] = L'\0';
    if (utf8 == nullptr) {
        error_ = ERROR_INVALID_PARAMETER;
        return;
    }
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text_, static_cast<int>(kWidePathCapacity));
    if (n <= 0) {
        error_ = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE : ERROR_NO_UNICODE_TRANSLATION;
        text_[0] = L'\0';
        SetLastError(error_);
    }
}

bool NarrowPath(const wchar_t *wide, int length, char *out, std::size_t capacity) {
    if (capacity == 0) return false;
    if (length < 0) length = lstrlenW(wide);
    out[0] = '\0';
    if (length == 0) return true;
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, out, static_cast<int>(capacity - 1), NULL, NULL);
    if (n <= 0) return false;
    out[n] = '\0';
    return true;
}

std::string NarrowString(const wchar_t *wide, int length) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, NULL, 0, NULL, NULL);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, &out[0], n, NULL, NULL);
    if (length == -1) out.pop_back();  // the terminating zero
    return out;
}

const char *CorePath(const char *hostPath, char *buffer, std::size_t capacity) {
    wchar_t wide[kWidePathCapacity];
    int n = MultiByteToWideChar(CP_ACP, 0, hostPath, -1, wide, static_cast<int>(kWidePathCapacity));
    return n > 0 && NarrowPath(wide, -1, buffer, capacity) ? buffer : nullptr;
}

}  // namespace tovra
