#include "dataset/apply.h"

#include <charconv>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "core/numbers.h"
#include "core/platform.h"
#include "core/save.h"
#include "dataset/check.h"
#include "dataset/names.h"
#include "dataset/real_text.h"
#include "dataset/show.h"

namespace tovra {

namespace {

// The number `text` holds, blanks around it allowed; false for anything
// else (text after the number, no number).
bool FullNumber(const std::string &text, double *out) {
    NumberScan scan;
    double v = ParseReal(text.c_str(), &scan);
    if (!scan.digits) return false;
    std::size_t k = scan.used;
    while (k < text.size() && IsCSpace(text[k])) ++k;
    if (k != text.size()) return false;
    *out = v;
    return true;
}

// The 15 significant digits of `v` and its decimal exponent, rounded from
// the exact value (`shortest` false) or, as a spreadsheet rounds, half up
// from the shortest text that reads back as `v` (6987184451877.305 ->
// ...877.31, where the exact value ...877.3046875 gives ...877.30).
std::pair<std::string, int> Digits15(double v, bool shortest) {
    char buf[40];
    auto r = shortest ? std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific)
                      : std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    std::string text(buf, r.ptr);
    std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') digits += text[i];
    }
    int exponent = std::atoi(text.c_str() + e + 1);
    if (digits.size() > 15) {
        bool up = digits[15] >= '5';
        digits.resize(15);
        for (int i = 14; up && i >= 0; --i) {
            up = digits[static_cast<std::size_t>(i)] == '9';
            digits[static_cast<std::size_t>(i)] = up ? '0' : static_cast<char>(digits[static_cast<std::size_t>(i)] + 1);
        }
        if (up) {
            digits.insert(digits.begin(), '1');
            digits.resize(15);
            ++exponent;
        }
    }
    digits.resize(15, '0');
    return {(v < 0 ? "-" : "") + digits, exponent};
}

// Equal to 15 significant digits, as a spreadsheet keeps a real: `cell`
// is `file` rounded to 15 digits, by either way of rounding.
bool Same15(double file, double cell) {
    if (std::isnan(file) || std::isnan(cell)) return std::isnan(file) && std::isnan(cell);
    if (!std::isfinite(file) || !std::isfinite(cell) || file == 0 || cell == 0) return file == cell;
    const auto kept = Digits15(cell, false);
    return kept == Digits15(file, false) || kept == Digits15(file, true);
}

// Whether `cell` is the finite real `file` rounded (from its exact value)
// to `digits` significant digits.
bool RoundedTo(double file, double cell, int digits) {
    if (!std::isfinite(file) || !std::isfinite(cell)) return false;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, file, std::chars_format::scientific, digits - 1);
    double back = 0;
    return r.ec == std::errc() && std::from_chars(buf, r.ptr, back).ec == std::errc() && back == cell;
}

// Equal to 16 significant digits: an xlsx sheet that openpyxl (pandas'
// writer) made holds a real so ("%.16g" of the exact value).
bool Same16(double file, double cell) { return RoundedTo(file, cell, 16); }

// Whether the cell spells an infinity out ("inf", "-Infinity"), rather
// than holding a number too large for a real.
bool SpelledInfinity(const std::string &cell) {
    for (char c : cell) {
        if (std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Whether `cell` is the real `file` as a spreadsheet shows it in few
// digits and saves it "as shown": in exponent form ("1.23E+17" for
// 1.2345678901234568e+17), the file's real rounded to the digits shown.
// A number typed in full is never taken so.
bool ShownShort(double file, double cell, const std::string &text) {
    if (!std::isfinite(file) || !std::isfinite(cell) || file == 0) return false;
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string::npos) return false;
    int digits = 0;
    bool leading = true;
    for (std::size_t i = 0; i < e; ++i) {
        const char c = text[i];
        if (!std::isdigit(static_cast<unsigned char>(c))) continue;
        if (leading && c == '0') continue;
        leading = false;
        ++digits;
    }
    return digits > 0 && digits < 15 && RoundedTo(file, cell, digits);
}

// Whether a spreadsheet route may bring the text back as an empty cell:
// the empty text; one that pandas reads as missing by default ("NA",
// "null", "#N/A" and the like); one that a sheet takes for a formula
// ("=1+1", stored as a formula that comes back without its text) or an
// error value ("#DIV/0!").
bool MayComeBackEmpty(const std::string &text) {
    static const char *const kMissingLooking[] = {
        "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN", "<NA>", "N/A", "NA",
        "NULL", "NaN", "None", "n/a", "nan", "null", "#DIV/0!", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!"};
    if (text.empty() || text[0] == '=') return true;
    for (const char *m : kMissingLooking) {
        if (text == m) return true;
    }
    return false;
}

bool SameReal(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The section and slot a column names ("DFELD[3]"), or false.
bool Column(const std::string &name, int *section, int *index) {
    const std::size_t open = name.find('[');
    if (open == std::string::npos || name.back() != ']') return false;
    const std::string_view head(name.data(), open);
    for (int s = kIfeld; s < kSectionCount; ++s) {
        if (head != kSections[s].name) continue;
        const char *first = name.data() + open + 1;
        const char *last = name.data() + name.size() - 1;
        int i = -1;
        auto r = std::from_chars(first, last, i);
        if (r.ec != std::errc() || r.ptr != last || i < 0 || i >= kSections[s].slots) return false;
        *section = s;
        *index = i;
        return true;
    }
    return false;
}

// The same data, real for real to the bit.
bool SameData(const Record &a, const Record &b) {
    auto sameReals = [](const std::vector<double> &x, const std::vector<double> &y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
    };
    return a.head == b.head && a.ifeld == b.ifeld && a.cfeld == b.cfeld && sameReals(a.dfeld, b.dfeld) &&
           sameReals(a.pfeld, b.pfeld);
}

std::size_t ListSize(const Record &r, int s) {
    switch (s) {
        case kIfeld: return r.ifeld.size();
        case kDfeld: return r.dfeld.size();
        case kCfeld: return r.cfeld.size();
        default: return r.pfeld.size();
    }
}

// A row's cell: nullptr where the column is absent, else empty or a value.
using Cell = const std::optional<std::string> *;

}  // namespace

Record ApplyRow(const Record &file, const TableRow &row, const CodePage &cp, std::vector<Problem> &problems) {
    auto said = [&](bool error, int section, int index, const std::string &message) {
        problems.push_back({error, section, index, message});
    };
    Cell kteil = nullptr;
    std::vector<Cell> cells[kSectionCount];
    for (int s = kIfeld; s < kSectionCount; ++s) cells[s].assign(static_cast<std::size_t>(kSections[s].slots), nullptr);
    bool named = false;
    for (const auto &[name, value] : row.cells) {
        int s = 0, i = 0;
        if (name == std::string_view("file")) {
            if (named) said(true, -1, -1, "column \"file\" twice");
            named = true;
            continue;
        }
        if (name == std::string_view("version")) continue;  // ApplyTable's business
        if (name == std::string_view("status")) {
            // The mark of a row that tovra table --force took from a file
            // not taken whole: what a host would get, not the file's data.
            if (value && !value->empty()) said(true, -1, -1, "the row is marked \"" + *value + "\": it holds no data set");
            continue;
        }
        Cell *cell = name == std::string_view("KTEIL") ? &kteil
                     : Column(name, &s, &i)             ? &cells[s][static_cast<std::size_t>(i)]
                                                        : nullptr;
        if (cell == nullptr) {
            said(true, -1, -1, "unknown column \"" + name + "\"");
            continue;
        }
        if (*cell != nullptr) {
            said(true, -1, -1, "column \"" + name + "\" twice");
            continue;
        }
        *cell = &value;
    }

    // A text cell: encoded into the code page; the file's text where the
    // cell is only that text read as a number.
    auto text = [&](int s, int i, const std::string &cell, const std::string *old, std::string &out) {
        long bad = 0;
        if (!EncodeText(cp, cell, out, &bad)) {
            said(true, s, i, bad < 0 ? "malformed UTF-8" : "character " + DescribeChar(bad) + " is not in " + CodePageName(cp));
            return;
        }
        // The file's text as `table --excel` wrote it for spreadsheets.
        if (old && out.size() == old->size() + 1 && out[0] == '\'' && out.compare(1, std::string::npos, *old) == 0 &&
            NeedsDefusing(*old)) {
            out = *old;
            return;
        }
        double a = 0, b = 0;
        if (old && *old != out && FullNumber(*old, &a) && FullNumber(out, &b) && a == b) {
            said(false, s, i,
                 QuotedText(&cp, out) + " is the file's text " + QuotedText(&cp, *old) +
                     " read as a number (a spreadsheet's doing): the file's text is kept");
            out = *old;
        }
    };

    auto keptNote = [&cp](const std::string &old) {
        return "an empty cell where the file holds " + QuotedText(&cp, old) +
               " (a text a spreadsheet or pandas brings back empty): the file's text is kept";
    };
    Record r = file;
    if (kteil != nullptr && !kteil->has_value() && !file.head.empty() && MayComeBackEmpty(file.head)) {
        said(false, kKteil, -1, keptNote(file.head));
    } else if (kteil != nullptr) {
        text(kKteil, -1, kteil->value_or(""), &file.head, r.head);
    }
    for (int s = kIfeld; s < kSectionCount; ++s) {
        const std::vector<Cell> &c = cells[s];
        bool any = false;
        for (const Cell cell : c) any = any || cell != nullptr;
        if (!any) continue;  // no column of the list: as the file has it
        const std::size_t had = ListSize(file, s);
        std::vector<std::int32_t> ints;
        std::vector<double> reals;
        std::vector<std::string> texts;
        int firstEmpty = -1;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const int at = static_cast<int>(i);
            // An empty cell where the file holds an empty text, or one a
            // spreadsheet route brings back empty, is the file's text: an
            // xlsx sheet or a CSV file a spreadsheet saved keeps no empty
            // text apart from an empty cell.
            const bool keptText = c[i] != nullptr && s == kCfeld && !c[i]->has_value() && firstEmpty < 0 && i < had &&
                              MayComeBackEmpty(file.cfeld[i]);
            if (keptText && !file.cfeld[i].empty()) said(false, s, at, keptNote(file.cfeld[i]));
            const bool fromFile = c[i] == nullptr || keptText;
            if (fromFile ? i >= had : !c[i]->has_value()) {
                if (firstEmpty < 0) firstEmpty = at;
                continue;
            }
            if (firstEmpty >= 0) {
                said(true, s, at,
                     "a value after the empty cell " + Place(s, firstEmpty) + ": an empty cell ends the list");
                break;
            }
            static const std::string kNone;
            const std::string &cell = fromFile ? kNone : **c[i];
            double v = 0;
            switch (s) {
                case kIfeld:
                    if (fromFile) {
                        ints.push_back(file.ifeld[i]);
                    } else if (!FullNumber(cell, &v) || std::floor(v) != v) {
                        said(true, s, at, "\"" + cell + "\": an integer is expected");
                    } else if (v < -2147483648.0 || v > 2147483647.0) {
                        said(true, s, at, "\"" + cell + "\" is outside the 32-bit range");
                    } else {
                        ints.push_back(static_cast<std::int32_t>(v));
                    }
                    break;
                case kCfeld:
                    texts.emplace_back(fromFile ? file.cfeld[i] : std::string());
                    if (!fromFile) text(s, at, cell, i < had ? &file.cfeld[i] : nullptr, texts.back());
                    break;
                default: {
                    const std::vector<double> &was = s == kDfeld ? file.dfeld : file.pfeld;
                    if (fromFile) {
                        reals.push_back(was[i]);
                    } else if (!FullNumber(cell, &v)) {
                        said(true, s, at, "\"" + cell + "\": a number (or inf, -inf, nan) is expected");
                    } else if (std::isinf(v) && !SpelledInfinity(cell)) {
                        said(true, s, at, "\"" + cell + "\" is too large for a real (beyond 1.8e308)");
                    } else {
                        // A spreadsheet keeps 15 digits, an xlsx sheet that
                        // openpyxl wrote 16: the file's exact value where they agree.
                        const bool kept = i < had && (SameReal(was[i], v) || Same15(was[i], v) || Same16(was[i], v));
                        if (!kept && i < had && ShownShort(was[i], v, cell)) {
                            said(false, s, at,
                                 "\"" + cell + "\" is the file's real " + RealText(was[i]) +
                                     " as a spreadsheet shows it (saved as shown): the file's value is kept");
                            reals.push_back(was[i]);
                        } else {
                            reals.push_back(kept ? was[i] : v);
                        }
                    }
                }
            }
        }
        switch (s) {
            case kIfeld: r.ifeld = ints; break;
            case kDfeld: r.dfeld = reals; break;
            case kCfeld: r.cfeld = texts; break;
            default: r.pfeld = reals;
        }
    }
    // What is about to be written is validated; a data set the row leaves
    // as the file has it is not written.
    if (!SameData(r, file)) {
        for (Problem &p : Validate(r)) problems.push_back(std::move(p));
    }
    return r;
}

std::vector<std::string> Changes(const Record &a, const Record &b, const CodePage &cp, double tolerance,
                                 double relative) {
    std::vector<std::string> out;
    auto realsDiffer = [&](double x, double y) {
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) != std::isnan(y);
        if (x == y) return false;
        double d = std::fabs(x - y);
        return !(d <= tolerance || d <= relative * std::fmax(std::fabs(x), std::fabs(y)));
    };
    auto quoted = [&cp](const std::string &t) { return QuotedText(&cp, t); };
    if (a.head != b.head) out.push_back("KTEIL: " + quoted(a.head) + " -> " + quoted(b.head));
    for (int s = kIfeld; s < kSectionCount; ++s) {
        const std::size_t n = std::max(ListSize(a, s), ListSize(b, s));
        for (std::size_t i = 0; i < n; ++i) {
            const bool inA = i < ListSize(a, s), inB = i < ListSize(b, s);
            const std::vector<double> &x = s == kDfeld ? a.dfeld : a.pfeld;
            const std::vector<double> &y = s == kDfeld ? b.dfeld : b.pfeld;
            bool differ = inA != inB || (s == kIfeld   ? a.ifeld[i] != b.ifeld[i]
                                         : s == kCfeld ? a.cfeld[i] != b.cfeld[i]
                                                       : realsDiffer(x[i], y[i]));
            if (!differ) continue;
            auto shown = [&](const Record &r, const std::vector<double> &reals, bool in) -> std::string {
                if (!in) return "(none)";
                if (s == kIfeld) return std::to_string(r.ifeld[i]);
                if (s == kCfeld) return quoted(r.cfeld[i]);
                return RealText(reals[i]);
            };
            out.push_back(Place(s, static_cast<int>(i)) + ": " + shown(a, x, inA) + " -> " + shown(b, y, inB));
        }
    }
    return out;
}

bool NeedsDefusing(const std::string &text) {
    std::size_t i = text.find_first_not_of('\'');
    if (i == std::string::npos) return false;
    return std::strchr("=+-@\t\r", text[i]) != nullptr && text[i] != '\0';
}

std::string InFolder(const std::string &dir, const std::string &file) {
    const bool absolute = !file.empty() && (file[0] == '/' || file[0] == '\\' || (file.size() > 1 && file[1] == ':'));
    if (file.empty() || absolute || dir.empty()) return file;
    return dir + (dir.back() == '/' || dir.back() == '\\' ? "" : "/") + file;
}

namespace {

// Where a row's file leads.
struct RowFile {
    std::string path;  // the name in its folder, as shown
    std::string real;  // the file itself, every link resolved
    std::string key;   // one file's mark, however spelt: its identity, or for a new file its path
    bool exists = false;
};

// Finds the file `file` names in `base`, without opening it; false with
// `*why` where it is not to be written.
bool FindRowFile(const std::string &base, const std::string &file, const ApplyOptions &options, RowFile *out,
                 std::string *why) {
    out->path = InFolder(base, file);
    FileFacts facts;
    switch (LookAt(out->path.c_str(), &facts)) {
        case Lookup::Missing: break;
        case Lookup::Failed: *why = "cannot look at it"; return false;
        case Lookup::Found: out->exists = true; break;
    }
    if (out->exists) {
        if (!CanonicalPath(out->path.c_str(), &out->real) || LookAt(out->real.c_str(), &facts) != Lookup::Found) {
            *why = "a link that leads nowhere";
            return false;
        }
        if (!facts.identity.regular) {
            *why = "not a regular file (a folder, FIFO or device is never opened)";
            return false;
        }
        char key[48];
        std::snprintf(key, sizeof key, "%llx:%llx", static_cast<unsigned long long>(facts.identity.volume),
                      static_cast<unsigned long long>(facts.identity.index));
        out->key = key;
    } else {
        if (!options.create) {
            *why = "no such file (--create makes it)";
            return false;
        }
        std::string parent, name, folder;
        SplitPath(out->path, &parent, &name);
        if (name.empty() || name == "." || name == ".." || !CanonicalPath(parent.c_str(), &folder)) {
            *why = "no such folder";
            return false;
        }
        out->real = JoinPath(folder, name);
        out->key = out->real;
    }
    if (!options.anywhere) {
        std::string top;
        const std::string folder = !options.within.empty() ? options.within : base.empty() ? "." : base;
        if (!CanonicalPath(folder.c_str(), &top) || !InsideFolder(top, out->real)) {
            *why = "outside the folder " + folder + " of the table's files (--anywhere writes it all the same)";
            return false;
        }
    }
    return true;
}

// The cell of a row's "version" column, or nullptr.
const std::string *VersionCell(const TableRow &row) {
    for (const auto &[name, value] : row.cells) {
        if (name == "version") return value && !value->empty() ? &*value : nullptr;
    }
    return nullptr;
}

}  // namespace

ApplyReport ApplyTable(RowSource &rows, const ApplyOptions &options, const CodePage &cp) {
    ApplyReport report;
    auto error = [&](const std::string &where, const std::string &message) {
        report.problems.push_back({where, true, message});
    };
    // Only what is to be written is kept until every row has been seen.
    struct Planned {
        RowFile file;
        Record after;
        std::vector<std::string> changes;
        std::string bytes;
    };
    std::vector<Planned> plan;
    long unchanged = 0;
    std::map<std::string, std::string> named;  // a file's key -> where its row stands
    auto loaded = std::make_unique<Loaded>();
    TableRow row;
    std::string where, why;
    while (rows.Next(row, &where, &why)) {
        // "t.csv:2" where the source names its table, else "line 2".
        const std::string line = where.empty() ? "line " + std::to_string(row.line) : where + ":" + std::to_string(row.line);
        if (row.file.empty()) {
            error(where.empty() ? "row at " + line : line, "no file named in the \"file\" column");
            continue;
        }
        RowFile file;
        std::string refusal;
        if (!FindRowFile(row.base.empty() ? options.dir : row.base, row.file, options, &file, &refusal)) {
            error(file.path, refusal + " (" + line + ")");
            continue;
        }
        const std::string &path = file.path;
        auto [at, fresh] = named.emplace(file.key, line);
        if (!fresh) {
            error(path, "a file that another row names too (" + at->second + " and " + line + ")");
            continue;
        }
        Record before;
        std::vector<Finding> misreads;
        if (file.exists) {
            LoadResult r = options.force ? LoadFile(file.real.c_str(), *loaded)
                                         : LoadAndLook(file.real.c_str(), *loaded, misreads);
            if (r.outcome.Failed()) {
                error(path, std::string(r.outcome.end == ReadEnd::CannotOpen ? "cannot open it: " : "cannot read it: ") +
                                std::strerror(r.error));
                continue;
            }
            if (!r.Whole() && !options.force) {
                error(path, r.Why() + " (--force: apply the row to what a host gets)");
                continue;
            }
            before = ToRecord(*loaded);
        }
        // The version the row was made from: a save since (a host's) would
        // be undone by the row's old values.
        if (const std::string *version = VersionCell(row)) {
            const std::string now = file.exists ? DataSetVersion(*loaded) : "none: the file is gone";
            if (*version != now && !options.overwrite) {
                error(path, "changed since the table was made from it (version " + *version + " in the table, " + now +
                                " now): its row would undo that (--overwrite applies it all the same)");
                continue;
            }
        }
        const Finding *damage = nullptr;
        for (const Finding &f : misreads) {
            if (f.damaged && damage == nullptr) damage = &f;
        }
        if (damage != nullptr) {
            error(path, "the file is damaged: line " + std::to_string(damage->line) + ": " + damage->message +
                            " (--force applies the row to what a host gets)");
            continue;
        }
        std::vector<Problem> problems;
        Record after = ApplyRow(before, row, cp, problems);
        std::vector<std::string> changes = Changes(before, after, cp);
        if (!misreads.empty()) {
            // A file a host reads otherwise than it says: left as it is
            // where its row changes nothing, else refused.
            if (changes.empty()) {
                report.problems.push_back({path, false, "'tovra check' finds errors in it; its row changes nothing: left as it is"});
                ++unchanged;
                continue;
            }
            error(path, "'tovra check' finds errors in it: data a host loses or misplaces (--force writes it all the same)");
            continue;
        }
        for (const Problem &q : problems) {
            report.problems.push_back({path, q.error, (q.section < 0 ? "" : Place(q.section, q.index) + ": ") + q.message});
        }
        if (changes.empty() && file.exists) {
            ++unchanged;  // not written: its bytes and times stay
            continue;
        }
        plan.push_back({std::move(file), std::move(after), std::move(changes), std::string()});
    }
    if (!why.empty()) error(where, why);
    auto refused = [&report] {
        for (const ApplyReport::Said &s : report.problems) report.refused = report.refused || s.error;
        return report.refused;
    };
    if (refused()) return report;
    report.unchanged = unchanged;

    // Every new file written and flushed beside its target first.
    std::vector<std::unique_ptr<StagedSave>> staged;
    for (Planned &p : plan) {
        p.bytes = FileBytes(p.after);
        staged.push_back(std::make_unique<StagedSave>());
        SaveResult r = StageSave(p.file.real.c_str(), p.bytes.data(), p.bytes.size(), *staged.back());
        if (r.status != SaveStatus::Done) {
            error(p.file.path, std::string("cannot be written: ") + std::strerror(r.error != 0 ? r.error : EIO));
        }
    }
    if (refused()) return report;  // the staged files go with `staged`
    bool stop = options.dryRun;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        ApplyReport::FileChange change{plan[i].file.path, std::move(plan[i].changes)};
        if (!stop) {
            SaveResult r = CommitSave(*staged[i]);
            change.tried = true;
            change.written = r.status == SaveStatus::Done;
            change.error = change.written ? 0 : r.error != 0 ? r.error : EIO;
            stop = !change.written;  // the rest stay as they are
        }
        report.files.push_back(std::move(change));
    }
    return report;
}

ApplyReport ApplyTable(const std::vector<TableRow> &rows, const ApplyOptions &options, const CodePage &cp) {
    struct Rows : RowSource {
        const std::vector<TableRow> &rows;
        std::size_t next = 0;
        explicit Rows(const std::vector<TableRow> &r) : rows(r) {}
        bool Next(TableRow &row, std::string *, std::string *) override {
            if (next >= rows.size()) return false;
            row = rows[next++];
            return true;
        }
    } source(rows);
    return ApplyTable(source, options, cp);
}

}  // namespace tovra
