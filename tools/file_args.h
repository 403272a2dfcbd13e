// The files a command's arguments name: a folder means its data files, and
// on Windows, where no shell expands them, * and ? in a name are expanded
// here as a Linux shell would.
#ifndef TOVRA_TOOLS_FILE_ARGS_H
#define TOVRA_TOOLS_FILE_ARGS_H

#include <string>
#include <vector>

namespace tovra_tool {

struct FileArgRules {
    std::string pattern = "*.dat";  // the names taken from a folder
    bool recursive = false;         // descend into subfolders (each reached once)
};

// Whether `name` matches `pattern` (* any run of characters, ? one;
// letters as they are, or case-blind on Windows): tovra::MatchName.
bool MatchName(const std::string &pattern, const std::string &name);

// The files of `args` in order: "-" and plain files as given, a folder's
// files matching the pattern sorted by name (names starting with "." left
// out; subfolders with `recursive`, links to folders followed once), on
// Windows a name with * or ? in its last part replaced by the files it
// matches. What cannot be listed, a folder without a matching file and a
// pattern that matches nothing go to `problems` as "NAME: why".
std::vector<std::string> ExpandFileArgs(const std::vector<std::string> &args, const FileArgRules &rules,
                                        std::vector<std::string> &problems);

}  // namespace tovra_tool

#endif
