#include "dataset/names.h"

#include "core/platform.h"

namespace tovra {

bool MatchName(const std::string &pattern, const std::string &name, bool caseBlind) {
    auto fold = [caseBlind](char c) { return caseBlind && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Greedy matching with one point to go back to (the last *): linear
    // for one *, at most quadratic otherwise.
    std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

// "/", and on Windows "\\" too; elsewhere "\\" is a character of a name
// (a folder "work\\x" beside "work" is not inside it).
bool IsSeparator(char c) { return c == '/' || (kBackslashSeparates && c == '\\'); }

}  // namespace

void SplitPath(const std::string &path, std::string *folder, std::string *name) {
    const std::size_t cut = path.find_last_of(kBackslashSeparates ? "/\\" : "/");
    *folder = cut == std::string::npos ? "." : cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
    *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

bool InsideFolder(const std::string &top, const std::string &path, std::string *rest) {
    if (top.empty() || path.size() <= top.size() || path.compare(0, top.size(), top) != 0) return false;
    const std::size_t from = IsSeparator(top.back()) ? top.size() : top.size() + 1;
    if (from == top.size() + 1 && !IsSeparator(path[top.size()])) return false;
    if (rest != nullptr) *rest = path.substr(from);
    return true;
}

std::string NameFrom(const std::string &folder, const std::string &file) {
    // The file's folder resolved, its own name kept (a link stays a link).
    std::string dir, name, top, real, below;
    SplitPath(file, &dir, &name);
    if (name.empty() || name == "." || name == ".." || !CanonicalPath(folder.empty() ? "." : folder.c_str(), &top) ||
        !CanonicalPath(dir.c_str(), &real))
        return file;
    if (real == top) return name;
    if (!InsideFolder(top, real, &below)) return file;
    return below + real[real.size() - below.size() - 1] + name;
}

std::string StandardOutputFolder() {
    std::string path, folder, name;
    if (!StandardOutputPath(&path)) return "";
    SplitPath(path, &folder, &name);
    return folder;
}

}  // namespace tovra
