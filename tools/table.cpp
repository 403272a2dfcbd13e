#include "table.h"

#include <cmath>
#include <cstring>

#include "dataset/apply.h"
#include "json_io.h"

namespace tovra_tool {

namespace {

using tovra::kSections;

std::string Column(int section, int index) { return Place(section, index); }

// A CSV cell (RFC 4180): quoted where it holds a comma, a quote, a line
// end or blanks at either end.
std::string CsvCell(const std::string &t, bool always = false) {
    bool quote = always || t.find_first_of(",\"\r\n") != std::string::npos ||
                 (!t.empty() && (t.front() == ' ' || t.back() == ' '));
    if (!quote) return t;
    std::string out = "\"";
    for (char c : t) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct Slot {
    int section;
    int index;
    bool filled;
};

// Every slot of the table in column order, and whether the file filled it.
std::vector<Slot> Slots(const Loaded &d) {
    std::vector<Slot> slots;
    slots.push_back({kKteil, -1, d.filled[kKteil] > 0});
    for (int s : {kIfeld, kDfeld, kCfeld, kPfeld}) {
        for (int i = 0; i < kSections[s].slots; ++i) slots.push_back({s, i, i < d.filled[s]});
    }
    return slots;
}

}  // namespace

std::string TableHeader(bool status) {
    std::string out = std::string("file,version,") + tovra::kCheckColumn + ",KTEIL";
    for (int s : {kIfeld, kDfeld, kCfeld, kPfeld}) {
        for (int i = 0; i < kSections[s].slots; ++i) out += "," + Column(s, i);
    }
    return out + (status ? ",status\r\n" : "\r\n");
}

bool TableRow(TableFormat format, const std::string &file, const Loaded &d, const CodePage &cp, bool hostView,
              const std::string *status, std::string &row, std::string *why) {
    // The texts as the host has them, or as the file has them.
    auto text = [&](int section, int index, std::string &out) {
        std::string bytes = section == kKteil ? (hostView ? SlotText(d.KTEIL) : d.headText) : SlotText(d.CFELD[index]);
        std::size_t bad = 0;
        if (!DecodeText(cp, bytes, out, &bad)) {
            *why = Column(section, index) + ": byte " + std::to_string(static_cast<unsigned char>(bytes[bad])) +
                   " has no character in " + CodePageName(cp);
            return false;
        }
        return true;
    };
    auto value = [&](const Slot &s, std::string &out) -> bool {
        switch (s.section) {
            case kKteil:
            case kCfeld: return text(s.section, s.index, out);
            case kIfeld: out = std::to_string(d.IFELD[s.index]); return true;
            case kDfeld: out = RealText(d.DFELD[s.index]); return true;
            default: out = RealText(d.PFELD[s.index]); return true;
        }
    };
    std::string cell;
    if (format != TableFormat::JsonLines) {
        const bool excel = format == TableFormat::Excel;
        row = CsvCell(file, excel) + "," + CsvCell(tovra::DataSetVersion(d), excel) + "," + tovra::kCheckCell;
        for (const Slot &s : Slots(d)) {
            row += ',';
            bool shown = s.filled || hostView || s.section == kKteil;
            if (!shown) continue;
            if (!value(s, cell)) return false;
            // For spreadsheets a text that would become a formula or a
            // number gets an apostrophe first (apply takes it back).
            if (excel && (s.section == kKteil || s.section == kCfeld) && tovra::NeedsDefusing(cell)) cell.insert(0, 1, '\'');
            // An empty text is quoted: an empty cell is a slot the file
            // did not fill.
            const bool quoted = s.section == kKteil || s.section == kCfeld
                                    ? excel || cell.empty()
                                    : excel && s.section != kIfeld &&
                                          !tovra::FitsSpreadsheets(s.section == kDfeld ? d.DFELD[s.index] : d.PFELD[s.index]);
            row += s.section == kKteil || s.section == kCfeld || quoted ? CsvCell(cell, quoted) : cell;
        }
        if (status) row += "," + CsvCell(*status);
        row += "\r\n";
        return true;
    }
    row = "{\"file\":" + JsonString(file) + ",\"version\":\"" + tovra::DataSetVersion(d) + "\"";
    for (const Slot &s : Slots(d)) {
        if (!(s.filled || hostView || s.section == kKteil)) continue;
        const std::string key = s.section == kKteil ? "KTEIL" : Column(s.section, s.index);
        if (s.section == kKteil || s.section == kCfeld) {
            if (!text(s.section, s.index, cell)) return false;
            cell = JsonString(cell);
        } else if (s.section == kIfeld) {
            cell = std::to_string(d.IFELD[s.index]);
        } else {
            cell = JsonReal(s.section == kDfeld ? d.DFELD[s.index] : d.PFELD[s.index]);
        }
        row += "," + JsonString(key) + ":" + cell;
    }
    if (status && !status->empty()) row += ",\"status\":" + JsonString(*status);
    row += "}\n";
    return true;
}

std::vector<std::string> DiffDataSets(const Loaded &a, const Loaded &b, const CodePage &cp, double tolerance,
                                      double relative) {
    std::vector<std::string> out =
        tovra::Changes(tovra::ToRecord(a), tovra::ToRecord(b), cp, tolerance, relative);
    // A head-text line of no text against none at all differs too.
    if (a.headText == b.headText && (a.filled[kKteil] > 0) != (b.filled[kKteil] > 0)) {
        out.insert(out.begin(), "KTEIL: " + QuotedText(&cp, a.headText) + " -> " + QuotedText(&cp, b.headText));
    }
    return out;
}

}  // namespace tovra_tool
