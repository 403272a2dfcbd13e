// tovra show FILE...: the data set as a host reads it, as a table.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command.h"

namespace tovra_tool {

namespace {

// Loads each file, renders it with ShowText and, with several files, puts the file's name in front
// of every line. The status is the worst Load result.
int RunShow(const std::vector<std::string> &args, const Options &options) {
    int status = 0;
    for (const std::string &name : args) {
        auto data = std::make_unique<Loaded>();
        int s = Load(name, *data, options);
        status = std::max(status, s);
        // A refused file prints nothing; Load has already said why.
        if (s != 0) continue;
        std::string text = ShowText(*data, *options.cp);
        if (args.size() > 1) {
            // Every line names its file.
            std::string named;
            // The text is cut at each '\n', and every piece keeps its line end. This relies on
            // ShowText ending every line with one.
            for (std::size_t at = 0; at < text.size();) {
                std::size_t end = text.find('\n', at);
                // For example, "a.dat: " is put in front of the line "KTEIL  ...".
                named += Shown(name) + ": " + text.substr(at, end - at + 1);
                at = end + 1;
            }
            text = named;
        }
        if (!WriteOut(text)) return kOutputFailed;
    }
    return status;
}

}  // namespace

// At least one FILE and no upper limit.
extern const Command kShowCommand = {"show", 1, -1, kEncoding | kForce | kFolders | kStrict,
 "usage: tovra show [--encoding NAME] [--force] FILE...\n"
 "\n"
 "Reads each FILE as a host's ReadD99999Data does and prints the data set\n"
 "as the host gets it: the head text (with the blank the reader appends),\n"
 "then each list's slots that the file filled, with index and value. Slots\n"
 "the file did not fill hold 0 (numbers) or \"END_OF_CFELD\" (texts). With\n"
 "several files every line starts with its file's name. The library's\n"
 "messages go to standard error as FILE: TOVRA: text.\n"
 "\n"
 "A file that the reader does not take whole (a section with more values\n"
 "than slots, a read error, no section header at all) is not shown.\n"
 "\n"
 "  --force           show what a host would get all the same\n",
 RunShow};

}  // namespace tovra_tool
