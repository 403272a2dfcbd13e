// tovra: shows, checks, converts and rewrites data files with the
// library's own reader and writer.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "json_io.h"
#include "load_save.h"
#include "table.h"
#include "tovra.h"

namespace tovra_tool {
namespace {

constexpr int kUsageError = 2;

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
    "  diff A B              the slots in which two data sets differ\n"
    "\n"
    "options:\n"
    "  -h, --help            this help; 'tovra COMMAND --help' for a command\n"
    "  --version             the version\n";

// The options a command takes.
enum Option : unsigned {
    kEncoding = 1,
    kForce = 2,
    kQuiet = 4,
    kInPlace = 8,
    kTableOptions = 16,  // --format, --host-view, --progress
    kTolerance = 32,     // --tolerance, --relative
};

struct Options {
    const CodePage *cp = nullptr;
    bool encodingGiven = false;
    bool force = false;
    bool quiet = false;
    bool inPlace = false;
    bool hostView = false;
    int progress = -1;  // -1: when standard error is a terminal
    TableFormat format = TableFormat::Csv;
    double tolerance = 0;
    double relative = 0;
};

struct Command {
    const char *name;
    int minArgs;
    int maxArgs;  // -1: any number
    unsigned options;
    const char *help;
    int (*run)(const std::vector<std::string> &args, const Options &options);
};

void Error(const std::string &text) { std::fprintf(stderr, "tovra: %s\n", text.c_str()); }
int UsageError(const std::string &text, const char *command);

// Writes to standard output; a failure (a full disk, a closed pipe) is
// reported once.
bool WriteOut(const std::string &text) {
    static bool failed = false;
    if (failed) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
    failed = true;
    Error(std::string("cannot write to standard output: ") + (errno ? std::strerror(errno) : "write error"));
    return false;
}

// The name a file is shown with.
std::string Shown(const std::string &name) { return name == "-" ? "(standard input)" : name; }

// Loads `name`; 0 when the data set may be used, else the exit status
// (1 cannot be opened or read, 2 not taken whole), with a message.
int Load(const std::string &name, Loaded &data, const Options &options, const std::string *bytes = nullptr) {
    LoadResult r = LoadData(name, data, bytes);
    // A file that could not be opened or read has given nothing: --force
    // does not make a data set of it.
    if (r.outcome.Failed()) return 1;
    if (r.Whole() || options.force) return 0;
    std::fprintf(stderr, "%s: error: %s; nothing written (--force: what a host would get)\n", Shown(name).c_str(),
                 r.Why().c_str());
    return 2;
}

int RunShow(const std::vector<std::string> &args, const Options &options) {
    int status = 0;
    for (const std::string &name : args) {
        auto data = std::make_unique<Loaded>();
        int s = Load(name, *data, options);
        status = std::max(status, s);
        if (s != 0) continue;
        std::string text = ShowText(*data, *options.cp);
        if (args.size() > 1) {
            // Every line names its file.
            std::string named;
            for (std::size_t at = 0; at < text.size();) {
                std::size_t end = text.find('\n', at);
                named += Shown(name) + ": " + text.substr(at, end - at + 1);
                at = end + 1;
            }
            text = named;
        }
        if (!WriteOut(text)) return 2;
    }
    return status;
}

int RunJson(const std::vector<std::string> &args, const Options &options) {
    int status = 0;
    for (const std::string &name : args) {
        auto data = std::make_unique<Loaded>();
        int s = Load(name, *data, options);
        status = std::max(status, s);
        if (s != 0) continue;
        std::string json;
        long line = 0;
        std::string why;
        std::string shown = Shown(name);
        // Several files: JSON Lines, each object naming its file.
        if (!ToJson(*data, *options.cp, json, &line, &why, args.size() > 1 ? &shown : nullptr)) {
            std::fprintf(stderr, "%s:%ld: error: %s (choose the file's code page with --encoding)\n", shown.c_str(),
                         line, why.c_str());
            status = std::max(status, 1);
            continue;
        }
        if (!WriteOut(json)) return 2;
    }
    return status;
}

// Reports the problems of a data set about to be written; true when
// there is no error among them.
bool Report(const std::vector<Problem> &problems, const std::string &where, const Loaded *loaded) {
    bool ok = true;
    for (const Problem &p : problems) {
        std::string at = where;
        if (loaded) at += ":" + std::to_string(loaded->line[p.section][p.index < 0 ? 0 : p.index]);
        std::fprintf(stderr, "%s: %s: %s: %s\n", at.c_str(), p.error ? "error" : "warning",
                     Place(p.section, p.index).c_str(), p.message.c_str());
        if (p.error) ok = false;
    }
    return ok;
}

int RunWrite(const std::vector<std::string> &args, const Options &options) {
    std::string json;
    if (!ReadInput(args[0], json)) {
        Error("cannot read " + Shown(args[0]) + ": " + std::strerror(errno));
        return 1;
    }
    Record data;
    std::string why;
    if (!FromJson(json, *options.cp, data, &why)) {
        std::fprintf(stderr, "%s: error: %s\n", Shown(args[0]).c_str(), why.c_str());
        return 1;
    }
    if (!Report(Validate(data), Shown(args[0]), nullptr)) return 1;
    if (!SaveDataFile(args[1], data)) {
        if (args[1] == "-") Error(std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

// Rewrites `in` into `out` ("-": standard output).
int Fmt(const std::string &in, const std::string &out, const Options &options) {
    // Standard input is read once, for the load and the check.
    std::string input;
    const std::string *bytes = nullptr;
    if (in == "-") {
        if (!ReadInput(in, input)) {
            Error("cannot read standard input: " + std::string(std::strerror(errno)));
            return 1;
        }
        bytes = &input;
    }
    auto loaded = std::make_unique<Loaded>();
    int s = Load(in, *loaded, options, bytes);
    if (s != 0) return s;
    Record data = tovra::ToRecord(*loaded);
    bool ok = Report(Validate(data), Shown(in), loaded.get());
    if (!ok) {
        Error("fmt: " + Shown(in) + ": nothing written");
        return 1;
    }
    if (!options.force) {
        // Data that a host would lose or get in another place is not
        // baked into the canonical form unseen.
        std::vector<Finding> findings;
        std::string why;
        bool checked = bytes ? CheckDataBytes(*bytes, findings, &why) : CheckDataFile(in.c_str(), findings, &why);
        if (!checked) {
            Error("fmt: " + Shown(in) + ": cannot check it (" + why + "): nothing written");
            return 1;
        }
        if (CheckStatus(findings) == 2) {
            for (const Finding &f : findings) {
                if (f.error)
                    std::fprintf(stderr, "%s:%ld: error: %s\n", Shown(in).c_str(), f.line, f.message.c_str());
            }
            Error("fmt: " + Shown(in) +
                  ": nothing written ('tovra check' explains; --force writes what a host would get)");
            return 2;
        }
    }
    if (!SaveDataFile(out, data)) {
        if (out == "-") Error(std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

int RunFmt(const std::vector<std::string> &args, const Options &options) {
    if (!options.inPlace) {
        if (args.size() > 2) return UsageError("fmt: too many arguments", "fmt");
        const std::string &in = args[0];
        return Fmt(in, args.size() > 1 ? args[1] : in, options);
    }
    int status = 0;
    for (const std::string &name : args) status = std::max(status, Fmt(name, name, options));
    return status;
}

int RunCheck(const std::vector<std::string> &args, const Options &options) {
    int status = 0;
    long counts[3] = {};  // clean, warnings, errors
    for (const std::string &name : args) {
        std::vector<Finding> findings;
        std::string why;
        if (!CheckDataFile(name.c_str(), findings, &why, options.encodingGiven ? options.cp : nullptr)) {
            Error("check: cannot read " + Shown(name) + ": " + why);
            status = 2;
            ++counts[2];
            continue;
        }
        std::string out;
        for (const Finding &f : findings) {
            if (options.quiet && !f.error) continue;
            out += Shown(name) + ":" + std::to_string(f.line) + ": " + (f.error ? "error: " : "warning: ") +
                   f.message + "\n";
        }
        if (!WriteOut(out)) return 2;
        int s = CheckStatus(findings);
        ++counts[s];
        status = std::max(status, s);
    }
    if (args.size() > 1 &&
        !WriteOut(std::to_string(args.size()) + " files: " + std::to_string(counts[0]) + " clean, " +
                  std::to_string(counts[1]) + " with warnings, " + std::to_string(counts[2]) + " with errors\n"))
        return 2;
    return status;
}

int RunTable(const std::vector<std::string> &args, const Options &options) {
    const bool progress = options.progress == 1 || (options.progress < 0 && args.size() >= 100 && ::isatty(2));
    // Every row first: the table is written only when every file could be
    // taken whole (or --force).
    std::string table = options.format == TableFormat::Csv ? TableHeader() : "";
    int status = 0;
    auto data = std::make_unique<Loaded>();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (progress && (i % 100 == 0 || i + 1 == args.size()))
            std::fprintf(stderr, "\r%zu of %zu files", i + 1, args.size());
        int s = Load(args[i], *data, options);
        status = std::max(status, s);
        if (s != 0) continue;
        std::string row, why;
        if (!TableRow(options.format, Shown(args[i]), *data, *options.cp, options.hostView, row, &why)) {
            std::fprintf(stderr, "%s: error: %s (choose the file's code page with --encoding)\n",
                         Shown(args[i]).c_str(), why.c_str());
            status = std::max(status, 1);
            continue;
        }
        table += row;
    }
    if (progress) std::fprintf(stderr, "\n");
    if (status != 0 && !options.force) {
        Error("table: nothing written");
        return status;
    }
    return WriteOut(table) ? status : 2;
}

int RunDiff(const std::vector<std::string> &args, const Options &options) {
    auto a = std::make_unique<Loaded>();
    auto b = std::make_unique<Loaded>();
    int s = std::max(Load(args[0], *a, options), Load(args[1], *b, options));
    if (s != 0) return 2;
    std::string out;
    for (const std::string &line : DiffDataSets(*a, *b, *options.cp, options.tolerance, options.relative))
        out += line + "\n";
    if (!WriteOut(out)) return 2;
    return out.empty() ? 0 : 1;
}

const char kEncodingHelp[] = "  --encoding NAME   code page of the texts: cp1252 (default), cp850,\n"
                             "                    cp437, latin1\n";

const Command kCommands[] = {
    {"show", 1, -1, kEncoding | kForce,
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
     RunShow},
    {"json", 1, -1, kEncoding | kForce,
     "usage: tovra json [--encoding NAME] [--force] FILE...\n"
     "\n"
     "Prints the data set of FILE as JSON: KTEIL (the head text as the file has\n"
     "it, without the blank the reader appends), IFELD, DFELD, CFELD, PFELD\n"
     "(only the entries the file filled). Texts are converted from the code\n"
     "page to UTF-8; a byte without a character in it is an error naming the\n"
     "line. Reals that are no number are given as \"inf\", \"-inf\", \"nan\".\n"
     "With several files: JSON Lines, one object a line with \"file\" first.\n"
     "A file that the reader does not take whole is refused (see show).\n"
     "\n"
     "  --force           print what a host would get all the same\n",
     RunJson},
    {"write", 2, 2, kEncoding,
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
     RunWrite},
    {"check", 1, -1, kQuiet | kEncoding,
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
     RunCheck},
    {"fmt", 1, -1, kForce | kInPlace,
     "usage: tovra fmt [--force] IN [OUT]\n"
     "       tovra fmt -i [--force] FILE...\n"
     "\n"
     "Reads IN and writes the data set back, into OUT or else into IN, in the\n"
     "canonical form: the library's writer's layout, CR LF line ends, each\n"
     "list as long as the file filled it, the head text as the file has it.\n"
     "'tovra json IN > x.json; tovra write x.json OUT' gives the same file.\n"
     "Nothing is written when a value would end its list early, when the\n"
     "reader does not take IN whole, or when 'tovra check' finds errors (data\n"
     "a host would lose or misplace).\n"
     "\n"
     "  -i, --in-place    rewrite each FILE in place\n"
     "  --force           write what a host would get all the same\n",
     RunFmt},
    {"table", 1, -1, kEncoding | kForce | kTableOptions,
     "usage: tovra table [--format csv|jsonl] [--host-view] [--encoding NAME] FILE...\n"
     "\n"
     "One row per file, for spreadsheets and pandas. CSV (RFC 4180, a header\n"
     "row): file, KTEIL, IFELD[0]..IFELD[4], DFELD[0]..DFELD[169],\n"
     "CFELD[0]..CFELD[9], PFELD[0]..PFELD[14]. JSON Lines: one object a line,\n"
     "with those keys. Slots the file did not fill are empty cells (left out\n"
     "in JSON Lines); reals in the shortest exact form, inf, -inf and nan as\n"
     "pandas reads them. Nothing is written when a file is not taken whole.\n"
     "\n"
     "  --format FORMAT   csv (default) or jsonl\n"
     "  --host-view       every slot as a host gets it (0, \"END_OF_CFELD\",\n"
     "                    the head text with its blank)\n"
     "  --progress, --no-progress\n"
     "                    a progress line on standard error (default: with\n"
     "                    100 files or more, when it is a terminal)\n"
     "  --force           include what a host would get of such files\n",
     RunTable},
    {"diff", 2, 2, kEncoding | kForce | kTolerance,
     "usage: tovra diff [--tolerance ABS] [--relative REL] A B\n"
     "\n"
     "The slots in which the data sets of A and B differ, one line each:\n"
     "  DFELD[4]: -82.78 -> nan\n"
     "  KTEIL: \"Test\" -> \"Test 2\"\n"
     "  CFELD[2]: \"x\" -> (none)\n"
     "\n"
     "  --tolerance ABS   reals within ABS of each other are equal\n"
     "  --relative REL    reals within REL of the larger magnitude are equal\n"
     "\n"
     "exit status: 0 the same, 1 different, 2 trouble\n",
     RunDiff},
};

int UsageError(const std::string &text, const char *command) {
    Error(text);
    if (command) {
        std::fprintf(stderr, "Try 'tovra %s --help'.\n", command);
    } else {
        std::fprintf(stderr, "Try 'tovra --help'.\n");
    }
    return kUsageError;
}

// The whole help of a command: its text and the common lines.
std::string Help(const Command &c) {
    std::string h = c.help;
    if ((c.options & kEncoding) && std::strstr(c.help, "--encoding NAME ") == nullptr) h += kEncodingHelp;
    if (std::strstr(c.help, "exit status") == nullptr) {
        h += "\nexit status: 0 done, 1 a file could not be read, converted or written,\n"
             "2 a file not taken whole (nothing written), bad arguments\n";
    }
    return h;
}

bool ParseNumber(const std::string &text, double &out) {
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && out >= 0;
}

int Main(int argc, char **argv) {
    if (argc < 2) return UsageError("no command given", nullptr);
    std::string first = argv[1];
    if (first == "-h" || first == "--help" || first == "help") {
        if (argc > 2) {
            for (const Command &c : kCommands) {
                if (argv[2] == std::string(c.name)) return WriteOut(Help(c)) ? 0 : 1;
            }
            return UsageError("unknown command '" + std::string(argv[2]) + "'", nullptr);
        }
        return WriteOut(kMainHelp) ? 0 : 1;
    }
    if (first == "--version") return WriteOut("tovra " TOVRA_VERSION_STRING "\n") ? 0 : 1;
    const Command *cmd = nullptr;
    for (const Command &c : kCommands) {
        if (first == c.name) cmd = &c;
    }
    if (cmd == nullptr) {
        if (!first.empty() && first[0] == '-') return UsageError("unknown option '" + first + "'", nullptr);
        return UsageError("unknown command '" + first + "'", nullptr);
    }
    std::string encoding = "cp1252";
    Options options;
    std::vector<std::string> args;
    bool optionsEnd = false;
    auto value = [&](int &i, const std::string &a, const std::string &name, std::string &out) {
        if (a == name) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
        } else {
            out = a.substr(name.size() + 1);
        }
        return true;
    };
    auto is = [](const std::string &a, const std::string &name) {
        return a == name || a.compare(0, name.size() + 1, name + "=") == 0;
    };
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        std::string v;
        const unsigned o = cmd->options;
        if (optionsEnd || a == "-" || a.size() < 2 || a[0] != '-') {
            args.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "-h" || a == "--help") {
            return WriteOut(Help(*cmd)) ? 0 : 1;
        } else if ((o & kEncoding) && is(a, "--encoding")) {
            if (!value(i, a, "--encoding", encoding)) return UsageError("--encoding needs a code page name", cmd->name);
            options.encodingGiven = true;
        } else if ((o & kForce) && a == "--force") {
            options.force = true;
        } else if ((o & kQuiet) && (a == "-q" || a == "--quiet")) {
            options.quiet = true;
        } else if ((o & kInPlace) && (a == "-i" || a == "--in-place")) {
            options.inPlace = true;
        } else if ((o & kTableOptions) && a == "--host-view") {
            options.hostView = true;
        } else if ((o & kTableOptions) && (a == "--progress" || a == "--no-progress")) {
            options.progress = a == "--progress" ? 1 : 0;
        } else if ((o & kTableOptions) && is(a, "--format")) {
            if (!value(i, a, "--format", v) || (v != "csv" && v != "jsonl"))
                return UsageError("--format takes csv or jsonl", cmd->name);
            options.format = v == "csv" ? TableFormat::Csv : TableFormat::JsonLines;
        } else if ((o & kTolerance) && (is(a, "--tolerance") || is(a, "--relative"))) {
            const std::string name = is(a, "--tolerance") ? "--tolerance" : "--relative";
            if (!value(i, a, name, v) || !ParseNumber(v, name == "--tolerance" ? options.tolerance : options.relative))
                return UsageError(name + " takes a number of 0 or more", cmd->name);
        } else {
            return UsageError(std::string(cmd->name) + ": unknown option '" + a + "'", cmd->name);
        }
    }
    options.cp = FindCodePage(encoding);
    if (options.cp == nullptr) {
        return UsageError("unknown encoding '" + encoding + "' (known: " + CodePageNames() + ")", cmd->name);
    }
    if (static_cast<int>(args.size()) < cmd->minArgs) {
        return UsageError(std::string(cmd->name) + ": missing file argument", cmd->name);
    }
    if (cmd->maxArgs >= 0 && static_cast<int>(args.size()) > cmd->maxArgs) {
        return UsageError(std::string(cmd->name) + ": too many arguments", cmd->name);
    }
    return cmd->run(args, options);
}

}  // namespace
}  // namespace tovra_tool

int main(int argc, char **argv) {
#if defined(_WIN32)
    // Bytes in and out as they are: no CR LF or 0x1A handling, so that CSV
    // rows keep their single CR LF and data files their exact bytes.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        return tovra_tool::Main(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tovra: %s\n", e.what());
        return 2;
    }
}
