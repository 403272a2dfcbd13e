// The names of data files: which names a folder's pattern takes, one rule
// for the tool and the Python module.
#ifndef TOVRA_DATASET_NAMES_H
#define TOVRA_DATASET_NAMES_H

#include <string>

namespace tovra {

// Whether `name` matches `pattern`: * any run of characters, ? one, every
// other character itself (letters case-blind with `caseBlind`, as on
// Windows). No brackets: "[" is a character like any other.
bool MatchName(const std::string &pattern, const std::string &name, bool caseBlind);

// `path` cut at its last separator (/ or \\): the folder ("." for a bare
// name, the root for "/name") and the name.
void SplitPath(const std::string &path, std::string *folder, std::string *name);

// Whether the resolved `path` lies inside the resolved folder `top`;
// `*rest` gets its part below `top` where given.
bool InsideFolder(const std::string &top, const std::string &path, std::string *rest = nullptr);

// `file` as a name relative to `folder` where it lies inside it (links
// resolved: "runs/a.dat" from the folder that holds runs), else as it is.
// A table's names are written so, relative to the table's own folder,
// where apply looks for them.
std::string NameFrom(const std::string &folder, const std::string &file);

// The folder of the regular file that standard output goes to, or "".
std::string StandardOutputFolder();

}  // namespace tovra

#endif
