// tovra: shows, checks, converts and rewrites data files with the
// library's own reader and writer. This file is the command line's way in:
// the main help, the list of commands (each in a cmd_*.cpp of its own),
// the expansion of folders into their files, and main().
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "command.h"
#include "core/platform.h"
#include "options.h"
#include "tovra.h"

namespace tovra_tool {
namespace {

const char kMainHelp[] =
    "usage: tovra COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "Shows, checks, converts and rewrites TOVRA data files with the library's\n"
    "own reader and writer. A FILE of \"-\" is standard input or output.\n"
    "\n"
    "commands:\n"
    "  show FILE...          the data set as a host reads it, as a table\n"
    "  json FILE...          the data set as JSON on standard output\n"
    "  write JSON_FILE OUT   a data file from JSON\n"
    "  check FILE...         what in the files a reader might not expect\n"
    "  fmt IN [OUT]          read and write back in the canonical form\n"
    "  fmt -i FILE...        the same, each file in place\n"
    "  table FILE...         one row per file: CSV or JSON Lines\n"
    "  diff REF FILE...      the slots in which data sets differ from REF\n"
    "  apply TABLE...        a table's rows (edited) back into their files\n"
    "\n"
    "A FILE may be a folder: its data files (*.dat; --glob PATTERN, -r for\n"
    "subfolders too). On Windows * and ? in a name are expanded by the tool.\n"
    "\n"
    "options:\n"
    "  -h, --help            this help; 'tovra COMMAND --help' for a command\n"
    "  --version             the version\n";

const Command *const kCommands[] = {&kShowCommand, &kJsonCommand, &kWriteCommand, &kCheckCommand,
                                    &kFmtCommand,  &kTableCommand, &kDiffCommand,  &kApplyCommand};

const Command *FindCommand(const std::string &name) {
    for (const Command *c : kCommands) {
        if (name == c->name) return c;
    }
    return nullptr;
}

int Main(int argc, char **argv) {
    if (argc < 2) return UsageError("no command given", nullptr);
    const std::string first = argv[1];
    if (first == "-h" || first == "--help" || first == "help") {
        if (argc > 2) {
            if (const Command *c = FindCommand(argv[2])) return WriteOut(Help(*c)) ? 0 : kOutputFailed;
            return UsageError("unknown command '" + std::string(argv[2]) + "'", nullptr);
        }
        return WriteOut(kMainHelp) ? 0 : kOutputFailed;
    }
    if (first == "--version") return WriteOut("tovra " TOVRA_VERSION_STRING "\n") ? 0 : kOutputFailed;
    const Command *cmd = FindCommand(first);
    if (cmd == nullptr) {
        if (!first.empty() && first[0] == '-') return UsageError("unknown option '" + first + "'", nullptr);
        return UsageError("unknown command '" + first + "'", nullptr);
    }
    Options options;
    std::vector<std::string> args;
    const int parsed = ParseArguments(*cmd, std::vector<std::string>(argv + 2, argv + argc), options, args);
    if (parsed >= 0) return parsed;
    // Folders (and on Windows wildcards) become their files; diff's REF is
    // one file, and fmt takes folders only with -i.
    if ((cmd->options & kFolders) && (cmd != &kFmtCommand || options.inPlace)) {
        const bool diff = cmd == &kDiffCommand;
        std::vector<std::string> given(args.begin() + (diff ? 1 : 0), args.end());
        std::vector<std::string> problems;
        std::vector<std::string> files = ExpandFileArgs(given, options.files, problems);
        for (const std::string &p : problems) Error(p);
        // A table is whole or not written: a folder not listed whole stops
        // it as a file that cannot be read does.
        if (!problems.empty() && cmd == &kTableCommand && !options.skipBad && !options.force) {
            Error("table: nothing written (--skip-bad: the rows of the files taken whole)");
            return 1;
        }
        if (diff) files.insert(files.begin(), args[0]);
        // What could not be listed counts as a file that could not be read.
        const int unlisted = problems.empty() ? 0 : cmd == &kCheckCommand || diff ? 2 : 1;
        if (files.size() < static_cast<std::size_t>(cmd->minArgs)) return unlisted;
        return std::max(cmd->run(files, options), unlisted);
    }
    return cmd->run(args, options);
}

}  // namespace
}  // namespace tovra_tool

int main(int argc, char **argv) {
#if !defined(_WIN32)
    // A reader that goes away (tovra show ... | head) is a failed write to
    // standard output, reported with its exit status, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(_WIN32)
    // Bytes in and out as they are: no CR LF or 0x1A handling, so that CSV
    // rows keep their single CR LF and data files their exact bytes.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        // UTF-8 whatever the system's code page (on Windows from the wide
        // command line).
        std::vector<std::string> args = tovra::CommandLineArguments(argc, argv);
        std::vector<char *> pointers;
        for (std::string &a : args) pointers.push_back(&a[0]);
        pointers.push_back(nullptr);
        return tovra_tool::Main(static_cast<int>(args.size()), pointers.data());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tovra: %s\n", e.what());
        return 2;
    }
}
