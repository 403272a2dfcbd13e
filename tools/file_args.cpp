/*
 * Turns a command's arguments into the list of files to work on, collecting trouble as "NAME: why"
 * strings instead of stopping. A folder argument is listed through the platform layer by
 * ListFolder, which keeps the entries that match the pattern and sorts them by name. With
 * recursion it descends, while a set of folder identities keeps any folder from being entered
 * twice. Without recursion it only looks one level down, to set a flag that ExpandFileArgs turns
 * into a note on standard error; on Windows a name with * or ? in its last part is expanded
 * against its folder here.
 */
#include "file_args.h"

#include "core/platform.h"
#include "dataset/names.h"
#include "tool_message.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
    // An empty folder gives the bare name, and "." gives "./name" (".\name" on Windows); a
    // trailing separator is not doubled, so Join("d/", "x.dat") is "d/x.dat".
    if (dir.empty() || dir == ".") return dir.empty() ? name : "." + std::string(1, kCaseBlind ? '\\' : '/') + name;
    return IsSeparator(dir.back()) ? dir + name : dir + (kCaseBlind ? "\\" : "/") + name;
}

using tovra::FileKind;
using tovra::FolderEntry;
using FolderIds = std::set<std::pair<std::uint64_t, std::uint64_t>>;

bool List(const std::string &dir, std::vector<FolderEntry> &out, int *error) {
    return tovra::ListFolder(dir.c_str(), &out, error);
}

bool IsDirectory(const std::string &path) { return tovra::KindOf(path.c_str(), nullptr) == FileKind::Folder; }

// A folder's identity, so that a link back to a folder already listed is
// not followed again.
std::pair<std::uint64_t, std::uint64_t> FolderId(const std::string &path) {
    tovra::FileIdentity id;
    // A path that cannot be identified maps to {0, 0}; otherwise the volume and index pair names
    // the folder.
    if (!tovra::IdentifyPath(path.c_str(), &id)) return {0, 0};
    return {id.volume, id.index};
}

// `*deeper` (without -r): whether a subfolder holds files that match too.
void ListFolder(const std::string &dir, const FileArgRules &rules, FolderIds &seen, std::vector<std::string> &files,
                std::vector<std::string> &problems, bool *deeper) {
    if (!seen.insert(FolderId(dir)).second) return;  // reached before, through a link
    std::vector<FolderEntry> entries;
    int error = 0;
    if (!List(dir, entries, &error)) {
        problems.push_back(dir + ": cannot list the folder: " + SystemReason(error));
        return;
    }
    // Sorting by name makes the order of the result independent of the order in which the system
    // lists entries.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    for (const FolderEntry &e : entries) {
        if (e.name[0] == '.') continue;
        if (!MatchName(rules.pattern, e.name)) continue;
        // FIFOs, sockets and devices in a folder are no data files; a
        // broken link is none either, a link in a loop is reported.
        if (e.kind == FileKind::File) files.push_back(Join(dir, e.name));
        // An entry's own error is reported whether or not the entry was taken as a file.
        if (e.error != 0) problems.push_back(Join(dir, e.name) + ": " + SystemReason(e.error));
    }
    // Without recursion each direct subfolder is listed only to learn whether it holds a matching
    // file; the walk skips the rest once *deeper is set, and listing errors are ignored because
    // they only affect the note.
    if (!rules.recursive) {
        std::vector<FolderEntry> inner;
        for (const FolderEntry &e : entries) {
            int ignored = 0;
            if (*deeper || e.name[0] == '.' || e.kind != FileKind::Folder || !List(Join(dir, e.name), inner, &ignored))
                continue;
            for (const FolderEntry &f : inner)
                *deeper = *deeper || (f.kind == FileKind::File && f.name[0] != '.' && MatchName(rules.pattern, f.name));
        }
        return;
    }
    for (const FolderEntry &e : entries) {
        if (e.name[0] != '.' && e.kind == FileKind::Folder) ListFolder(Join(dir, e.name), rules, seen, files, problems, deeper);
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
        // "-" is never looked up as a folder, so it always stays standard input.
        if (arg != "-" && IsDirectory(arg)) {
            // Each folder argument starts with an empty set, so the same folder named twice is
            // listed twice.
            FolderIds seen;
            std::size_t before = files.size();
            std::size_t troubles = problems.size();
            bool deeper = false;
            ListFolder(arg, rules, seen, files, problems, &deeper);
            // The no-match message is added only when the listing produced neither files nor
            // problems of its own.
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
        // The split point includes ':', so "C:*.dat" gives the folder "C:" and the pattern
        // "*.dat"; the folder part keeps its separator, so dir + n below needs none.
        std::string dir = slash == std::string::npos ? "" : arg.substr(0, slash + 1);
        std::string last = slash == std::string::npos ? arg : arg.substr(slash + 1);
        if (last.find_first_of("*?") != std::string::npos) {
            std::vector<FolderEntry> entries;
            int error = 0;
            // With no folder part the current folder is listed, and the matches are pushed as bare
            // names.
            if (!List(dir.empty() ? "." : dir, entries, &error)) {
                problems.push_back(arg + ": cannot list the folder: " + SystemReason(error));
                continue;
            }
            std::vector<std::string> names;
            for (const FolderEntry &e : entries) {
                if (e.kind == FileKind::File && e.name[0] != '.' && MatchName(last, e.name)) names.push_back(e.name);
            }
            if (names.empty()) problems.push_back(arg + ": no file matches");
            std::sort(names.begin(), names.end());
            for (const std::string &n : names) files.push_back(dir + n);
            continue;
        }
#endif
        // Any other argument is passed on unchecked; whether it exists is left to whoever opens
        // it.
        files.push_back(arg);
    }
    return files;
}

}  // namespace tovra_tool
