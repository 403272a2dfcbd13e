// tovra write JSON_FILE OUT_FILE: a data file from JSON, with the library's safe save.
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

// Reads the JSON input whole, turns it into a data set, checks the data set, and only then saves
// it, so any refusal leaves nothing written.
int RunWrite(const std::vector<std::string> &args, const Options &options) {
    std::string json;
    // "-" reads standard input. Input over 256 MiB fails with errno set to EFBIG.
    if (!ReadInput(args[0], json)) {
        Error("cannot read " + Shown(args[0]) + ": " + std::strerror(errno));
        return 1;
    }
    Record data;
    std::string why;
    // Texts are encoded from UTF-8 into the chosen code page. A character the code page lacks
    // fails here.
    if (!FromJson(json, *options.cp, data, &why)) {
        std::fprintf(stderr, "%s: error: %s\n", Shown(args[0]).c_str(), why.c_str());
        return 1;
    }
    // With no Loaded, problems are shown without line numbers. Warnings are printed, but only
    // errors stop the run.
    if (!Report(Validate(data), Shown(args[0]), nullptr)) return 1;
    if (!SaveDataFile(args[1], data)) {
        // Saving to a file prints its reason through the library's own message. Only a failure on
        // standard output is reported here.
        if (args[1] != "-") return 1;
        Error(std::string("cannot write to standard output: ") + std::strerror(errno));
        return kOutputFailed;
    }
    return 0;
}

}  // namespace

// Exactly two arguments.
extern const Command kWriteCommand = {"write", 2, 2, kEncoding,
 "usage: tovra write [--encoding NAME] JSON_FILE OUT_FILE\n"
 "\n"
 "Writes the data set of JSON_FILE (as 'tovra json' prints it; missing keys\n"
 "are empty; NaN, Infinity and -Infinity as Python writes them are taken)\n"
 "into the data file OUT_FILE with the library's safe save, each list\n"
 "ending where the JSON list ends. Refused, with nothing written: a list\n"
 "longer than its slots, a value that would end its list early (an IFELD\n"
 "value below -9997, a real below -9997.77 or NaN, \"END_OF_CFELD\"), a text\n"
 "longer than 79 bytes or holding a line feed, 0x1A or NUL, a character\n"
 "that the code page lacks. A warning for a real that changes on the way\n"
 "(more than six decimals).\n",
 RunWrite};

}  // namespace tovra_tool
