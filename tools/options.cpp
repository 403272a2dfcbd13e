// The options of every command, one table row each: its names, the
// commands that take it (the Option bits of command.h), and what it sets.
// "--name=value" and "--name value" both give a value; "--" ends the
// options; "-" is a file (standard input or output).
#include "options.h"

#include <cstdlib>

namespace tovra_tool {

namespace {

// Takes the value only when strtod reads the whole text as a number of 0 or more: "0.5" gives
// true, "1e3x" stops at 'x' and gives false, "-1" reads but is refused, and "nan" fails the
// comparison.
bool ParseNumber(const std::string &text, double &out) {
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && out >= 0;
}

// A row whose `needs` is not null is a value option. Its text is the usage message for a missing
// value and also for one `set` refuses.
struct OptionRow {
    const char *shortName;  // "-q", or nullptr
    const char *longName;   // "--quiet"
    unsigned commands;      // the Option bits of the commands that take it
    const char *needs;      // a value option: what is said of a missing or refused value; nullptr: a flag
    bool (*set)(Options &, const std::string &value);  // false: the value is refused
};

// Rows are searched in order, and the first row that the command takes and that matches wins. "-q"
// means --quiet or --brief depending on which bit the command has. Flag setters return the
// assigned true, so they never refuse.
const OptionRow kOptions[] = {
    {nullptr, "--encoding", kEncoding, "--encoding needs a code page name",
     [](Options &o, const std::string &v) {
         o.encoding = v;
         o.encodingGiven = true;
         return true;
     }},
    {nullptr, "--force", kForce, nullptr, [](Options &o, const std::string &) { return o.force = true; }},
    {"-q", "--quiet", kQuiet, nullptr, [](Options &o, const std::string &) { return o.quiet = true; }},
    {"-i", "--in-place", kInPlace, nullptr, [](Options &o, const std::string &) { return o.inPlace = true; }},
    {nullptr, "--host-view", kTableOptions, nullptr, [](Options &o, const std::string &) { return o.hostView = true; }},
    {nullptr, "--progress", kTableOptions, nullptr,
     [](Options &o, const std::string &) {
         o.progress = 1;
         return true;
     }},
    {nullptr, "--no-progress", kTableOptions, nullptr,
     [](Options &o, const std::string &) {
         o.progress = 0;
         return true;
     }},
    {nullptr, "--excel", kTableOptions, nullptr,
     [](Options &o, const std::string &) {
         o.format = TableFormat::Excel;
         return true;
     }},
    {nullptr, "--format", kTableOptions, "--format takes csv or jsonl",
     [](Options &o, const std::string &v) {
         // Only the exact words are taken. Anything else returns false, so the row's message is
         // reported.
         if (v != "csv" && v != "jsonl") return false;
         o.format = v == "csv" ? TableFormat::Csv : TableFormat::JsonLines;
         return true;
     }},
    {nullptr, "--glob", kFolders, "--glob needs a pattern",
     [](Options &o, const std::string &v) {
         // The pattern is stored before the check. An empty value, as in "--glob=", is still a
         // usage error.
         o.files.pattern = v;
         return !v.empty();
     }},
    {"-r", "--recursive", kFolders, nullptr, [](Options &o, const std::string &) { return o.files.recursive = true; }},
    {nullptr, "--strict", kStrict, nullptr, [](Options &o, const std::string &) { return o.strict = true; }},
    {nullptr, "--dir", kApply, "--dir needs a folder",
     [](Options &o, const std::string &v) {
         o.dir = v;
         return !v.empty();
     }},
    {"-n", "--dry-run", kApply, nullptr, [](Options &o, const std::string &) { return o.dryRun = true; }},
    {nullptr, "--create", kApply, nullptr, [](Options &o, const std::string &) { return o.create = true; }},
    {nullptr, "--anywhere", kApply, nullptr, [](Options &o, const std::string &) { return o.anywhere = true; }},
    {nullptr, "--overwrite", kApply, nullptr, [](Options &o, const std::string &) { return o.overwrite = true; }},
    {nullptr, "--skip-bad", kSkipBad, nullptr, [](Options &o, const std::string &) { return o.skipBad = true; }},
    {"-q", "--brief", kBrief, nullptr, [](Options &o, const std::string &) { return o.brief = true; }},
    {nullptr, "--tolerance", kTolerance, "--tolerance takes a number of 0 or more",
     [](Options &o, const std::string &v) { return ParseNumber(v, o.tolerance); }},
    {nullptr, "--relative", kTolerance, "--relative takes a number of 0 or more",
     [](Options &o, const std::string &v) { return ParseNumber(v, o.relative); }},
};

}  // namespace

// Arguments are read left to right, and each option is applied as it comes. Lookups and checks
// that need every argument (code page, file count, conflicts) run only after the loop.
int ParseArguments(const Command &command, const std::vector<std::string> &args, Options &options,
                   std::vector<std::string> &files) {
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A lone "-", an empty argument, any word not starting with '-', and everything after "--"
        // are file names.
        if (optionsEnd || a == "-" || a.size() < 2 || a[0] != '-') {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        // Help wins at once, wherever it appears before "--", and the arguments after it are not
        // checked.
        if (a == "-h" || a == "--help") return WriteOut(Help(command)) ? 0 : kOutputFailed;
        const OptionRow *option = nullptr;
        std::string value;
        bool hasValue = false;
        for (const OptionRow &o : kOptions) {
            // Options of other commands are skipped here, so they are reported as unknown.
            if (!(command.options & o.commands)) continue;
            const std::string name = o.longName;
            if (a == name || (o.shortName != nullptr && a == o.shortName)) {
                option = &o;
            } else if (o.needs != nullptr && a.compare(0, name.size() + 1, name + "=") == 0) {
                option = &o;
                value = a.substr(name.size() + 1);
                hasValue = true;
            }
            if (option != nullptr) break;
        }
        if (option == nullptr) return UsageError(std::string(command.name) + ": unknown option '" + a + "'", command.name);
        // The next argument is taken as the value even if it starts with '-'. For example, "--dir
        // -n" sets the folder "-n".
        if (option->needs != nullptr && !hasValue) {
            if (i + 1 >= args.size()) return UsageError(option->needs, command.name);
            value = args[++i];
        }
        if (!option->set(options, value)) return UsageError(option->needs, command.name);
    }
    // This is set for every command that takes --strict, whether or not --strict was given.
    options.misreads = (command.options & kStrict) != 0;
    // The lookup runs whether or not --encoding was given.
    options.cp = FindCodePage(options.encoding);
    if (options.cp == nullptr) {
        return UsageError("unknown encoding '" + options.encoding + "' (known: " + CodePageNames() + ")",
                          command.name);
    }
    if (static_cast<int>(files.size()) < command.minArgs) {
        return UsageError(std::string(command.name) + ": missing file argument", command.name);
    }
    // A negative maxArgs sets no upper limit on file names.
    if (command.maxArgs >= 0 && static_cast<int>(files.size()) > command.maxArgs) {
        return UsageError(std::string(command.name) + ": too many arguments", command.name);
    }
    // These two flags conflict only with each other, so this check comes after the counts.
    if (options.skipBad && options.force) return UsageError("--skip-bad and --force exclude each other", command.name);
    return -1;
}

}  // namespace tovra_tool
