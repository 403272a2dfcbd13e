// tovra json FILE...: the data set as JSON (several files: JSON Lines).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "json_io.h"

namespace tovra_tool {

namespace {

// Loads each file and prints it as JSON: one pretty-printed object for a single file, or one line
// per file with several. The status is the worst over all files.
int RunJson(const std::vector<std::string> &args, const Options &options) {
    int status = 0;
    for (const std::string &name : args) {
        auto data = std::make_unique<Loaded>();
        std::string notWhole;
        // `notWhole` receives the reader's reason when it did not take the file whole; it stays
        // empty when the file was taken whole.
        int s = Load(name, *data, options, nullptr, &notWhole);
        status = std::max(status, s);
        // A file that Load refused gives no JSON; its status already counts.
        if (s != 0) continue;
        std::string json;
        long line = 0;
        std::string why;
        std::string shown = Shown(name);
        // Several files: JSON Lines, each object naming its file (and
        // marked where --force took what a host gets, as table marks it).
        if (!ToJson(*data, *options.cp, json, &line, &why, args.size() > 1 ? &shown : nullptr, &notWhole)) {
            // `line` is the file line of the text whose byte has no character in the code page.
            std::fprintf(stderr, "%s:%ld: error: %s (choose the file's code page with --encoding)\n", shown.c_str(),
                         line, why.c_str());
            // A conversion failure counts as 1; max keeps any 2 that an earlier file gave.
            status = std::max(status, 1);
            continue;
        }
        if (!WriteOut(json)) return kOutputFailed;
    }
    return status;
}

}  // namespace

// At least one FILE and no upper limit.
extern const Command kJsonCommand = {"json", 1, -1, kEncoding | kForce | kFolders | kStrict,
 "usage: tovra json [--encoding NAME] [--force] FILE...\n"
 "\n"
 "Prints the data set of FILE as JSON: KTEIL (the head text as the file has\n"
 "it, without the blank the reader appends), IFELD, DFELD, CFELD, PFELD\n"
 "(only the entries the file filled). Texts are converted from the code\n"
 "page to UTF-8; a byte without a character in it is an error naming the\n"
 "line. Reals that are no number are given as \"inf\", \"-inf\", \"nan\".\n"
 "With several files: JSON Lines, one object a line with \"file\" first\n"
 "(and a last \"status\" where --force took a file not taken whole).\n"
 "A file that the reader does not take whole is refused (see show).\n"
 "\n"
 "  --force           print what a host would get all the same\n",
 RunJson};

}  // namespace tovra_tool
