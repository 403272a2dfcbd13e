// tovra fmt IN [OUT] and fmt -i FILE...: read and written back in the canonical form.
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

}  // namespace

extern const Command kFmtCommand = {"fmt", 1, -1, kForce | kInPlace | kFolders,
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
 RunFmt};

}  // namespace tovra_tool
