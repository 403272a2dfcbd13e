// The checks of one value line: label, number, text (check_values.h).
#include "dataset/check_values.h"

#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "core/numbers.h"
#include "core/reader.h"
#include "dataset/show.h"

namespace tovra {
namespace check_detail {

// The code page that texts in messages are decoded with (check
// --encoding); without one, every byte above ASCII is shown as \xNN.
thread_local const CodePage *gCodePage = nullptr;

// A text for a message: printable ASCII as is, other characters of the
// code page in UTF-8, every other byte as \xNN, long texts shortened.
std::string Quote(const char *text, std::size_t n) { return QuotedText(gCodePage, std::string(text, n), 40); }
std::string Quote(const std::string &s) { return Quote(s.data(), s.size()); }

std::string Count(long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "IFELD(  0) " for a slot.
std::string Label(int section, int slot) {
    // Only the first three characters of this buffer are used, so the label always carries a
    // three-character index.
    char index[3];
    tovra::FormatIndex(index, slot);
    return std::string(kSections[section].label) + "(" + std::string(index, 3) + ") ";
}

// An empty string counts as all blank, so a value line with nothing after its label is treated as
// having no value.
bool AllSpace(const char *s) {
    for (; *s; ++s) {
        if (!tovra::IsCSpace(*s)) return false;
    }
    return true;
}

// Compares the label part of the line with the label of the slot that the value fills by position.
// When they differ, it parses a "NAME ( index )" form to decide whether the value itself has been
// moved. If it has not, it reports a wrong name, a wrong index (merged into runs through `shift`)
// or an unusual layout.
void ValueChecks::CheckLabel(const Piece &p, int section, int slot, const char *value) {
    std::size_t n = std::min(std::strlen(p.text), tovra::kLabelLength);
    std::string label(p.text, n);
    const char *name = kSections[section].name;
    std::string where = std::string(name) + " slot " + std::to_string(slot);
    // Head-text lines have no label, so any non-blank character in those columns is text that the
    // reader drops.
    if (section == kKteil) {
        if (label.find_first_not_of(' ') != std::string::npos) {
            Add(p.line, true,
                "the first 11 characters of a head-text line are not read: " + Quote(label) + " is lost");
        }
        return;
    }
    std::string expected = Label(section, slot);
    if (label == expected) return;
    // NAME ( index ) with blanks around the index.
    std::size_t i = 0;
    std::string labelName;
    // The name is the run of leading ASCII letters; digits or other characters end it.
    while (i < label.size() && ((label[i] >= 'A' && label[i] <= 'Z') || (label[i] >= 'a' && label[i] <= 'z'))) {
        labelName += label[i++];
    }
    long index = -1;
    std::size_t close = std::string::npos;
    const char *t = p.text;
    std::size_t len = std::strlen(t);
    // This parses the full line rather than `label`, so a ')' beyond the label's length is still
    // found, and then counts as misplaced.
    if (i < len && t[i] == '(') {
        std::size_t k = i + 1;
        while (k < len && t[k] == ' ') ++k;
        if (k < len && t[k] >= '0' && t[k] <= '9') {
            index = 0;
            while (k < len && t[k] >= '0' && t[k] <= '9' && index < 100000) index = index * 10 + (t[k++] - '0');
            while (k < len && t[k] == ' ') ++k;
            if (k < len && t[k] == ')') close = k;
        }
    }
    // The 11th character is skipped whatever it is: a tab there is only
    // an unusual label.
    const bool blankEnd = n >= 11 && (label[10] == ' ' || label[10] == '\t');
    // With a parsed index, the label is in place only when ')' is the 10th character and the 11th
    // is a blank or tab; "IFELD(  0) " passes. "IFELD(0) 5" has ')' at index 7, so the value is
    // read from the 12th character on. Without an index, only a full 11-character label that ends
    // in neither, followed by a value, counts as moved.
    bool shifted = close != std::string::npos ? (close != 9 || !blankEnd) : (n == 11 && !blankEnd && *value != '\0');
    if (shifted) {
        std::string what = close != std::string::npos
                               ? "label " + Quote(std::string(t, std::min(len, close + 2))) + " is not 11 characters long"
                               : "label " + Quote(label) + " does not end in a blank";
        Add(p.line, true, what + ": the value is read from the 12th character on, as " +
                              Quote(value, std::strlen(value)));
        return;
    }
    // A label that cannot be parsed is only a warning, because the value still fills the slot by
    // its position.
    if (close == std::string::npos) {
        Add(p.line, false, "label " + Quote(label) + " is not " + Quote(expected) + ": the value fills " + where);
        return;
    }
    if (labelName != kSections[section].label) {
        if (section == kPfeld && labelName == "PFELD") {
            Add(p.line, false, "label " + Quote(label) + ": PFELD lines carry the label " + Quote(expected));
        } else {
            Add(p.line, false, "label " + Quote(label) + " names " + (labelName.empty() ? "nothing" : labelName) +
                                   ", but the value fills " + where);
        }
    }
    if (index != slot) {
        // A line inserted or missing moves every later label by the same
        // amount: one finding for the run, not one a line.
        Shift &r = shift;
        // This extends the open run only for the same section and offset, the very next slot, and
        // a finding that was actually kept. For example, labels 5, 6 and 7 on slots 4, 5 and 6
        // give one finding, "labels say slots 5 to 7", which keeps the line of its first label.
        if (r.section == section && r.offset == index - slot && r.lastSlot == slot - 1 && r.finding != kNone) {
            r.lastSlot = slot;
            findings[r.finding].message = "labels say slots " + std::to_string(r.firstSlot + r.offset) + " to " +
                                          std::to_string(index) + ", but the values fill " + name + " slots " +
                                          std::to_string(r.firstSlot) + " to " + std::to_string(slot) +
                                          " (lines " + std::to_string(findings[r.finding].line) + " to " +
                                          std::to_string(p.line) + "): a line inserted or missing before them?";
            return;
        }
        std::size_t at = Add(p.line, true, "label " + Quote(label) + " says slot " + std::to_string(index) +
                                               ", but the value fills " + where);
        // A new run starts here; a later line with another offset or a skipped slot starts
        // another.
        r = Shift{section, index - slot, slot, slot, at};
    } else if (labelName == kSections[section].label) {
        Add(p.line, false,
            label.compare(0, 10, expected, 0, 10) == 0
                ? "label " + Quote(label) + " ends in a tab, not a blank: the value is read as it stands"
                : "label " + Quote(label) + " is not in the form " + Quote(expected));
    }
}

// IFELD values are parsed as 32-bit integers and the other sections as reals. Missing digits end
// the checks. Otherwise trailing text, wrap-around, overflow and an end-marker value are each
// reported.
void ValueChecks::CheckNumber(const Piece &p, int section, const char *value) {
    tovra::NumberScan scan;
    bool integer = section == kIfeld;
    std::int32_t i = 0;
    double r = 0;
    if (integer) {
        i = tovra::ParseInt(value, &scan);
    } else {
        r = tovra::ParseReal(value, &scan);
    }
    // `read` is the value as the reader takes it, so every message can show what a host actually
    // gets.
    std::string read = integer ? std::to_string(i) : RealShort(r);
    if (!scan.digits) {
        Add(p.line, true,
            (AllSpace(value) ? std::string("no value") : "no number in " + Quote(value, std::strlen(value))) +
                ": read as 0");
        return;
    }
    if (!AllSpace(value + scan.used)) {
        Add(p.line, true,
            "text after the number is ignored: " + Quote(value + scan.used, std::strlen(value + scan.used)) +
                " (read as " + read + ")");
    }
    std::string number(value, scan.used);
    // Leading whitespace is dropped so that the messages show the number alone.
    number.erase(0, number.find_first_not_of(" \t\n\v\f\r"));
    if (scan.wrapped) {
        Add(p.line, true, "integer " + number + " is outside the 32-bit range: read as " + read);
    }
    if (scan.overflow) Add(p.line, true, "real " + number + " is too large: read as " + read);
    if (integer ? tovra::IsIntEnd(i) : tovra::IsRealEnd(r)) {
        Add(p.line, false,
            read + (integer ? " is below -9997" : " is below -9997.77 or NaN") +
                ": a host that writes the data set back ends " + kSections[section].name + " here");
    }
}

std::string ValueChecks::RealShort(double v) {
    char text[tovra::kMaxRealText];
    std::size_t n = tovra::FormatReal(text, v);
    return std::string(text, n);
}

// The text is cut to kMaxText, then stripped of trailing blanks. The later checks all look at that
// trimmed form, which is what a host receives.
void ValueChecks::CheckText(const Piece &p, int section, const char *value) {
    std::size_t n = std::strlen(value);
    if (n > tovra::kMaxText) {
        Add(p.line, true,
            "text of " + std::to_string(n) + " characters is cut to 79: " + Quote(value + tovra::kMaxText, n - 79) +
                " is lost");
        n = tovra::kMaxText;
    }
    std::string kept(value, n);
    // TrimTrailingBlanks works on a NUL-terminated buffer, so a terminated copy is made to keep
    // `kept` intact for the comparison.
    std::vector<char> cut(kept.begin(), kept.end());
    cut.push_back('\0');
    tovra::TrimTrailingBlanks(cut.data());
    std::string trimmed(cut.data());
    if (trimmed != kept) {
        Add(p.line, false,
            trimmed == " " ? std::string("a text of blanks only is read as one blank")
                           : "trailing blanks are removed: read as " + Quote(trimmed));
    }
    if (section == kCfeld && trimmed == tovra::kCfeldEnd) {
        Add(p.line, false, "\"END_OF_CFELD\": a host that writes the data set back ends CFELD here");
    }
    // This check runs only with a code page, and it reports just the first byte of a line that has
    // no character there.
    for (unsigned char c : trimmed) {
        if (gCodePage && c >= 0x80 && ToUnicode(*gCodePage, c) < 0) {
            static const char kHex[] = "0123456789ABCDEF";
            Add(p.line, false, std::string("byte 0x") + kHex[c >> 4] + kHex[c & 15] + " has no character in " +
                                   CodePageName(*gCodePage));
            break;
        }
    }
    // Unlike the code-page check, this runs with or without a code page.
    if (LooksLikeUtf8(trimmed)) {
        Add(p.line, false, "text looks like UTF-8 (\"" + trimmed +
                               "\") saved into an 8-bit file: a host shows each of its multi-byte "
                               "characters as two or three");
    }
}

// Lead bytes decide the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
// gives 4. A stray continuation byte, a cut-off sequence or a 0xC0/0xC1 lead means false. Bytes C3
// A9 give true. A lone E9 claims three bytes, so it gives false. Pure ASCII gives false because
// `multi` stays unset.
bool ValueChecks::LooksLikeUtf8(const std::string &t) {
    bool multi = false;
    for (std::size_t i = 0; i < t.size();) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > t.size() || (n == 2 && c < 0xC2)) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
        }
        multi = multi || n > 1;
        i += n;
    }
    return multi;
}

}  // namespace check_detail
}  // namespace tovra
