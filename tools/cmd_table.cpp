// tovra table FILE...: one row per file, as CSV (for spreadsheets too) or JSON Lines.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "command.h"
#include "dataset/apply.h"
#include "dataset/names.h"
#include "table.h"

namespace tovra_tool {

namespace {

// Loads every file, builds its row with TableRow, and writes the whole table once at the end, or
// not at all when a file failed and neither --force nor --skip-bad is given.
int RunTable(const std::vector<std::string> &args, const Options &options) {
    // progress 1 turns the progress line on and 0 turns it off. -1 shows it only for 100 files or
    // more when standard error is a terminal.
    const bool progress = options.progress == 1 || (options.progress < 0 && args.size() >= 100 && ::isatty(2));
    // Every row first: the table is written only when every file could be
    // taken whole, unless --skip-bad leaves the others out or --force
    // takes them with what a host gets, marked in a status column.
    std::string table = options.format == TableFormat::JsonLines ? ""
                        : options.format == TableFormat::Excel ? "\xEF\xBB\xBF" + TableHeader(options.force)
                                                               : TableHeader(options.force);
    int status = 0;
    long skipped = 0;
    // One buffer is reused for every file; LoadData clears its fill records before each read.
    auto data = std::make_unique<Loaded>();
    // An empty folder means the names are shown as given.
    const std::string tableFolder = tovra::StandardOutputFolder();
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The progress line is refreshed at every hundredth file and at the last one. For 250
        // files it shows 1, 101, 201 and 250.
        if (progress && (i % 100 == 0 || i + 1 == args.size()))
            std::fprintf(stderr, "\r%zu of %zu files", i + 1, args.size());
        std::string notWhole;
        int s = Load(args[i], *data, options, nullptr, &notWhole);
        status = std::max(status, s);
        if (s != 0) {
            // A file that Load refused also counts as left out.
            ++skipped;
            continue;
        }
        std::string row, why;
        // Named from the table's folder where it goes to a file, as apply
        // looks for them.
        // "/" between folders on every system, as a table names its files.
        const std::string name = tovra::TableName(tableFolder.empty() || args[i] == "-" ? Shown(args[i])
                                                                                        : tovra::NameFrom(tableFolder, args[i]));
        // Only with --force does the row get the reason a file was not taken whole, for its status
        // column.
        if (!TableRow(options.format, name, *data, *options.cp, options.hostView,
                      options.force ? &notWhole : nullptr, row, &why)) {
            // The word is "skipped" with --skip-bad and "error" otherwise, but the file is left
            // out either way.
            std::fprintf(stderr, "%s: %s: %s (choose the file's code page with --encoding)\n",
                         Shown(args[i]).c_str(), options.skipBad ? "skipped" : "error", why.c_str());
            status = std::max(status, 1);
            ++skipped;
            continue;
        }
        // Rows only pile up here; nothing reaches standard output until every file has been read.
        table += row;
    }
    // Ends the carriage-return progress line so that later messages start on a line of their own.
    if (progress) std::fprintf(stderr, "\n");
    // Any failure without --force or --skip-bad writes no table at all, and the worst status is
    // returned.
    if (status != 0 && !options.force && !options.skipBad) {
        Error("table: nothing written (--skip-bad: the rows of the files taken whole)");
        return status;
    }
    // With --skip-bad and at least one file left out, the status becomes 1 even when a load gave
    // 2.
    if (options.skipBad && skipped > 0) {
        Error("table: " + std::to_string(skipped) + " of " + std::to_string(args.size()) + " files left out");
        status = 1;
    }
    // With --force and a nonzero status, the table is still written and that status is returned.
    return WriteOut(table) ? status : kOutputFailed;
}

}  // namespace

extern const Command kTableCommand = {"table", 1, -1, kEncoding | kForce | kTableOptions | kFolders | kSkipBad | kStrict,
 "usage: tovra table [--format csv|jsonl | --excel] [--host-view] [--encoding NAME] FILE...\n"
 "\n"
 "One row per file. CSV (RFC 4180, a header row) for pandas and programs;\n"
 "for spreadsheets --excel. Columns: file (\"/\" between folders), version,\n"
 "check (4321.125: apply tells from it numbers a spreadsheet misread),\n"
 "KTEIL, IFELD[0]..IFELD[4], DFELD[0]..DFELD[169],\n"
 "CFELD[0]..CFELD[9], PFELD[0]..PFELD[14]. JSON Lines: one object a line,\n"
 "with those keys. Slots the file did not fill are empty cells (left out\n"
 "in JSON Lines); reals in the shortest exact form, inf, -inf and nan as\n"
 "pandas reads them. Nothing is written when a file is not taken whole.\n"
 "\n"
 "  --format FORMAT   csv (default) or jsonl\n"
 "  --excel           CSV for spreadsheets: UTF-8 with a byte order mark,\n"
 "                    every text cell quoted (import quoted cells as text,\n"
 "                    the numbers in English (USA); see 'tovra apply --help')\n"
 "  --host-view       every slot as a host gets it (0, \"END_OF_CFELD\",\n"
 "                    the head text with its blank)\n"
 "  --progress, --no-progress\n"
 "                    a progress line on standard error (default: with\n"
 "                    100 files or more, when it is a terminal)\n"
 "  --skip-bad        write the rows of the files taken whole and name\n"
 "                    every other file with its reason (exit status 1)\n"
 "  --force           include what a host would get of such files, with a\n"
 "                    last column (key) \"status\" that says why they are not\n"
 "                    whole (empty for the files that are)\n",
 RunTable};

}  // namespace tovra_tool
