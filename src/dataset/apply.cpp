#include "dataset/apply.h"

#include <algorithm>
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

const char kCheckColumn[] = "check";
const char kCheckCell[] = "4321.125";

namespace {

// The number kCheckCell spells, and what it becomes where "." is taken
// for a thousands separator.
constexpr double kCheckReal = 4321.125;
constexpr double kCheckMisread = 4321125;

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

// A number's decimal digits as its text spells them: the significant
// digits (no leading or trailing zeros) and the exponent of the first
// (1.5e3: "15", 3). False for a text that is no plain decimal number
// ("inf", "0x1p3", text around it). Whatever its magnitude: a text beyond
// the range of a real ("1.79769313486232E+308") is read too.
struct Decimal {
    bool negative = false;
    std::string digits;
    long exponent = 0;
};
bool DecimalOf(const std::string &text, Decimal *out) {
    std::size_t k = 0;
    while (k < text.size() && IsCSpace(text[k])) ++k;
    Decimal d;
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) d.negative = text[k++] == '-';
    long point = -1, at = 0, first = -1;  // digits seen; the place of the first significant one
    bool any = false;
    for (; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '.' && point < 0) {
            point = at;
        } else if (c >= '0' && c <= '9') {
            any = true;
            if (c != '0' || first >= 0) {
                if (first < 0) first = at;
                if (d.digits.size() < 40) d.digits += c;
            }
            ++at;
        } else {
            break;
        }
    }
    if (!any) return false;
    long exponent = 0;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        std::size_t e = k + 1;
        bool minus = false;
        if (e < text.size() && (text[e] == '-' || text[e] == '+')) minus = text[e++] == '-';
        if (e >= text.size() || !std::isdigit(static_cast<unsigned char>(text[e]))) return false;
        for (; e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])); ++e) {
            if (exponent < 100000) exponent = exponent * 10 + (text[e] - '0');
        }
        if (minus) exponent = -exponent;
        k = e;
    }
    while (k < text.size() && IsCSpace(text[k])) ++k;
    if (k != text.size()) return false;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (point < 0) point = at;
    d.exponent = first < 0 ? 0 : exponent + point - first - 1;
    *out = d;
    return true;
}

// `v` rounded to `n` significant digits, from its exact value or (as a
// spreadsheet rounds) half up from the shortest text that reads back as
// `v` (6987184451877.305 -> ...877.31 in 15 digits, where the exact
// value ...877.3046875 gives ...877.30).
Decimal Rounded(double v, int n, bool shortest) {
    char buf[64];
    const auto r = shortest ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                            : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, n - 1);
    Decimal d;
    DecimalOf(std::string(buf, r.ptr), &d);
    if (shortest && d.digits.size() > static_cast<std::size_t>(n)) {
        bool up = d.digits[static_cast<std::size_t>(n)] >= '5';
        d.digits.resize(static_cast<std::size_t>(n));
        for (int i = n - 1; up && i >= 0; --i) {
            char &c = d.digits[static_cast<std::size_t>(i)];
            up = c == '9';
            c = up ? '0' : static_cast<char>(c + 1);
        }
        if (up) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
        while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    }
    return d;
}

bool operator==(const Decimal &a, const Decimal &b) {
    return a.negative == b.negative && a.digits == b.digits && a.exponent == b.exponent;
}

// Whether `cell` spells the finite, non-zero real `file` rounded to `n`
// significant digits, either way of rounding. Compared as digits, so that
// a rounding beyond the range of a real (the largest real in 15 digits)
// is the file's real too.
bool RoundedTo(double file, const Decimal &cell, int n) {
    if (!std::isfinite(file) || file == 0 || cell.digits.empty()) return false;
    return cell == Rounded(file, n, false) || cell == Rounded(file, n, true);
}

// The file's real kept for a cell that a spreadsheet or xlsx sheet holds
// with fewer digits: 15 (a spreadsheet), 16 (openpyxl writes "%.16g") or
// 17, rounded either way.
bool SpreadsheetDigits(double file, const Decimal &cell) {
    return RoundedTo(file, cell, 15) || RoundedTo(file, cell, 16) || RoundedTo(file, cell, 17);
}

// Whether the real `file` does not fit a spreadsheet's reals: rounded to
// 15 or 16 digits it is beyond the range of a real (the largest reals),
// so that spreadsheets and openpyxl hold it as an infinity.
bool BeyondSpreadsheets(double file) {
    if (!std::isfinite(file) || std::fabs(file) < 1e308) return false;
    for (int n : {15, 16}) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, file, std::chars_format::scientific, n - 1);
        double back = 0;
        if (std::from_chars(buf, r.ptr, back).ec != std::errc() || std::isinf(back)) return true;
    }
    return false;
}

// The number a spreadsheet makes of a text of the file where it reads
// texts as numbers: the number the text spells ("0815", "1e5"), also with
// commas between thousands ("1,234" is 1234).
bool TextAsNumber(const std::string &text, double *out) {
    if (FullNumber(text, out)) return true;
    std::size_t k = text.find_first_not_of("+-"), digits = 0;
    if (k != 1 && k != 0) return false;
    std::string plain = text.substr(0, k);
    bool first = true;  // the group before the first comma: 1 to 3 digits, the others 3
    for (; k < text.size() && text[k] != '.'; ++k) {
        if (text[k] == ',') {
            if (digits == 0 || digits > 3 || (!first && digits != 3)) return false;
            first = false;
            digits = 0;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
        plain += text[k];
        ++digits;
    }
    if (digits != 3 || plain.size() == text.size()) return false;  // "1,23" or no comma at all
    return FullNumber(plain + text.substr(k), out);
}

// The number a text cell came back as where a spreadsheet read the text as
// a number: the number it spells, or with a decimal comma in a row that
// has them ("1,5").
bool ReadAsNumber(const std::string &cell, bool comma, double *out) {
    if (FullNumber(cell, out)) return true;
    std::string dotted = cell;
    if (comma && std::count(cell.begin(), cell.end(), ',') == 1 && cell.find('.') == std::string::npos) {
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        return FullNumber(dotted, out);
    }
    return false;
}

// Whether the cell is an infinity as a spreadsheet shows it in a number
// format ("I.NFE+00" for LibreOffice's 0.00E+00): "INF" in it, points and
// commas taken away.
bool ShownInfinity(const std::string &cell) {
    std::string letters;
    for (char c : cell) {
        if (c != '.' && c != ',') letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return letters.find("INF") != std::string::npos;
}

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
bool ShownShort(double file, const Decimal &cell, const std::string &text) {
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string::npos) return false;
    // LibreOffice's General format ("1.2E+017") shows every digit up to 15:
    // fewer are the real as typed.
    const std::size_t d = text.find_first_of("0123456789", e);
    if (d != std::string::npos && text[d] == '0' && d + 2 < text.size()) return false;
    const int digits = static_cast<int>(cell.digits.size());
    if (digits == 0 || digits >= 15) return false;
    // "1.20E+17" shows 3 digits: the rounding may end in zeros.
    for (int n = digits; n < 15; ++n) {
        if (RoundedTo(file, cell, n)) return true;
    }
    return false;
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

// Kinds of what is said of many cells alike: told once for a table.
const char kKindNumber[] = "texts read as numbers, the file's texts kept";
const char kKindEmpty[] = "empty cells where the file holds a text a spreadsheet or pandas brings back empty, kept";
const char kKindNan[] = "empty cells where the file holds nan, kept";
const char kKindShown[] = "reals saved as a spreadsheet shows them, the file's values kept";
const char kKindBeyond[] = "infinities or empty cells where the file holds a real beyond what a spreadsheet holds, kept";
const char kKindNoNumber[] = "cells that hold no number where one is expected";
const char kKindFormula[] = "texts a spreadsheet computed as formulas";
const char kKindCheck[] = "rows whose numbers were misread";
const char kKindRounded[] = "reals of the files written that are written with six decimals";

// How a row's numbers came back, from its check cell: decimal points, or
// (`*comma`) decimal commas, as a spreadsheet in a German locale saves
// them. False, with `*why`, where the numbers were misread.
bool DecimalMarkOf(const std::string &cell, bool *comma, std::string *why) {
    double v = 0;
    if (FullNumber(cell, &v) && v == kCheckReal) {
        *comma = false;
        return true;
    }
    if (ReadAsNumber(cell, true, &v) && v == kCheckReal) {  // only with its decimal comma
        *comma = true;
        return true;
    }
    const std::string how = FullNumber(cell, &v) && v == kCheckMisread
                                ? "its numbers were read with \".\" as a thousands separator (a locale with decimal "
                                  "commas): the check cell " + std::string(kCheckCell) + " came back as " + cell
                                : "its numbers were not read as written: the check cell " + std::string(kCheckCell) +
                                      " came back as \"" + cell + "\"";
    *why = how + "; read the table with the numbers in English (USA): in LibreOffice's text import the language "
                 "English (USA) (--infilter=\"CSV:44,34,76,1,,1033,true,false,,,,,false\"), in Excel Data -> From Text/CSV with "
                 "the locale English (United States)";
    return false;
}

// Whether slot `i` of section `s` holds the same in both (to the bit).
bool SameSlot(const Record &a, const Record &b, int s, std::size_t i) {
    if (i >= ListSize(a, s) || i >= ListSize(b, s)) return false;
    switch (s) {
        case kIfeld: return a.ifeld[i] == b.ifeld[i];
        case kCfeld: return a.cfeld[i] == b.cfeld[i];
        case kDfeld: return std::memcmp(&a.dfeld[i], &b.dfeld[i], sizeof(double)) == 0;
        default: return std::memcmp(&a.pfeld[i], &b.pfeld[i], sizeof(double)) == 0;
    }
}

// A row's cell: nullptr where the column is absent, else empty or a value.
using Cell = const std::optional<std::string> *;

}  // namespace

Record ApplyRow(const Record &file, const TableRow &row, const CodePage &cp, std::vector<Problem> &problems,
                bool force) {
    auto said = [&](bool error, int section, int index, const std::string &message, const char *kind = nullptr) {
        problems.push_back({error, section, index, message, kind});
    };
    Cell kteil = nullptr;
    std::vector<Cell> cells[kSectionCount];
    for (int s = kIfeld; s < kSectionCount; ++s) cells[s].assign(static_cast<std::size_t>(kSections[s].slots), nullptr);
    bool named = false;
    bool comma = false;  // the row's numbers have decimal commas (its check cell says so)
    bool checked = false;
    for (const auto &[name, value] : row.cells) {
        int s = 0, i = 0;
        if (name == std::string_view("file")) {
            if (named) said(true, -1, -1, "column \"file\" twice");
            named = true;
            continue;
        }
        if (name == std::string_view("version")) continue;  // ApplyTable's business
        if (name == std::string_view(kCheckColumn)) {
            if (checked) said(true, -1, -1, "column \"" + name + "\" twice");
            checked = true;
            // A row added by hand may leave it empty.
            std::string why;
            if (value && !value->empty() && !DecimalMarkOf(*value, &comma, &why)) said(true, -1, -1, why, kKindCheck);
            continue;
        }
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
        if (old == nullptr || *old == out) return;
        // A text as `table --excel` wrote it for spreadsheets, with an
        // apostrophe before a text a spreadsheet would compute: the file's
        // text, or (the apostrophe kept in an edit) the edited text.
        if (out.size() > 1 && out[0] == '\'' && NeedsDefusing(out.substr(1)) &&
            (out.compare(1, std::string::npos, *old) == 0 || (*old)[0] != '\'')) {
            out.erase(0, 1);
            if (*old == out) return;
        }
        double a = 0, b = 0;
        if (TextAsNumber(*old, &a) && ReadAsNumber(out, comma, &b) && a == b) {
            said(false, s, i,
                 QuotedText(&cp, out) + " is the file's text " + QuotedText(&cp, *old) +
                     " read as a number (a spreadsheet's doing): the file's text is kept",
                 kKindNumber);
            out = *old;
            return;
        }
        // A formula's result: a spreadsheet computed the file's text (and
        // "=-5" comes back as "-5"). An edit that keeps the text's first
        // character is taken as an edit.
        const std::size_t o = old->find_first_not_of('\''), n = out.find_first_not_of('\'');
        if (NeedsDefusing(*old) && (n == std::string::npos || out[n] != (*old)[o]) && !force) {
            said(true, s, i,
                 QuotedText(&cp, out) + " where the file holds " + QuotedText(&cp, *old) +
                     ": a spreadsheet may have computed the text as a formula (open the table as 'tovra table "
                     "--excel' writes it); if it is your edit, --force writes it",
                 kKindFormula);
        }
    };
    // A number cell as a number's text: with a decimal comma where the
    // row's check cell says the table has them. There a point is a
    // thousands separator (a spreadsheet that saved as shown: "1.000"),
    // refused, but in a real with an exponent or the file's real as the
    // table wrote it, a text.
    auto number = [&](int s, int i, const std::string &cell, std::string &out, const double *held) {
        out = cell;
        if (!comma) return true;
        if (cell.find('.') == std::string::npos) {
            std::replace(out.begin(), out.end(), ',', '.');
            return true;
        }
        // A point with an exponent is no thousands separator; the file's
        // real as the table wrote it ("-0.0") went to the spreadsheet as a
        // text.
        if (cell.find(',') == std::string::npos &&
            (cell.find_first_of("eE") != std::string::npos || (held != nullptr && cell == RealText(*held)))) {
            return true;
        }
        said(true, s, i, "\"" + cell + "\": a point in a number of a row whose numbers have decimal commas (its check "
                         "cell): a thousands separator? (save the numbers as stored, not as shown)", kKindNoNumber);
        return false;
    };

    auto beyondNote = [](double held) {
        return RealText(held) + ", beyond what a spreadsheet holds: the file's value is kept";
    };
    auto keptNote = [&cp](const std::string &old) {
        return "an empty cell where the file holds " + QuotedText(&cp, old) +
               " (a text a spreadsheet or pandas brings back empty): the file's text is kept";
    };
    Record r = file;
    if (kteil != nullptr && !kteil->has_value() && !file.head.empty() && MayComeBackEmpty(file.head)) {
        said(false, kKteil, -1, keptNote(file.head), kKindEmpty);
    } else if (kteil != nullptr) {
        text(kKteil, -1, kteil->value_or(""), &file.head, r.head);
    }
    for (int s = kIfeld; s < kSectionCount; ++s) {
        const std::vector<Cell> &c = cells[s];
        bool any = false;
        for (const Cell cell : c) any = any || cell != nullptr;
        if (!any) continue;  // no column of the list: as the file has it
        const std::size_t had = ListSize(file, s);
        const std::vector<double> &was = s == kDfeld ? file.dfeld : file.pfeld;
        std::vector<std::int32_t> ints;
        std::vector<double> reals;
        std::vector<std::string> texts;
        int firstEmpty = -1;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const int at = static_cast<int>(i);
            const bool empty = c[i] != nullptr && !c[i]->has_value() && firstEmpty < 0 && i < had;
            // An empty cell where the file holds an empty text, or one a
            // spreadsheet route brings back empty, is the file's text: an
            // xlsx sheet or a CSV file a spreadsheet saved keeps no empty
            // text apart from an empty cell. So is one where the file holds
            // nan, which a DataFrame and an xlsx sheet keep as empty.
            const bool keptText = empty && s == kCfeld && MayComeBackEmpty(file.cfeld[i]);
            const bool keptNan = empty && (s == kDfeld || s == kPfeld) && std::isnan(was[i]);
            // openpyxl, which reads the largest reals of a sheet as
            // infinities, saves those as empty cells.
            const bool keptBeyond = empty && (s == kDfeld || s == kPfeld) && BeyondSpreadsheets(was[i]);
            if (keptText && !file.cfeld[i].empty()) said(false, s, at, keptNote(file.cfeld[i]), kKindEmpty);
            if (keptNan) {
                said(false, s, at, "an empty cell where the file holds nan (a DataFrame's or a sheet's empty cell): "
                                   "the file's value is kept", kKindNan);
            }
            if (keptBeyond) said(false, s, at, "an empty cell where the file holds " + beyondNote(was[i]), kKindBeyond);
            const bool fromFile = c[i] == nullptr || keptText || keptNan || keptBeyond;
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
            std::string spelt;
            double v = 0;
            switch (s) {
                case kIfeld:
                    if (fromFile) {
                        ints.push_back(file.ifeld[i]);
                    } else if (!number(s, at, cell, spelt, nullptr)) {
                    } else if (!FullNumber(spelt, &v) || std::floor(v) != v) {
                        said(true, s, at, "\"" + cell + "\": an integer is expected", kKindNoNumber);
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
                    if (fromFile) {
                        reals.push_back(was[i]);
                        break;
                    }
                    if (!number(s, at, cell, spelt, i < had ? &was[i] : nullptr)) break;
                    const bool known = i < had;
                    const bool parsed = FullNumber(spelt, &v);
                    // An infinity: spelt out, beyond the range of a real, or
                    // as LibreOffice shows one in exponent form ("I.NFE+00").
                    const bool infinite = parsed ? std::isinf(v) : ShownInfinity(spelt);
                    const bool negative = parsed ? std::signbit(v) : spelt.find('-') < spelt.find_first_of("iI");
                    Decimal digits;
                    const bool same = parsed && known && SameReal(was[i], v);
                    const bool decimal = parsed && !same && DecimalOf(spelt, &digits);
                    if (same || (known && decimal && SpreadsheetDigits(was[i], digits))) {
                        // A spreadsheet keeps 15 digits, an xlsx sheet that
                        // openpyxl wrote 16: the file's exact value where
                        // they agree (beyond the range of a real too).
                        reals.push_back(was[i]);
                    } else if (known && infinite && BeyondSpreadsheets(was[i]) && negative == std::signbit(was[i])) {
                        said(false, s, at, "\"" + cell + "\" where the file holds " + beyondNote(was[i]), kKindBeyond);
                        reals.push_back(was[i]);
                    } else if (!parsed) {
                        said(true, s, at, "\"" + cell + "\": a number (or inf, -inf, nan) is expected", kKindNoNumber);
                    } else if (known && decimal && row.shown && ShownShort(was[i], digits, spelt)) {
                        said(false, s, at,
                             "\"" + cell + "\" is the file's real " + RealText(was[i]) +
                                 " as a spreadsheet shows it (saved as shown): the file's value is kept",
                             kKindShown);
                        reals.push_back(was[i]);
                    } else if (std::isinf(v) && !SpelledInfinity(spelt)) {
                        said(true, s, at, "\"" + cell + "\" is too large for a real (beyond 1.8e308)");
                    } else {
                        reals.push_back(v);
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

bool FitsSpreadsheets(double v) {
    const double a = std::fabs(v);
    return std::isfinite(v) && !(v == 0 && std::signbit(v)) && a <= 9.99999999999999e307 &&
           (a == 0 || a >= 2.2250738585072014e-308);
}

std::string TableName(const std::string &name) {
    std::string out = name;
    if (kBackslashSeparates) std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

namespace {

// Whether a row's file name starts from no folder: "/...", "\\..." or "C:...".
bool AbsoluteName(const std::string &file) {
    return !file.empty() && (file[0] == '/' || file[0] == '\\' || (file.size() > 1 && file[1] == ':'));
}

}  // namespace

std::string InFolder(const std::string &dir, const std::string &file) {
    if (file.empty() || AbsoluteName(file) || dir.empty()) return file;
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
    Lookup found = LookAt(out->path.c_str(), &facts);
    // A table made on Windows may name its files with "\" between folders:
    // where "\" is a character of a name here, the name is taken with "/"
    // instead, unless it names a file as it is (and never both).
    const bool backslash = !kBackslashSeparates && file.find('\\') != std::string::npos;
    if (backslash) {
        std::string slashed = file;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        FileFacts other;
        const Lookup there = LookAt(InFolder(base, slashed).c_str(), &other);
        if (found == Lookup::Found && there == Lookup::Found) {
            *why = "names two files: " + out->path + " and, with \"\\\" between folders as on Windows, " +
                   InFolder(base, slashed) + " (rename one)";
            return false;
        }
        if (found != Lookup::Found) {
            out->path = InFolder(base, slashed);
            found = there;
            facts = other;
        }
    }
    switch (found) {
        case Lookup::Missing: break;
        case Lookup::Failed: *why = "cannot look at it"; return false;
        case Lookup::Found: out->exists = true; break;
    }
    const std::string folder = !options.within.empty() ? options.within : base.empty() ? "." : base;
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
        std::string parent, name, real;
        SplitPath(out->path, &parent, &name);
        const bool inFolder = !name.empty() && name != "." && name != ".." && CanonicalPath(parent.c_str(), &real);
        std::string top;
        const bool outside = inFolder && !options.anywhere &&
                             (!CanonicalPath(folder.c_str(), &top) || !InsideFolder(top, JoinPath(real, name)));
        // Where the table lies elsewhere than the folder its names start
        // from, none of its files is found: --dir names that folder.
        const bool relative = !AbsoluteName(file);
        const std::string from =
            relative ? " in " + (base.empty() ? std::string("the current folder") : base) : std::string();
        const std::string dir = relative ? "--dir DIR if the table's names start from another folder" : "";
        if (backslash || !inFolder) {
            *why = (inFolder ? "no such file" : "no such file or folder") + from + (relative ? " (" + dir + ")" : "") +
                   (backslash && options.create ? "; a name with \"\\\" is never created" : "");
            return false;
        }
        if (!options.create && !outside) {
            *why = "no such file" + from + " (--create makes it" + (relative ? "; " + dir : "") + ")";
            return false;
        }
        out->real = JoinPath(real, name);  // outside: refused below, --create or not
        out->key = out->real;
    }
    if (!options.anywhere) {
        std::string top;
        if (!CanonicalPath(folder.c_str(), &top) || !InsideFolder(top, out->real)) {
            *why = "outside the folder " + folder + " of the table's files (--anywhere writes it all the same)";
            return false;
        }
    }
    return true;
}

// The cell of a row's "version" column, or nullptr where the table has
// no such column; an empty cell is "".
const std::string *VersionCell(const TableRow &row) {
    static const std::string kEmpty;
    for (const auto &[name, value] : row.cells) {
        if (name == "version") return value ? &*value : &kEmpty;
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
    // What many cells have alike is said once, of the first, with a count.
    struct Alike {
        ApplyReport::Said first;
        long count = 0;
    };
    std::vector<std::pair<const char *, Alike>> kinds;
    auto tell = [&](const std::string &path, const Problem &q, const char *kind) {
        ApplyReport::Said said{path, q.error,
                               (q.section < 0 ? "" : Place(q.section, q.index) + ": ") + q.message};
        if (kind == nullptr) {
            report.problems.push_back(std::move(said));
            return;
        }
        auto at = std::find_if(kinds.begin(), kinds.end(), [kind](const auto &k) { return k.first == kind; });
        if (at == kinds.end()) at = kinds.insert(kinds.end(), {kind, Alike{std::move(said), 0}});
        ++at->second.count;
    };
    TableRow row;
    std::string where, why;
    while (rows.Next(row, &where, &why)) {
        // "t.csv:2" where the source names its table, else "line 2".
        const std::string line = where.empty() ? "line " + std::to_string(row.line) : where + ":" + std::to_string(row.line);
        if (row.file.empty()) {
            error(where.empty() ? "row at " + line : line, "no file named in the \"file\" column");
            continue;
        }
        if (row.file.find('\0') != std::string::npos) {
            error(where.empty() ? "row at " + line : line, "a NUL in the \"file\" column: no file has such a name");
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
            if (version->empty() && !options.overwrite) {
                // A table that has the column: its row cannot show that the
                // file holds what the row was made from.
                error(path, "an empty \"version\" cell (" + line +
                                "): the row cannot show that its file is unchanged since the table was made "
                                "(--overwrite applies it all the same)");
                continue;
            }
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
        Record after = ApplyRow(before, row, cp, problems, options.force);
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
            // Of a real the row leaves as it is, in a file written for
            // another cell: one of many alike.
            const bool rounded = !q.error && q.kind == nullptr && q.section > 0 && q.index >= 0 &&
                                 q.message.find(" is written with six decimals") != std::string::npos &&
                                 SameSlot(before, after, q.section, static_cast<std::size_t>(q.index));
            tell(path, q, rounded ? kKindRounded : q.kind);
        }
        if (changes.empty() && file.exists) {
            ++unchanged;  // not written: its bytes and times stay
            continue;
        }
        plan.push_back({std::move(file), std::move(after), std::move(changes), std::string()});
    }
    if (!why.empty()) error(where, why);
    for (const auto &[kind, alike] : kinds) {
        ApplyReport::Said said = alike.first;
        if (alike.count > 1) said.message += " (and " + std::to_string(alike.count - 1) + " more: " + kind + ")";
        report.problems.push_back(std::move(said));
    }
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
