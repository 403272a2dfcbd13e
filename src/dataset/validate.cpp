/*
 * Checks a Record against the writer's and the reader's rules and collects Problems in file order:
 * KTEIL, IFELD, DFELD, CFELD, PFELD. Checker gathers them. Count flags lists longer than their
 * slots. Text checks one text for its length, for bytes that end a line, a file or the text, for
 * the CFELD end marker and for trailing blanks. Reals checks for end markers and whether each real
 * survives its written form.
 */
#include "dataset/validate.h"

#include <cmath>

#include "core/numbers.h"
#include "dataset/real_text.h"

namespace tovra {

namespace {

// What a reader keeps of a text: trailing blanks go, but never the first
// character. (A NUL is refused apart.)
std::string Trimmed(const std::string &t) {
    // The text is copied into a NUL-terminated buffer for TrimTrailingBlanks. A text holding a NUL
    // is returned unchanged, because the C string would cut it there; Text reports the NUL apart.
    std::vector<char> r(t.begin(), t.end());
    r.push_back('\0');
    TrimTrailingBlanks(r.data());
    return t.find('\0') != std::string::npos ? t : std::string(r.data());
}

struct Checker {
    std::vector<Problem> out;

    void Add(bool error, int section, std::size_t index, const std::string &message) {
        out.push_back({error, section, static_cast<int>(index), message});
    }

    void Count(int section, std::size_t n) {
        std::size_t slots = static_cast<std::size_t>(kSections[section].slots);
        if (n > slots) {
            out.push_back({true, section, -1,
                           std::to_string(n) + " entries, but " + kSections[section].name + " has " +
                               std::to_string(slots) + " slots"});
        }
    }

    void Text(int section, std::size_t index, const std::string &t) {
        if (t.size() > kMaxText) {
            Add(true, section, index, "text of " + std::to_string(t.size()) + " characters (bytes), at most 79 fit");
        }
        if (t.find('\n') != std::string::npos) Add(true, section, index, "text holds a line feed, which would end its line");
        if (t.find('\x1a') != std::string::npos) {
            Add(true, section, index, "text holds the byte 0x1A, which ends a file for a reader");
        }
        if (t.find('\0') != std::string::npos) Add(true, section, index, "text holds a NUL, which ends it");
        const std::string kept = Trimmed(t);
        // The exact marker and the trimmed marker are exclusive branches, so a text is reported
        // for only one of them.
        if (section == kCfeld && t == kCfeldEnd) {
            Add(true, section, index, "\"END_OF_CFELD\": the writer would end the list here");
        } else if (section == kCfeld && kept == kCfeldEnd) {
            Add(true, section, index,
                "reads back as \"END_OF_CFELD\" (trailing blanks are removed), which ends the list: "
                "a host that reads and saves the file loses the texts from here on");
        }
        if (t.find('\r') != std::string::npos) {
            Add(false, section, index, "text holds a carriage return: it stays in the text when read");
        }
        // The blank warning is skipped when the text is already reported as reading back as the
        // marker.
        if (kept != t && !(section == kCfeld && kept == kCfeldEnd)) Add(false, section, index, "trailing blanks are removed when the file is read");
    }

    void Reals(int section, const std::vector<double> &v) {
        Count(section, v.size());
        char text[kMaxRealText + 1];
        for (std::size_t i = 0; i < v.size(); ++i) {
            // The end-marker check comes before the finiteness check, so NaN is reported here;
            // infinities skip the round-trip check.
            if (IsRealEnd(v[i])) {
                Add(true, section, i, RealText(v[i]) + " is below -9997.77 or NaN: the writer would end the list here");
                continue;
            }
            if (!std::isfinite(v[i])) continue;
            // FormatFileReal returns the length written; the NUL-terminated text is parsed back
            // and compared bit for bit as a double.
            text[FormatFileReal(text, v[i])] = '\0';
            double back = ParseReal(text);
            if (back == v[i]) continue;
            std::string was = RealText(v[i]);
            Add(false, section, i,
                back == 0 ? was + " is written as " + text + ": it reads back as 0"
                          : was + " is written with six decimals, as " + text);
        }
    }
};

}  // namespace

std::string Place(int section, int index) {
    std::string p = kSections[section].name;
    // An index of -1 gives the section name alone.
    if (index >= 0) p += "[" + std::to_string(index) + "]";
    return p;
}

std::vector<Problem> Validate(const Record &d) {
    Checker c;
    // KTEIL's problems name the section as a whole.
    std::size_t before = c.out.size();
    c.Text(kKteil, 0, d.head);
    // Only the problems added by this Text call, counted from before, get index -1.
    for (std::size_t i = before; i < c.out.size(); ++i) c.out[i].index = -1;
    c.Count(kIfeld, d.ifeld.size());
    for (std::size_t i = 0; i < d.ifeld.size(); ++i) {
        if (IsIntEnd(d.ifeld[i])) {
            c.Add(true, kIfeld, i, std::to_string(d.ifeld[i]) + " is below -9997: the writer would end the list here");
        }
    }
    c.Reals(kDfeld, d.dfeld);
    c.Count(kCfeld, d.cfeld.size());
    for (std::size_t i = 0; i < d.cfeld.size(); ++i) c.Text(kCfeld, i, d.cfeld[i]);
    c.Reals(kPfeld, d.pfeld);
    return std::move(c.out);
}

}  // namespace tovra
