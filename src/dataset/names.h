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

}  // namespace tovra

#endif
