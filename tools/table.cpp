#include "table.h"

#include <cmath>
#include <cstring>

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
    std::string out = "file,KTEIL";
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
        row = CsvCell(file, excel);
        for (const Slot &s : Slots(d)) {
            row += ',';
            bool shown = s.filled || hostView || s.section == kKteil;
            if (!shown) continue;
            if (!value(s, cell)) return false;
            row += s.section == kKteil || s.section == kCfeld ? CsvCell(cell, excel) : cell;
        }
        if (status) row += "," + CsvCell(*status);
        row += "\r\n";
        return true;
    }
    row = "{\"file\":" + JsonString(file);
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
    std::vector<std::string> out;
    auto quoted = [&cp](const std::string &bytes) { return QuotedText(&cp, bytes); };
    if (a.headText != b.headText || (a.filled[kKteil] > 0) != (b.filled[kKteil] > 0)) {
        out.push_back("KTEIL: " + quoted(a.headText) + " -> " + quoted(b.headText));
    }
    auto realsDiffer = [&](double x, double y) {
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) != std::isnan(y);
        if (x == y) return false;
        double d = std::fabs(x - y);
        return !(d <= tolerance || d <= relative * std::fmax(std::fabs(x), std::fabs(y)));
    };
    for (int s : {kIfeld, kDfeld, kCfeld, kPfeld}) {
        int n = std::max(a.filled[s], b.filled[s]);
        for (int i = 0; i < n; ++i) {
            bool inA = i < a.filled[s], inB = i < b.filled[s];
            std::string va = "(none)", vb = "(none)";
            bool differ = inA != inB;
            switch (s) {
                case kIfeld:
                    if (inA) va = std::to_string(a.IFELD[i]);
                    if (inB) vb = std::to_string(b.IFELD[i]);
                    differ = differ || a.IFELD[i] != b.IFELD[i];
                    break;
                case kCfeld:
                    if (inA) va = quoted(SlotText(a.CFELD[i]));
                    if (inB) vb = quoted(SlotText(b.CFELD[i]));
                    differ = differ || SlotText(a.CFELD[i]) != SlotText(b.CFELD[i]);
                    break;
                default: {
                    double x = s == kDfeld ? a.DFELD[i] : a.PFELD[i];
                    double y = s == kDfeld ? b.DFELD[i] : b.PFELD[i];
                    if (inA) va = RealText(x);
                    if (inB) vb = RealText(y);
                    differ = differ || realsDiffer(x, y);
                }
            }
            if (differ) out.push_back(Column(s, i) + ": " + va + " -> " + vb);
        }
    }
    return out;
}

}  // namespace tovra_tool
