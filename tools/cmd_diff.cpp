// tovra diff REF FILE...: the slots in which data sets differ from REF.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "table.h"

namespace tovra_tool {

namespace {

// diff REF FILE...: each FILE against REF; with several, every line names
// its file; -q: one line for each file that differs.
int RunDiff(const std::vector<std::string> &args, const Options &options) {
    // REF is loaded once and kept for every comparison. If REF cannot be loaded, the exit status
    // is 2 even with --skip-bad.
    auto ref = std::make_unique<Loaded>();
    if (Load(args[0], *ref, options) != 0) return 2;
    const bool several = args.size() > 2;
    int status = 0;
    // One buffer is reused for each FILE. LoadData clears its fill counts, line table and head
    // text before every read.
    auto other = std::make_unique<Loaded>();
    long skipped = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Load has already printed why the file was refused.
        if (Load(args[i], *other, options) != 0) {
            // --skip-bad: named (by Load) and left out of the comparison.
            if (options.skipBad) {
                // Counted only for the closing message. The status is left alone, so the exit
                // status comes from the files that were compared.
                ++skipped;
            } else {
                status = 2;
            }
            continue;
        }
        std::vector<std::string> lines = DiffDataSets(*ref, *other, *options.cp, options.tolerance, options.relative);
        if (lines.empty()) continue;
        // 1 never lowers a 2 that an earlier bad file set, and a later bad file still raises the
        // status to 2.
        if (status == 0) status = 1;
        std::string out;
        if (options.brief) {
            // For example, three differing slots give "b.dat: differs from a.dat in 3 slots".
            out = Shown(args[i]) + ": differs from " + Shown(args[0]) + " in " + std::to_string(lines.size()) +
                  (lines.size() == 1 ? " slot\n" : " slots\n");
        } else {
            // The file name prefix appears only when there are two or more FILEs besides REF.
            for (const std::string &line : lines) out += (several ? Shown(args[i]) + ": " : "") + line + "\n";
        }
        if (!WriteOut(out)) return kOutputFailed;
    }
    // For example, 5 FILEs with 2 unreadable give "diff: 2 of 5 files left out".
    if (skipped > 0) Error("diff: " + std::to_string(skipped) + " of " + std::to_string(args.size() - 1) + " files left out");
    return status;
}

}  // namespace

// REF and at least one FILE.
extern const Command kDiffCommand = {"diff", 2, -1, kEncoding | kForce | kTolerance | kFolders | kBrief | kStrict | kSkipBad,
 "usage: tovra diff [-q] [--skip-bad] [--tolerance ABS] [--relative REL] REF FILE...\n"
 "\n"
 "The slots in which the data set of each FILE differs from that of REF,\n"
 "one line each (with several files, after the file's name):\n"
 "  DFELD[4]: -82.78 -> nan\n"
 "  KTEIL: \"Test\" -> \"Test 2\"\n"
 "  CFELD[2]: \"x\" -> (none)\n"
 "\n"
 "  -q, --brief       one line for each file that differs\n"
 "  --skip-bad        name each FILE that cannot be read or is not whole,\n"
 "                    and compare the others (exit status by them)\n"
 "  --tolerance ABS   reals within ABS of each other are equal\n"
 "  --relative REL    reals within REL of the larger magnitude are equal\n"
 "\n"
 "exit status: 0 all the same, 1 a file differs, 2 trouble\n",
 RunDiff};

}  // namespace tovra_tool
