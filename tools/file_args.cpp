#include "file_args.h"

#include "dataset/names.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace tovra_tool {

namespace {

#if defined(_WIN32)
constexpr bool kCaseBlind = true;
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr bool kCaseBlind = false;
bool IsSeparator(char c) { return c == '/'; }
#endif

std::string Join(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir == ".") return dir.empty() ? name : "." + std::string(1, kCaseBlind ? '\\' : '/') + name;
    return IsSeparator(dir.back()) ? dir + name : dir + (kCaseBlind ? "\\" : "/") + name;
}

struct Entry {
    std::string name;
    bool directory;
    bool file;
    int error;  // why it could not be looked at (a link in a loop), or 0
};

// The entries of `dir` (links followed), without "." and ".."; false with
// errno where it cannot be listed.
bool List(const std::string &dir, std::vector<Entry> &out) {
#if defined(_WIN32)
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(Join(dir, "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND) return true;
        errno = e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
        return false;
    }
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out.push_back({name, directory, !directory, 0});
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return true;
#else
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    for (;;) {
        errno = 0;  // readdir's end and its error tell apart only by errno
        dirent *e = ::readdir(d);
        if (e == nullptr) break;
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // A link is taken as what it points to; a broken one, or one in
        // a loop, is no file.
        bool known = ::stat(Join(dir, name).c_str(), &st) == 0;
        // FIFOs, sockets and devices in a folder are no data files.
        out.push_back({name, known && S_ISDIR(st.st_mode), known && S_ISREG(st.st_mode), known ? 0 : errno});
    }
    int error = errno;
    ::closedir(d);
    errno = error;
    return error == 0;
#endif
}

bool IsDirectory(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder's identity, so that a link back to a folder already listed is
// not followed again.
std::pair<unsigned long long, unsigned long long> FolderId(const std::string &path) {
#if defined(_WIN32)
    // The volume and the file index, which a junction or a link to the
    // folder shares with it.
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {0, 0};
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return {0, 0};
    return {info.dwVolumeSerialNumber,
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
#else
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {0, 0};
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
#endif
}

// `*deeper` (without -r): whether a subfolder holds files that match too.
void ListFolder(const std::string &dir, const FileArgRules &rules, std::set<std::pair<unsigned long long, unsigned long long>> &seen,
                std::vector<std::string> &files, std::vector<std::string> &problems, bool *deeper) {
    if (!seen.insert(FolderId(dir)).second) return;  // reached before, through a link
    std::vector<Entry> entries;
    if (!List(dir, entries)) {
        problems.push_back(dir + ": cannot list the folder: " + std::strerror(errno));
        return;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    for (const Entry &e : entries) {
        if (e.name[0] == '.') continue;
        if (!MatchName(rules.pattern, e.name)) continue;
        if (e.file) files.push_back(Join(dir, e.name));
        if (e.error != 0 && e.error != ENOENT) problems.push_back(Join(dir, e.name) + ": " + std::strerror(e.error));
    }
    if (!rules.recursive) {
        std::vector<Entry> inner;
        for (const Entry &e : entries) {
            if (*deeper || e.name[0] == '.' || !e.directory || !List(Join(dir, e.name), inner)) continue;
            for (const Entry &f : inner) *deeper = *deeper || (f.file && f.name[0] != '.' && MatchName(rules.pattern, f.name));
        }
        return;
    }
    for (const Entry &e : entries) {
        if (e.name[0] != '.' && e.directory) ListFolder(Join(dir, e.name), rules, seen, files, problems, deeper);
    }
}

}  // namespace

bool MatchName(const std::string &pattern, const std::string &name) {
    return tovra::MatchName(pattern, name, kCaseBlind);
}

std::vector<std::string> ExpandFileArgs(const std::vector<std::string> &args, const FileArgRules &rules,
                                        std::vector<std::string> &problems) {
    std::vector<std::string> files;
    for (const std::string &arg : args) {
        if (arg != "-" && IsDirectory(arg)) {
            std::set<std::pair<unsigned long long, unsigned long long>> seen;
            std::size_t before = files.size();
            std::size_t troubles = problems.size();
            bool deeper = false;
            ListFolder(arg, rules, seen, files, problems, &deeper);
            if (files.size() == before && problems.size() == troubles) {
                problems.push_back(arg + ": no file in the folder matches " + rules.pattern);
            }
            // Data files one level down are not taken: say how to.
            if (deeper) {
                std::fprintf(stderr, "tovra: note: %s: its subfolders hold files that match %s too (-r takes them)\n",
                             arg.c_str(), rules.pattern.c_str());
            }
            continue;
        }
#if defined(_WIN32)
        // cmd.exe and PowerShell hand * and ? on: expanded in the last part.
        std::size_t slash = arg.find_last_of("\\/:");
        std::string dir = slash == std::string::npos ? "" : arg.substr(0, slash + 1);
        std::string last = slash == std::string::npos ? arg : arg.substr(slash + 1);
        if (last.find_first_of("*?") != std::string::npos) {
            std::vector<Entry> entries;
            if (!List(dir.empty() ? "." : dir, entries)) {
                problems.push_back(arg + ": cannot list the folder: " + std::strerror(errno));
                continue;
            }
            std::vector<std::string> names;
            for (const Entry &e : entries) {
                if (e.file && e.name[0] != '.' && MatchName(last, e.name)) names.push_back(e.name);
            }
            if (names.empty()) problems.push_back(arg + ": no file matches");
            std::sort(names.begin(), names.end());
            for (const std::string &n : names) files.push_back(dir + n);
            continue;
        }
#endif
        files.push_back(arg);
    }
    return files;
}

}  // namespace tovra_tool
