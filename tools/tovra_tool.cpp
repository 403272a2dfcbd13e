// tovra: shows, checks, converts and rewrites data files with the
// library's own reader and writer.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "dataset/check.h"
#include "dataset/names.h"
#include "file_args.h"
#include "json_io.h"
#include "load_save.h"
#include "table.h"
#include "table_read.h"
#include "tool_message.h"
#include "tovra.h"

namespace tovra_tool {
namespace {

constexpr int kUsageError = 2;
// The exit status when standard output cannot be written (a full disk, a
// closed pipe), in every command.
constexpr int kOutputFailed = 2;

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

// Why a file could not be loaded, beside the library's own message:
// "cannot open x: No such file or directory".
std::string FailureReason(const std::string &name, const LoadResult &r) {
    int error = r.error;
    std::string what = r.outcome.end == tovra::ReadEnd::CannotOpen ? "cannot open " : "cannot read ";
    std::string why = error == EFBIG ? "larger than 256 MiB, which no data file is" : SystemReason(error);
    return what + Shown(name) + ": " + why;
}

// Loads `name`; 0 when the data set may be used, else the exit status
// (1 cannot be opened or read, 2 not taken whole), with a message.
int Load(const std::string &name, Loaded &data, const Options &options, const std::string *bytes = nullptr,
         std::string *notWhole = nullptr) {
    // What a host reads otherwise than the file says (a decimal comma, a
    // label that moves the value, a byte order mark): never passed over in
    // silence.
    std::vector<Finding> misread;
    LoadResult r = LoadData(name, data, bytes, options.misreads ? &misread : nullptr,
                            options.encodingGiven ? options.cp : nullptr);
    if (notWhole) *notWhole = r.Whole() ? "" : r.Why();
    // A file that could not be opened or read has given nothing: --force
    // does not make a data set of it.
    if (r.outcome.Failed()) {
        Error(FailureReason(name, r));
        return 1;
    }
    bool damaged = false;
    for (const Finding &f : misread) {
        damaged = damaged || f.damaged;
        const bool refused = options.strict || (f.damaged && !options.force);
        std::fprintf(stderr, "%s:%ld: %s: %s\n", Shown(name).c_str(), f.line, refused ? "error" : "warning",
                     f.message.c_str());
    }
    // A damaged file (cut off, line ends no writer makes) is read as a
    // host would only when asked: what it holds is not what it was to.
    if (damaged && !options.force) {
        std::fprintf(stderr, "%s: error: the file is damaged; %s (--force: what a host would get)\n",
                     Shown(name).c_str(), options.skipBad ? "skipped" : "nothing written");
        return 2;
    }
    if ((r.Whole() || options.force) && (misread.empty() || !options.strict)) return 0;
    if (r.Whole() || options.force) {
        std::fprintf(stderr, "%s: error: a host reads it otherwise than it says (see 'tovra check'); %s\n",
                     Shown(name).c_str(), options.skipBad ? "skipped" : "nothing written (--strict)");
        return 2;
    }
    if (!options.skipBad) {
        std::fprintf(stderr, "%s: error: %s; nothing written (--force: what a host would get)\n",
                     Shown(name).c_str(), r.Why().c_str());
    } else {
        std::fprintf(stderr, "%s: skipped: %s\n", Shown(name).c_str(), r.Why().c_str());
    }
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
        if (!WriteOut(text)) return kOutputFailed;
    }
    return status;
}

int RunJson(const std::vector<std::string> &args, const Options &options) {
    int status = 0;
    for (const std::string &name : args) {
        auto data = std::make_unique<Loaded>();
        std::string notWhole;
        int s = Load(name, *data, options, nullptr, &notWhole);
        status = std::max(status, s);
        if (s != 0) continue;
        std::string json;
        long line = 0;
        std::string why;
        std::string shown = Shown(name);
        // Several files: JSON Lines, each object naming its file (and
        // marked where --force took what a host gets, as table marks it).
        if (!ToJson(*data, *options.cp, json, &line, &why, args.size() > 1 ? &shown : nullptr, &notWhole)) {
            std::fprintf(stderr, "%s:%ld: error: %s (choose the file's code page with --encoding)\n", shown.c_str(),
                         line, why.c_str());
            status = std::max(status, 1);
            continue;
        }
        if (!WriteOut(json)) return kOutputFailed;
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
        if (args[1] != "-") return 1;
        Error(std::string("cannot write to standard output: ") + std::strerror(errno));
        return kOutputFailed;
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
    // A file already in the canonical form is left as it is, its date too.
    std::string now;
    if (out == in && in != "-" && ReadInput(in, now) && now == tovra::FileBytes(data)) return 0;
    if (!SaveDataFile(out, data)) {
        if (out != "-") return 1;
        Error(std::string("cannot write to standard output: ") + std::strerror(errno));
        return kOutputFailed;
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
        if (!WriteOut(out)) return kOutputFailed;
        int s = CheckStatus(findings);
        ++counts[s];
        status = std::max(status, s);
    }
    if (args.size() > 1 &&
        !WriteOut(std::to_string(args.size()) + " files: " + std::to_string(counts[0]) + " clean, " +
                  std::to_string(counts[1]) + " with warnings, " + std::to_string(counts[2]) + " with errors\n"))
        return kOutputFailed;
    return status;
}

int RunTable(const std::vector<std::string> &args, const Options &options) {
    const bool progress = options.progress == 1 || (options.progress < 0 && args.size() >= 100 && ::isatty(2));
    // Every row first: the table is written only when every file could be
    // taken whole, unless --skip-bad leaves the others out or --force
    // takes them with what a host gets, marked in a status column.
    std::string table = options.format == TableFormat::JsonLines ? ""
                        : options.format == TableFormat::Excel ? "\xEF\xBB\xBF" + TableHeader(options.force)
                                                               : TableHeader(options.force);
    int status = 0;
    long skipped = 0;
    auto data = std::make_unique<Loaded>();
    const std::string tableFolder = tovra::StandardOutputFolder();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (progress && (i % 100 == 0 || i + 1 == args.size()))
            std::fprintf(stderr, "\r%zu of %zu files", i + 1, args.size());
        std::string notWhole;
        int s = Load(args[i], *data, options, nullptr, &notWhole);
        status = std::max(status, s);
        if (s != 0) {
            ++skipped;
            continue;
        }
        std::string row, why;
        // Named from the table's folder where it goes to a file, as apply
        // looks for them.
        const std::string name = tableFolder.empty() || args[i] == "-" ? Shown(args[i]) : tovra::NameFrom(tableFolder, args[i]);
        if (!TableRow(options.format, name, *data, *options.cp, options.hostView,
                      options.force ? &notWhole : nullptr, row, &why)) {
            std::fprintf(stderr, "%s: %s: %s (choose the file's code page with --encoding)\n",
                         Shown(args[i]).c_str(), options.skipBad ? "skipped" : "error", why.c_str());
            status = std::max(status, 1);
            ++skipped;
            continue;
        }
        table += row;
    }
    if (progress) std::fprintf(stderr, "\n");
    if (status != 0 && !options.force && !options.skipBad) {
        Error("table: nothing written (--skip-bad: the rows of the files taken whole)");
        return status;
    }
    if (options.skipBad && skipped > 0) {
        Error("table: " + std::to_string(skipped) + " of " + std::to_string(args.size()) + " files left out");
        status = 1;
    }
    return WriteOut(table) ? status : kOutputFailed;
}

// diff REF FILE...: each FILE against REF; with several, every line names
// its file; -q: one line for each file that differs.
int RunDiff(const std::vector<std::string> &args, const Options &options) {
    auto ref = std::make_unique<Loaded>();
    if (Load(args[0], *ref, options) != 0) return 2;
    const bool several = args.size() > 2;
    int status = 0;
    auto other = std::make_unique<Loaded>();
    long skipped = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (Load(args[i], *other, options) != 0) {
            // --skip-bad: named (by Load) and left out of the comparison.
            if (options.skipBad) {
                ++skipped;
            } else {
                status = 2;
            }
            continue;
        }
        std::vector<std::string> lines = DiffDataSets(*ref, *other, *options.cp, options.tolerance, options.relative);
        if (lines.empty()) continue;
        if (status == 0) status = 1;
        std::string out;
        if (options.brief) {
            out = Shown(args[i]) + ": differs from " + Shown(args[0]) + " in " + std::to_string(lines.size()) +
                  (lines.size() == 1 ? " slot\n" : " slots\n");
        } else {
            for (const std::string &line : lines) out += (several ? Shown(args[i]) + ": " : "") + line + "\n";
        }
        if (!WriteOut(out)) return kOutputFailed;
    }
    if (skipped > 0) Error("diff: " + std::to_string(skipped) + " of " + std::to_string(args.size() - 1) + " files left out");
    return status;
}

// The rows of the tables named, one table after another, each read when
// its turn comes; files are named relative to the table's folder, or --dir.
class TablesRows : public tovra::RowSource {
public:
    TablesRows(const std::vector<std::string> &tables, const std::string &dir) : tables_(tables), dir_(dir) {}
    bool Next(tovra::TableRow &row, std::string *where, std::string *why) override {
        for (;;) {
            if (!reader_) {
                if (next_ >= tables_.size()) return false;
                const std::string &table = tables_[next_++];
                *where = Shown(table);
                if (!ReadInput(table, bytes_)) {
                    *why = std::string("cannot read it: ") + std::strerror(errno);
                    return false;
                }
                reader_ = std::make_unique<TableReader>(bytes_);
                folder_ = dir_;
                if (folder_.empty() && table != "-") {
                    std::size_t slash = table.find_last_of("/\\");
                    folder_ = slash == std::string::npos ? "" : table.substr(0, slash + 1);
                }
            }
            if (reader_->Next(row, why)) {
                row.base = folder_;
                return true;
            }
            if (!why->empty()) return false;
            reader_.reset();
        }
    }

private:
    const std::vector<std::string> &tables_;
    std::string dir_, bytes_, folder_;
    std::size_t next_ = 0;
    std::unique_ptr<TableReader> reader_;
};

// apply TABLE...: every row of every table applied to its file; nothing
// written where anything is refused.
int RunApply(const std::vector<std::string> &args, const Options &options) {
    TablesRows rows(args, options.dir);
    tovra::ApplyOptions how;
    how.dryRun = options.dryRun;
    how.create = options.create;
    how.force = options.force;
    how.anywhere = options.anywhere;
    how.overwrite = options.overwrite;
    tovra::ApplyReport report = tovra::ApplyTable(rows, how, *options.cp);
    for (const auto &p : report.problems) {
        std::fprintf(stderr, "%s: %s: %s\n", p.file.c_str(), p.error ? "error" : "warning", p.message.c_str());
    }
    if (report.refused) {
        Error("apply: nothing written");
        return 1;
    }
    int status = 0;
    std::string out;
    long written = 0;
    for (const auto &f : report.files) {
        if (!options.dryRun && !f.written) {
            Error(f.tried ? "cannot write " + f.path + ": " + std::strerror(f.error)
                          : "not written (stopped at the file before): " + f.path);
            status = 1;
            continue;
        }
        ++written;
        for (const std::string &c : f.changes) out += f.path + ": " + c + "\n";
        if (f.changes.empty()) out += f.path + ": a new file\n";
    }
    out += "apply: " + std::to_string(written) + (written == 1 ? " file" : " files") +
           (options.dryRun ? " would be written, " : " written, ") + std::to_string(report.unchanged) + " unchanged\n";
    return WriteOut(out) ? status : kOutputFailed;
}

const char kStrictHelp[] = "  --strict          refuse a file that 'tovra check' finds errors in (a\n"
                           "                    host reads it otherwise than it says); without it\n"
                           "                    they are warnings\n";

const char kFoldersHelp[] = "  --glob PATTERN    the files a FILE that is a folder stands for (*.dat)\n"
                            "  -r, --recursive   and those of its subfolders (a folder reached again\n"
                            "                    through a link is not listed twice)\n";

const char kEncodingHelp[] = "  --encoding NAME   code page of the texts: cp1252 (default), cp850,\n"
                             "                    cp437, latin1\n";

const Command kCommands[] = {
    {"show", 1, -1, kEncoding | kForce | kFolders | kStrict,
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
    {"json", 1, -1, kEncoding | kForce | kFolders | kStrict,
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
    {"check", 1, -1, kQuiet | kEncoding | kFolders,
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
    {"fmt", 1, -1, kForce | kInPlace | kFolders,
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
    {"table", 1, -1, kEncoding | kForce | kTableOptions | kFolders | kSkipBad | kStrict,
     "usage: tovra table [--format csv|jsonl | --excel] [--host-view] [--encoding NAME] FILE...\n"
     "\n"
     "One row per file, for spreadsheets and pandas. CSV (RFC 4180, a header\n"
     "row): file, KTEIL, IFELD[0]..IFELD[4], DFELD[0]..DFELD[169],\n"
     "CFELD[0]..CFELD[9], PFELD[0]..PFELD[14]. JSON Lines: one object a line,\n"
     "with those keys. Slots the file did not fill are empty cells (left out\n"
     "in JSON Lines); reals in the shortest exact form, inf, -inf and nan as\n"
     "pandas reads them. Nothing is written when a file is not taken whole.\n"
     "\n"
     "  --format FORMAT   csv (default) or jsonl\n"
     "  --excel           CSV for spreadsheets: UTF-8 with a byte order mark,\n"
     "                    every text cell quoted (import quoted cells as text)\n"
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
     RunTable},
    {"diff", 2, -1, kEncoding | kForce | kTolerance | kFolders | kBrief | kStrict | kSkipBad,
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
     RunDiff},
    {"apply", 1, -1, kEncoding | kForce | kApply,
     "usage: tovra apply [-n] [--dir DIR] [--create] [--force] [--anywhere] [--overwrite]\n"
     "                   [--encoding NAME] TABLE...\n"
     "\n"
     "Writes each row of TABLE (CSV or JSON Lines as 'tovra table' writes them,\n"
     "JSON Lines as 'tovra json' writes several files, with a list a section,\n"
     "also CSV as a spreadsheet saves it again: , or ; between cells, UTF-8\n"
     "with or without BOM) back into the file its \"file\" column names (relative to\n"
     "the table's folder, or DIR). Columns are matched by name; a slot whose\n"
     "column is absent keeps the file's value; an empty cell ends its list (a\n"
     "value after it is refused); integers are whole numbers (3.0 is 3); a real\n"
     "equal to the file's to 15 significant digits keeps the file's exact value;\n"
     "a text cell that is the file's text read as a number (815 for 0815) keeps\n"
     "the file's text, with a warning. Only regular files inside the table's\n"
     "folder (or DIR) are written, each by one row; a row whose \"version\" (as\n"
     "'tovra table' writes it) shows that its file changed since is refused.\n"
     "Every row is checked, and every new file written beside its target,\n"
     "before any file is replaced: one refusal, nothing written. A file whose\n"
     "data set does not change is not written. Prints each changed slot,\n"
     "PATH: SLOT: old -> new.\n"
     "\n"
     "  -n, --dry-run     print what would change, write nothing\n"
     "  --dir DIR         the folder the file names start from\n"
     "  --create          make a file that does not exist\n"
     "  --force           write a file that is not taken whole, or in which\n"
     "                    'tovra check' finds errors, all the same\n"
     "  --anywhere        write files outside the table's folder too\n"
     "  --overwrite       apply a row whose file changed since the table was\n"
     "                    made (undoing that change where the row differs)\n",
     RunApply},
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
    if (c.options & kFolders) h += kFoldersHelp;
    if (c.options & kStrict) h += kStrictHelp;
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
                if (argv[2] == std::string(c.name)) return WriteOut(Help(c)) ? 0 : kOutputFailed;
            }
            return UsageError("unknown command '" + std::string(argv[2]) + "'", nullptr);
        }
        return WriteOut(kMainHelp) ? 0 : kOutputFailed;
    }
    if (first == "--version") return WriteOut("tovra " TOVRA_VERSION_STRING "\n") ? 0 : kOutputFailed;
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
            return WriteOut(Help(*cmd)) ? 0 : kOutputFailed;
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
        } else if ((o & kTableOptions) && a == "--excel") {
            options.format = TableFormat::Excel;
        } else if ((o & kTableOptions) && is(a, "--format")) {
            if (!value(i, a, "--format", v) || (v != "csv" && v != "jsonl"))
                return UsageError("--format takes csv or jsonl", cmd->name);
            options.format = v == "csv" ? TableFormat::Csv : TableFormat::JsonLines;
        } else if ((o & kFolders) && is(a, "--glob")) {
            if (!value(i, a, "--glob", v) || v.empty()) return UsageError("--glob needs a pattern", cmd->name);
            options.files.pattern = v;
        } else if ((o & kFolders) && (a == "-r" || a == "--recursive")) {
            options.files.recursive = true;
        } else if ((o & kStrict) && a == "--strict") {
            options.strict = true;
        } else if ((o & kApply) && is(a, "--dir")) {
            if (!value(i, a, "--dir", options.dir) || options.dir.empty()) return UsageError("--dir needs a folder", cmd->name);
        } else if ((o & kApply) && (a == "-n" || a == "--dry-run")) {
            options.dryRun = true;
        } else if ((o & kApply) && a == "--create") {
            options.create = true;
        } else if ((o & kApply) && a == "--anywhere") {
            options.anywhere = true;
        } else if ((o & kApply) && a == "--overwrite") {
            options.overwrite = true;
        } else if ((o & kSkipBad) && a == "--skip-bad") {
            options.skipBad = true;
        } else if ((o & kBrief) && (a == "-q" || a == "--brief")) {
            options.brief = true;
        } else if ((o & kTolerance) && (is(a, "--tolerance") || is(a, "--relative"))) {
            const std::string name = is(a, "--tolerance") ? "--tolerance" : "--relative";
            if (!value(i, a, name, v) || !ParseNumber(v, name == "--tolerance" ? options.tolerance : options.relative))
                return UsageError(name + " takes a number of 0 or more", cmd->name);
        } else {
            return UsageError(std::string(cmd->name) + ": unknown option '" + a + "'", cmd->name);
        }
    }
    options.misreads = (cmd->options & kStrict) != 0;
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
    if (options.skipBad && options.force) return UsageError("--skip-bad and --force exclude each other", cmd->name);
    // Folders (and on Windows wildcards) become their files; diff's REF is
    // one file, and fmt takes folders only with -i.
    if ((cmd->options & kFolders) && (std::strcmp(cmd->name, "fmt") != 0 || options.inPlace)) {
        const bool diff = std::strcmp(cmd->name, "diff") == 0;
        std::vector<std::string> given(args.begin() + (diff ? 1 : 0), args.end());
        std::vector<std::string> problems;
        std::vector<std::string> files = ExpandFileArgs(given, options.files, problems);
        for (const std::string &p : problems) Error(p);
        // A table is whole or not written: a folder not listed whole stops
        // it as a file that cannot be read does.
        if (!problems.empty() && std::strcmp(cmd->name, "table") == 0 && !options.skipBad && !options.force) {
            Error("table: nothing written (--skip-bad: the rows of the files taken whole)");
            return 1;
        }
        if (diff) files.insert(files.begin(), args[0]);
        // What could not be listed counts as a file that could not be read.
        const int unlisted = problems.empty() ? 0 : std::strcmp(cmd->name, "check") == 0 || diff ? 2 : 1;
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
