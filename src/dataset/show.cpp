/*
 * Renders texts and loaded data sets for people to read. QuotedText turns a byte string into
 * quoted UTF-8 through an optional code page. ShowText builds the show table from a Loaded set:
 * the head text, then for each list a heading with its fill count and one indented line per filled
 * slot. Reals go through RealText and texts through QuotedText.
 */
#include "dataset/show.h"

#include "dataset/real_text.h"

namespace tovra {

std::string QuotedText(const CodePage *cp, const std::string &text, std::size_t max) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < max; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Without a code page, ASCII bytes map to themselves and higher bytes to -1, which lands
        // in the escape branch because it is below 0x20.
        long u = cp ? ToUnicode(*cp, c) : c < 0x80 ? c : -1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            AppendUtf8(out, u);
        }
    }
    // The "..." is added only when the text is longer than max; the default npos never cuts.
    return out + (text.size() > max ? "\"..." : "\"");
}

namespace {

std::string Index(int i) {
    std::string n = std::to_string(i);
    // Right-aligned in five columns: 7 gives "    7  "; wider numbers get no padding.
    return std::string(n.size() < 5 ? 5 - n.size() : 0, ' ') + n + "  ";
}

std::string Heading(int section, int filled, const char *rest) {
    const SectionInfo &s = kSections[section];
    // The tail text is added only when some slots are unfilled.
    return std::string(s.name) + "  " + std::to_string(filled) + " of " + std::to_string(s.slots) +
           " slots filled" + (filled < s.slots ? rest : "") + "\n";
}

}  // namespace

std::string ShowText(const Loaded &d, const CodePage &cp) {
    std::string out = "KTEIL  " + QuotedText(&cp, SlotText(d.KTEIL));
    // With no head-text line, the slot's content is still shown, followed by this note.
    if (d.filled[kKteil] == 0) out += "  (no head-text line)";
    out += "\n";
    out += Heading(kIfeld, d.filled[kIfeld], ", the others hold 0");
    for (int i = 0; i < d.filled[kIfeld]; ++i) out += Index(i) + std::to_string(d.IFELD[i]) + "\n";
    out += Heading(kDfeld, d.filled[kDfeld], ", the others hold 0");
    for (int i = 0; i < d.filled[kDfeld]; ++i) out += Index(i) + RealText(d.DFELD[i]) + "\n";
    out += Heading(kCfeld, d.filled[kCfeld], ", the others hold \"END_OF_CFELD\"");
    for (int i = 0; i < d.filled[kCfeld]; ++i) out += Index(i) + QuotedText(&cp, SlotText(d.CFELD[i])) + "\n";
    out += Heading(kPfeld, d.filled[kPfeld], ", the others hold 0");
    for (int i = 0; i < d.filled[kPfeld]; ++i) out += Index(i) + RealText(d.PFELD[i]) + "\n";
    return out;
}

}  // namespace tovra
