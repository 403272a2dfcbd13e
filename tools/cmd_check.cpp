// tovra check FILE...: every place where a file does not say what a reader might think.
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

// Checks each file in turn and prints its findings as FILE:LINE, then counts the file as clean,
// with warnings or with errors, and returns the worst status over all files.
int RunCheck(const std::vector<std::string> &args, const Options &options) {
    int status = 0;
    // Indexed by the status that CheckStatus returns (0, 1 or 2). A file that cannot be read is
    // counted under index 2, with the errors.
    long counts[3] = {};  // clean, warnings, errors
    for (const std::string &name : args) {
        std::vector<Finding> findings;
        std::string why;
        // A code page is passed only when --encoding was given. Without one, CheckDataFile
        // receives nullptr.
        if (!CheckDataFile(name.c_str(), findings, &why, options.encodingGiven ? options.cp : nullptr)) {
            Error("check: cannot read " + Shown(name) + ": " + why);
            status = 2;
            ++counts[2];
            continue;
        }
        std::string out;
        for (const Finding &f : findings) {
            // -q only hides warnings. CheckStatus still sees every finding, so a file with
            // warnings still gives status 1.
            if (options.quiet && !f.error) continue;
            out += Shown(name) + ":" + std::to_string(f.line) + ": " + (f.error ? "error: " : "warning: ") +
                   f.message + "\n";
        }
        // Each file's lines are written before the next file is checked. A write failure stops the
        // whole run at once.
        if (!WriteOut(out)) return kOutputFailed;
        int s = CheckStatus(findings);
        ++counts[s];
        status = std::max(status, s);
    }
    // The summary is printed only with two or more files, for example "3 files: 1 clean, 1 with
    // warnings, 1 with errors".
    if (args.size() > 1 &&
        !WriteOut(std::to_string(args.size()) + " files: " + std::to_string(counts[0]) + " clean, " +
                  std::to_string(counts[1]) + " with warnings, " + std::to_string(counts[2]) + " with errors\n"))
        return kOutputFailed;
    return status;
}

}  // namespace

// At least one FILE and no upper limit (-1).
extern const Command kCheckCommand = {"check", 1, -1, kQuiet | kEncoding | kFolders,
 "usage: tovra check [-q] [--encoding NAME] FILE...\n"
 "\n"
 "Lists every place where FILE does not say what a reader might think, as\n"
 "FILE:LINE: warning|error: message. Errors are data that a host loses or\n"
 "gets in another place; warnings are what a reader passes over or changes\n"
 "without loss. With several files a summary line ends the output.\n"
 "\n"
 "  -q                errors only\n"
 "  --encoding NAME   show texts decoded from this code page (cp1252,\n"
 "                    cp850, cp437, latin1) and report bytes it lacks;\n"
 "                    without it bytes above ASCII are shown as \\xNN\n"
 "\n"
 "exit status: 0 clean, 1 warnings only, 2 errors, an unreadable file or\n"
 "bad arguments (the worst of all files)\n",
 RunCheck};

}  // namespace tovra_tool
