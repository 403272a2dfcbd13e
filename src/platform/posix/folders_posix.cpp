// Names and folders on POSIX, for the front ends: what a name is, a
// folder's entries, a C stream, the command line, the system's error text.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform.h"

namespace tovra {

namespace {

FileKind KindOfStat(const char *path, int *error) {
    struct stat st;
    *error = 0;
    if (::stat(path, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileKind::Missing;
        *error = errno;
        return FileKind::Other;
    }
    return S_ISDIR(st.st_mode) ? FileKind::Folder : S_ISREG(st.st_mode) ? FileKind::File : FileKind::Other;
}

}  // namespace

FileKind KindOf(const char *path, int *error) {
    int ignored;
    return KindOfStat(path, error != nullptr ? error : &ignored);
}

bool IdentifyPath(const char *path, FileIdentity *identity) {
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    identity->volume = static_cast<std::uint64_t>(st.st_dev);
    identity->index = static_cast<std::uint64_t>(st.st_ino);
    identity->birth = 0;
    identity->regular = S_ISREG(st.st_mode);
    return true;
}

bool ListFolder(const char *path, std::vector<FolderEntry> *entries, int *error) {
    DIR *d = ::opendir(path);
    if (d == nullptr) {
        *error = errno;
        return false;
    }
    std::string base = path;
    if (base.empty() || base.back() != '/') base += '/';
    for (;;) {
        errno = 0;  // readdir's end and its error tell apart only by errno
        dirent *e = ::readdir(d);
        if (e == nullptr) break;
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry entry{name, FileKind::Missing, 0};
        entry.kind = KindOfStat((base + name).c_str(), &entry.error);
        entries->push_back(std::move(entry));
    }
    *error = errno;
    ::closedir(d);
    return *error == 0;
}

std::FILE *OpenStream(const char *path) { return std::fopen(path, "rb"); }

std::vector<std::string> CommandLineArguments(int argc, char **argv) { return {argv, argv + argc}; }

std::string SystemErrorText(int error) { return std::strerror(error); }

}  // namespace tovra
