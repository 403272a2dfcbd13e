#include "dataset/names.h"

#include "datafile/platform.h"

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

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string NameFrom(const std::string &folder, const std::string &file) {
    // The file's folder resolved, its own name kept (a link stays a link).
    const std::size_t cut = file.find_last_of("/\\");
    const std::string dir = cut == std::string::npos ? "." : cut == 0 ? file.substr(0, 1) : file.substr(0, cut);
    const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    std::string top, real;
    if (name.empty() || name == "." || name == ".." || !CanonicalPath(folder.empty() ? "." : folder.c_str(), &top) ||
        !CanonicalPath(dir.c_str(), &real))
        return file;
    if (real == top) return name;
    if (real.size() <= top.size() || real.compare(0, top.size(), top) != 0) return file;
    std::size_t from = top.size();
    if (!IsSeparator(top.back())) {
        if (!IsSeparator(real[from])) return file;
        ++from;
    }
    return real.substr(from) + real[from - 1] + name;
}

std::string StandardOutputFolder() {
    std::string path;
    if (!StandardOutputPath(&path)) return "";
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? "." : cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

}  // namespace tovra
