// The ways every command loads, writes and reports (command.h).
#include "command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tovra_tool {

void Error(const std::string &text) { std::fprintf(stderr, "tovra: %s\n", text.c_str()); }

int UsageError(const std::string &text, const char *command) {
    Error(text);
    if (command) {
        std::fprintf(stderr, "Try 'tovra %s --help'.\n", command);
    } else {
        std::fprintf(stderr, "Try 'tovra --help'.\n");
    }
    return kUsageError;
}

// Writes to standard output; a failure (a full disk, a closed pipe) is
// reported once.
bool WriteOut(const std::string &text) {
    static bool failed = false;
    if (failed) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
    failed = true;
    Error(std::string("cannot write to standard output: ") + (errno ? SystemReason(errno) : "write error"));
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
int Load(const std::string &name, Loaded &data, const Options &options, const std::string *bytes,
         std::string *notWhole) {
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

const char kStrictHelp[] = "  --strict          refuse a file that 'tovra check' finds errors in (a\n"
                           "                    host reads it otherwise than it says); without it\n"
                           "                    they are warnings\n";

const char kFoldersHelp[] = "  --glob PATTERN    the files a FILE that is a folder stands for (*.dat)\n"
                            "  -r, --recursive   and those of its subfolders (a folder reached again\n"
                            "                    through a link is not listed twice)\n";

const char kEncodingHelp[] = "  --encoding NAME   code page of the texts: cp1252 (default), cp850,\n"
                             "                    cp437, latin1\n";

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

}  // namespace tovra_tool
