// What every command of the tool shares: its options, the table entry
// that describes it (name, arguments, options, help, the function that
// runs it), and the ways a command loads a file, writes and reports. Each
// command is a file of its own (cmd_*.cpp); tovra_tool.cpp parses the
// command line (options.cpp) and runs one.
#ifndef TOVRA_TOOLS_COMMAND_H
#define TOVRA_TOOLS_COMMAND_H

#include <string>
#include <vector>

#include "file_args.h"
#include "load_save.h"
#include "table.h"
#include "tool_message.h"

namespace tovra_tool {

constexpr int kUsageError = 2;
// The exit status when standard output cannot be written (a full disk, a
// closed pipe), in every command.
constexpr int kOutputFailed = 2;

// The options a command takes.
enum Option : unsigned {
    kEncoding = 1,
    kForce = 2,
    kQuiet = 4,
    kInPlace = 8,
    kTableOptions = 16,  // --format, --host-view, --progress
    kTolerance = 32,     // --tolerance, --relative
    kFolders = 64,       // FILE may be a folder: --glob, -r
    kSkipBad = 128,      // --skip-bad
    kBrief = 256,        // -q, --brief (diff)
    kApply = 512,        // --dir, -n/--dry-run, --create, --anywhere, --overwrite
    kStrict = 1024,      // --strict; the file's misreads are reported
};

struct Options {
    std::string encoding = "cp1252";
    const CodePage *cp = nullptr;  // of `encoding`
    bool encodingGiven = false;
    bool force = false;
    bool quiet = false;
    bool inPlace = false;
    bool hostView = false;
    int progress = -1;  // -1: when standard error is a terminal
    TableFormat format = TableFormat::Csv;
    double tolerance = 0;
    double relative = 0;
    FileArgRules files;
    bool skipBad = false;
    bool brief = false;
    std::string dir;  // apply: the folder of the files (default: the table's)
    bool dryRun = false;
    bool create = false;
    bool anywhere = false;   // apply: files outside the table's folder too
    bool overwrite = false;  // apply: rows whose file changed since the table was made too
    bool misreads = false;  // report what check finds a host reads otherwise than the file says
    bool strict = false;    // and refuse such a file
};

struct Command {
    const char *name;
    int minArgs;
    int maxArgs;  // -1: any number
    unsigned options;
    const char *help;
    int (*run)(const std::vector<std::string> &args, const Options &options);
};

// The commands, in the order of the main help.
extern const Command kShowCommand, kJsonCommand, kWriteCommand, kCheckCommand, kFmtCommand, kTableCommand,
    kDiffCommand, kApplyCommand;

// The lines of help that several commands share.
extern const char kStrictHelp[], kFoldersHelp[], kEncodingHelp[];

// "tovra: text" on standard error.
void Error(const std::string &text);
// A bad command line: the text and a hint to the help; returns kUsageError.
int UsageError(const std::string &text, const char *command);
// Writes to standard output; a failure (a full disk, a closed pipe) is
// reported once.
bool WriteOut(const std::string &text);
// The name a file is shown with ("(standard input)" for "-").
std::string Shown(const std::string &name);
// Why a file could not be loaded: "cannot open x: No such file or directory".
std::string FailureReason(const std::string &name, const LoadResult &r);
// Loads `name`; 0 when the data set may be used, else the exit status
// (1 cannot be opened or read, 2 not taken whole), with a message.
int Load(const std::string &name, Loaded &data, const Options &options, const std::string *bytes = nullptr,
         std::string *notWhole = nullptr);
// Reports the problems of a data set about to be written; true when
// there is no error among them.
bool Report(const std::vector<Problem> &problems, const std::string &where, const Loaded *loaded);
// The whole help of a command: its text and the common lines.
std::string Help(const Command &c);

}  // namespace tovra_tool

#endif
