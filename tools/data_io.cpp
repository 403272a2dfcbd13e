/*
 * Reads a data file the way a host does and records, through FillObserver, how far each list was
 * filled and which file line filled each slot. FromLoaded cuts the buffers down to those filled
 * lists as a WriteData. Validate and RealChanges check a WriteData before SaveDataFile writes it.
 * ShowText and ToJson render a Loaded, and both depend on the `filled` and `line` tables that
 * LoadData sets. FromJson goes the other way: Builder receives the parser's events, and the tree
 * it builds becomes a WriteData.
 */
#include "data_io.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <deque>
#include <memory>
#include <unordered_set>

#include <nlohmann/json.hpp>


#include "datafile/numbers.h"
#include "datafile/reader.h"
#include "datafile/string_sink.h"
#include "datafile/writer.h"
#include "tool_message.h"

namespace tovra_tool {

using tovra::kSections;
using Json = nlohmann::ordered_json;

namespace {

// Takes at most kSlotSize bytes and stops at the first NUL, so a slot without a terminator is not
// read past its end.
std::string Text80(const char *slot) { return std::string(slot, strnlen(slot, tovra::kSlotSize)); }

// Notes, per section, the highest slot that a value line filled, and the
// head text as the reader stored it, before the blank is appended.
struct FillObserver : tovra::ReadObserver {
    // LoadData sets this and `result` before reading; the callbacks write through both.
    Loaded *out;
    LoadResult *result;
    void OnHeader(const tovra::Piece &, tovra::Section s) override {
        // `dataFile` becomes true only for a data section header; Why uses it to tell a file that
        // is not a data file.
        if (tovra::IsData(s)) result->dataFile = true;
    }
    // Keeps the line at which the reader hit a limit, for the message from Why.
    void OnLimit(const tovra::Piece &piece, std::int32_t, std::int32_t) override { result->limitLine = piece.line; }
    void OnValue(const tovra::Piece &piece, tovra::Section s, int slot, const char *) override {
        int section = SectionIndex(s);
        // Values outside the known sections or slots are ignored.
        if (section < 0 || slot < 0) return;
        // `filled` is the highest filled slot plus one, not a count. Values on slots 0 and 4 give
        // 5, and FromLoaded then copies slots 1 to 3 as they stand.
        if (slot + 1 > out->filled[section]) out->filled[section] = slot + 1;
        out->line[section][slot] = piece.line;
        // The head text is copied each time a KTEIL value arrives, so the last head-text line is
        // the one that is kept.
        if (section == kKteil) out->headText = Text80(out->KTEIL);
    }
};

}  // namespace

// Gives the reason for a stop that is not a normal end. After a normal end it is empty for a data
// file and names the missing headers otherwise.
std::string LoadResult::Why() const {
    switch (outcome.end) {
        case tovra::ReadEnd::CannotOpen: return "cannot be opened";
        case tovra::ReadEnd::ReadError: return "a read error ended the reading";
        case tovra::ReadEnd::Limit:
            return "the reader stopped at line " + std::to_string(limitLine) +
                   " (a section with more values than slots, or a value line before any header)";
        default: break;
    }
    return dataFile ? "" : "not a data file: no \"# KTEIL\", \"# IFELD\", \"# DFELD\", \"# CFELD\" or \"# PFELD\" header";
}

bool ReadInput(const std::string &name, std::string &out) {
    // Beyond this an input is no data file or JSON of one; /dev/zero ends.
    constexpr std::size_t kMaxInput = 256u << 20;
    // Standard input is read but never closed.
    std::FILE *f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[65536];
    std::size_t n;
    out.clear();
    bool tooLarge = false;
    // The loop stops after the chunk that crosses the cap, so `out` can hold up to one buffer (64
    // KiB) more than kMaxInput.
    while (!tooLarge && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
        tooLarge = out.size() > kMaxInput;
    }
    bool ok = !std::ferror(f) && !tooLarge;
    if (f != stdin) std::fclose(f);
    // errno is set after fclose, which could otherwise change it. FailureReason turns EFBIG into
    // its own message.
    if (tooLarge) errno = EFBIG;
    return ok;
}

LoadResult LoadData(const std::string &name, Loaded &out, const std::string *bytes) {
    // One read: the host's view, messages and all, while the observer
    // notes which slots the file filled.
    for (auto &f : out.filled) f = 0;
    std::memset(out.line, 0, sizeof out.line);
    out.headText.clear();
    LoadResult result;
    FillObserver observer;
    observer.out = &out;
    observer.result = &result;
    // Each file is read as by a freshly loaded library.
    tovra::ReaderState state;
    // Standard input and bytes the caller already holds are read from memory; any other name is
    // read by the library from the file.
    if (name == "-" || bytes != nullptr) {
        std::string input;
        // With bytes supplied, nothing is read here and `ok` is true.
        bool ok = bytes != nullptr || ReadInput(name, input);
        const std::string &in = bytes != nullptr ? *bytes : input;
        tovra::MemorySource source(in.data(), in.size());
        result.outcome = tovra::ReadDataFrom(source, out.Pointers(), state, &observer);
        // When standard input could not be read whole, the reader still ran on what arrived. The
        // data set is then reset and the outcome becomes ReadError.
        if (!ok) {
            tovra::ResetDataSet(out.Pointers());
            result.outcome = tovra::ReadOutcome{tovra::ReadEnd::ReadError};
        }
    } else {
        result.outcome = tovra::ReadDataFile(name.c_str(), out.Pointers(), state, &observer);
    }
    // After a failed read the fill records are cleared again, so ShowText and FromLoaded see empty
    // lists.
    if (result.outcome.Failed()) {
        // The buffers are reset: nothing of the file is left to use.
        for (auto &f : out.filled) f = 0;
        std::memset(out.line, 0, sizeof out.line);
        out.headText.clear();
    }
    // Messages name standard input as "standard input".
    ShowLibraryMessage(result.outcome, name == "-" ? "standard input" : name.c_str(), name);
    return result;
}

// Copies only the filled part of each list. The head comes from `headText`, which does not have
// the blank the reader appends.
WriteData FromLoaded(const Loaded &d) {
    WriteData w;
    w.head = d.headText;
    w.ifeld.assign(d.IFELD, d.IFELD + d.filled[kIfeld]);
    w.dfeld.assign(d.DFELD, d.DFELD + d.filled[kDfeld]);
    for (int i = 0; i < d.filled[kCfeld]; ++i) w.cfeld.push_back(Text80(d.CFELD[i]));
    w.pfeld.assign(d.PFELD, d.PFELD + d.filled[kPfeld]);
    return w;
}

namespace {

// What the reader keeps of a text: trailing blanks go, but never the first
// character.
std::string Trimmed(const std::string &t) {
    // A copy with a NUL at the end, for the C function that trims it in place.
    std::vector<char> r(t.begin(), t.end());
    r.push_back('\0');
    tovra::TrimTrailingBlanks(r.data());
    // A NUL inside the text ends it for the reader; it is reported apart.
    return t.find('\0') != std::string::npos ? t : std::string(r.data());
}

// Errors are things the file cannot hold or that would cut the text short. Warnings are things
// that change when the text is read back.
void CheckText(std::vector<Problem> &out, int section, int index, const std::string &t) {
    auto add = [&](bool error, const std::string &m) { out.push_back({error, section, index, m}); };
    // For example, a text of 85 bytes gives "text of 85 characters (bytes), at most 79 fit".
    if (t.size() > tovra::kMaxText) {
        add(true, "text of " + std::to_string(t.size()) + " characters (bytes), at most 79 fit");
    }
    if (t.find('\n') != std::string::npos) add(true, "text holds a line feed, which would end its line");
    if (t.find('\x1a') != std::string::npos) add(true, "text holds the byte 0x1A, which ends a file for a reader");
    if (t.find('\0') != std::string::npos) add(true, "text holds a NUL, which ends it");
    // As check says of such a line: the reader keeps the CR in the text.
    if (t.find('\r') != std::string::npos) add(false, "text holds a carriage return: it stays in the text when read");
    // For example, "ab  " is trimmed to "ab" and gives the warning.
    if (Trimmed(t) != t) add(false, "trailing blanks are removed when the file is read");
}

void CheckReals(std::vector<Problem> &out, int section, const std::vector<double> &v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Any such value would act as the list's end marker when written.
        if (tovra::IsRealEnd(v[i])) {
            out.push_back({true, section, static_cast<int>(i),
                           RealText(v[i]) + " is below -9997.77 or NaN: the writer would end the list here"});
        }
    }
}

// Index -1 stands for the whole list; Report shows it with the line of slot 0.
void CheckCount(std::vector<Problem> &out, int section, std::size_t n) {
    std::size_t slots = static_cast<std::size_t>(kSections[section].slots);
    if (n > slots) {
        out.push_back({true, section, -1,
                       std::to_string(n) + " entries, but " + kSections[section].name + " has " +
                           std::to_string(slots) + " slots"});
    }
}

}  // namespace

// Every check runs with no early exit, so the caller receives every problem in section order.
std::vector<Problem> Validate(const WriteData &d) {
    std::vector<Problem> out;
    CheckText(out, kKteil, -1, d.head);
    CheckCount(out, kIfeld, d.ifeld.size());
    for (std::size_t i = 0; i < d.ifeld.size(); ++i) {
        if (tovra::IsIntEnd(d.ifeld[i])) {
            out.push_back({true, kIfeld, static_cast<int>(i),
                           std::to_string(d.ifeld[i]) + " is below -9997: the writer would end the list here"});
        }
    }
    CheckCount(out, kDfeld, d.dfeld.size());
    CheckReals(out, kDfeld, d.dfeld);
    CheckCount(out, kCfeld, d.cfeld.size());
    for (std::size_t i = 0; i < d.cfeld.size(); ++i) {
        int index = static_cast<int>(i);
        // "END_OF_CFELD" gives its own error, and the text checks still run on it.
        if (d.cfeld[i] == tovra::kCfeldEnd) {
            out.push_back({true, kCfeld, index, "\"END_OF_CFELD\": the writer would end the list here"});
        }
        CheckText(out, kCfeld, index, d.cfeld[i]);
    }
    CheckCount(out, kPfeld, d.pfeld.size());
    CheckReals(out, kPfeld, d.pfeld);
    return out;
}

// Writes each finite real in the file's format and parses it back. A value that does not come back
// equal gives a warning.
std::vector<Problem> RealChanges(const WriteData &d) {
    std::vector<Problem> out;
    auto check = [&out](int section, const std::vector<double> &v) {
        // The extra byte holds the NUL that is stored at the length FormatFileReal returns.
        char text[tovra::kMaxRealText + 1];
        for (std::size_t i = 0; i < v.size(); ++i) {
            // inf and nan are skipped; Validate already handles NaN and the writer's end values.
            if (!std::isfinite(v[i])) continue;
            text[tovra::FormatFileReal(text, v[i])] = '\0';
            double back = tovra::ParseReal(text);
            if (back == v[i]) continue;
            std::string was = RealText(v[i]);
            // A value that comes back as exactly 0, such as 1e-9 written with six decimals, gets
            // the first message. Any other changed value gets the second.
            out.push_back({false, section, static_cast<int>(i),
                           back == 0 ? was + " is written as " + text + ": it reads back as 0"
                                     : was + " is written with six decimals, as " + text});
        }
    };
    check(kDfeld, d.dfeld);
    check(kPfeld, d.pfeld);
    return out;
}

bool SaveDataFile(const std::string &path, const WriteData &d) {
    // The buffers are zeroed first, so every byte that is not set below is 0.
    auto b = std::make_unique<tovra::DataBuffers>();
    std::memset(b.get(), 0, sizeof *b);
    // Each list ends where the data set's list ends.
    std::strncpy(b->KTEIL, d.head.c_str(), tovra::kMaxText);
    // Slots after the list get the end marker so that the writer stops there. Two IFELD values,
    // for example, put TOVRA_IFELD_END in IFELD[2].
    for (std::size_t i = 0; i < TOVRA_IFELD_COUNT; ++i) b->IFELD[i] = i < d.ifeld.size() ? d.ifeld[i] : TOVRA_IFELD_END;
    for (std::size_t i = 0; i < TOVRA_DFELD_COUNT; ++i) b->DFELD[i] = i < d.dfeld.size() ? d.dfeld[i] : TOVRA_REAL_END;
    for (std::size_t i = 0; i < TOVRA_CFELD_COUNT; ++i) {
        std::strncpy(b->CFELD[i], i < d.cfeld.size() ? d.cfeld[i].c_str() : tovra::kCfeldEnd,
                     tovra::kMaxText);
    }
    for (std::size_t i = 0; i < TOVRA_PFELD_COUNT; ++i) b->PFELD[i] = i < d.pfeld.size() ? d.pfeld[i] : TOVRA_REAL_END;
    // "-" writes the file's bytes to standard output with no library message. The caller reports a
    // failure.
    if (path == "-") {
        tovra::StringSink sink;
        tovra::WriteDataTo(sink, b->Pointers());
        return std::fwrite(sink.bytes.data(), 1, sink.bytes.size(), stdout) == sink.bytes.size() &&
               std::fflush(stdout) == 0;
    }
    // A named file is written through the library, which prints its own message.
    tovra::WriteOutcome outcome = tovra::WriteDataFile(path.c_str(), b->Pointers());
    ShowLibraryMessage(outcome, path.c_str(), path);
    return outcome == tovra::WriteOutcome::Written;
}

std::string RealText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Finite values use the JSON library's number text, which reads back to the same double.
    return Json(v).dump();
}

namespace {

// A text for the table: in double quotes, decoded; a byte without a
// character, a control character, a quote and a backslash escaped.
std::string ShowQuoted(const CodePage &cp, const std::string &t) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char ch : t) {
        unsigned char c = static_cast<unsigned char>(ch);
        // The character the byte stands for in the code page, so that control characters are
        // judged after decoding.
        long u = ToUnicode(cp, c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            AppendUtf8(out, u);
        }
    }
    return out + "\"";
}

std::string Index(int i) {
    std::string n = std::to_string(i);
    // Right-aligned to five columns plus two blanks: 7 gives "    7  ". Numbers of five or more
    // digits get no padding.
    return std::string(n.size() < 5 ? 5 - n.size() : 0, ' ') + n + "  ";
}

// For example, IFELD with 2 of its 5 slots filled gives "IFELD  2 of 5 slots filled, the others
// hold 0". A full list drops the `rest` text.
std::string Heading(int section, int filled, const char *rest) {
    const tovra::SectionInfo &s = kSections[section];
    return std::string(s.name) + "  " + std::to_string(filled) + " of " + std::to_string(s.slots) +
           " slots filled" + (filled < s.slots ? rest : "") + "\n";
}

}  // namespace

std::string ShowText(const Loaded &d, const CodePage &cp) {
    // This shows the KTEIL buffer as the host has it, with the appended blank, unlike ToJson,
    // which uses `headText`.
    std::string out = "KTEIL  " + ShowQuoted(cp, Text80(d.KTEIL));
    if (d.filled[kKteil] == 0) out += "  (no head-text line)";
    out += "\n";
    out += Heading(kIfeld, d.filled[kIfeld], ", the others hold 0");
    for (int i = 0; i < d.filled[kIfeld]; ++i) out += Index(i) + std::to_string(d.IFELD[i]) + "\n";
    out += Heading(kDfeld, d.filled[kDfeld], ", the others hold 0");
    for (int i = 0; i < d.filled[kDfeld]; ++i) out += Index(i) + RealText(d.DFELD[i]) + "\n";
    out += Heading(kCfeld, d.filled[kCfeld], ", the others hold \"END_OF_CFELD\"");
    for (int i = 0; i < d.filled[kCfeld]; ++i) out += Index(i) + ShowQuoted(cp, Text80(d.CFELD[i])) + "\n";
    out += Heading(kPfeld, d.filled[kPfeld], ", the others hold 0");
    for (int i = 0; i < d.filled[kPfeld]; ++i) out += Index(i) + RealText(d.PFELD[i]) + "\n";
    return out;
}

namespace {

// JSON has no numbers for infinity or NaN, so those become the strings that RealText gives.
Json RealJson(double v) {
    if (std::isfinite(v)) return Json(v);
    return Json(RealText(v));
}

std::string HexByte(unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[c >> 4] + kHex[c & 15];
}

}  // namespace

// Works on FromLoaded's copy, so only filled slots and the head without its blank appear. It stops
// at the first text byte that has no character in the code page.
bool ToJson(const Loaded &d, const CodePage &cp, std::string &json, long *badLine, std::string *why,
            const std::string *file) {
    WriteData w = FromLoaded(d);
    // Sets `badLine` and `why` and fails, which makes ToJson return false at once without building
    // the rest.
    auto text = [&](const std::string &bytes, long line, Json &out) {
        std::string utf8;
        std::size_t bad = 0;
        if (!DecodeText(cp, bytes, utf8, &bad)) {
            *badLine = line;
            *why = "byte " + HexByte(static_cast<unsigned char>(bytes[bad])) + " has no character in " +
                   CodePageName(cp);
            return false;
        }
        out = utf8;
        return true;
    };
    Json root = Json::object();
    if (file) root["file"] = *file;
    // The head's line is taken from slot 0 of the KTEIL line table; it stays 0 when the file had
    // no head-text line.
    if (!text(w.head, d.line[kKteil][0], root["KTEIL"])) return false;
    root["IFELD"] = Json::array();
    for (std::int32_t v : w.ifeld) root["IFELD"].push_back(v);
    root["DFELD"] = Json::array();
    for (double v : w.dfeld) root["DFELD"].push_back(RealJson(v));
    root["CFELD"] = Json::array();
    for (std::size_t i = 0; i < w.cfeld.size(); ++i) {
        Json t;
        if (!text(w.cfeld[i], d.line[kCfeld][i], t)) return false;
        root["CFELD"].push_back(t);
    }
    root["PFELD"] = Json::array();
    for (double v : w.pfeld) root["PFELD"].push_back(RealJson(v));
    // Texts that are not UTF-8 have been refused above; a file name that is
    // not is shown with replacement characters.
    json = (file ? root.dump(-1, ' ', false, Json::error_handler_t::replace) : root.dump(2)) + "\n";
    return true;
}

// For example, (DFELD, 4) gives "DFELD[4]", and index -1 gives just "DFELD".
std::string JsonPlace(int section, int index) {
    std::string p = kSections[section].name;
    if (index >= 0) p += "[" + std::to_string(index) + "]";
    return p;
}

namespace {

// Builds the document from the parser's events. Numbers with a fraction or
// an exponent are converted by the library's own ParseReal from their text,
// correctly rounded whatever the C run-time's strtod does.
class Builder {
public:
    Json root;
    // Set by the callback that refuses; FromJson reports it.
    std::string error;

    bool null() { return Put(Json(nullptr)); }
    bool boolean(bool b) { return Put(Json(b)); }
    bool number_integer(Json::number_integer_t v) { return Put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(v)); }
    // The library's ParseReal converts the number from its source text.
    bool number_float(Json::number_float_t, const Json::string_t &s) {
        return Put(Json(tovra::ParseReal(s.c_str())));
    }
    bool string(Json::string_t &s) { return Put(Json(s)); }
    // Binary values cannot come from JSON text; they are stored as null.
    bool binary(Json::binary_t &) { return Put(Json(nullptr)); }
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool key(Json::string_t &k) {
        // The keys of each open object in a hash set: a linear search of
        // the object would make many keys quadratic.
        if (!keys_.back().insert(k).second) {
            error = "key \"" + k + "\" twice";
            return false;
        }
        // A stack of size one means the key belongs to the top-level object, the only level whose
        // keys are checked by name.
        if (stack_.size() == 1 && !KnownKey(k)) {
            error = "unknown key \"" + k + "\" (expected KTEIL, IFELD, DFELD, CFELD, PFELD)";
            return false;
        }
        key_ = k;
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) {
        error = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, ..."
        std::string::size_type close = error.find("] ");
        if (error.compare(0, 1, "[") == 0 && close != std::string::npos) error.erase(0, close + 2);
        return false;
    }

private:
    // The containers that are still open, innermost last. Each pointer points into `root` or
    // `aside_`.
    std::vector<Json *> stack_;
    std::vector<std::unordered_set<std::string>> keys_;
    std::string key_;
    // The members of objects below the top level: no data set holds one,
    // so they are kept aside, never searched.
    std::deque<Json> aside_;

    static bool KnownKey(const std::string &k) {
        for (const tovra::SectionInfo &s : kSections) {
            if (k == s.name) return true;
        }
        return false;
    }

    // An empty stack gives the root. A value inside a nested object goes to `aside_`. A value in
    // the top-level object goes under the last key, and a value in an array is appended.
    Json *Add(Json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json *top = stack_.back();
        // The members of a nested object are kept aside, so the object stays empty in `root`.
        if (top->is_object() && stack_.size() > 1) {
            aside_.push_back(std::move(v));
            return &aside_.back();
        }
        if (top->is_object()) {
            // Duplicate keys were refused in key(), so this always adds a new member.
            Json &slot = (*top)[key_];
            slot = std::move(v);
            return &slot;
        }
        top->push_back(std::move(v));
        return &top->back();
    }
    bool Put(Json v) {
        Add(std::move(v));
        return true;
    }
    bool Open(Json v) {
        // A fresh key set is pushed for arrays too, so that `keys_` always pairs with `stack_`.
        stack_.push_back(Add(std::move(v)));
        keys_.emplace_back();
        return true;
    }
    bool Close() {
        stack_.pop_back();
        keys_.pop_back();
        return true;
    }
};

bool TextFromJson(const Json &v, const CodePage &cp, const std::string &place, std::string &out,
                  std::string *why) {
    if (!v.is_string()) {
        *why = place + ": a text (JSON string) is expected";
        return false;
    }
    long bad = 0;
    // `bad` is negative for malformed UTF-8. Otherwise it is the code point that the code page
    // lacks.
    if (!EncodeText(cp, v.get<std::string>(), out, &bad)) {
        *why = place + ": " + (bad < 0 ? std::string("malformed UTF-8")
                                       : "character " + DescribeChar(bad) + " is not in " + CodePageName(cp));
        return false;
    }
    return true;
}

bool RealFromJson(const Json &v, const std::string &place, double &out, std::string *why) {
    if (v.is_number()) {
        // Integer JSON numbers are taken too, as doubles.
        out = v.get<double>();
        return true;
    }
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        // Only these three exact spellings are taken as text; any other string is an error.
        if (s == "inf" || s == "-inf" || s == "nan") {
            out = s == "nan" ? std::numeric_limits<double>::quiet_NaN()
                             : (s == "inf" ? 1 : -1) * std::numeric_limits<double>::infinity();
            return true;
        }
    }
    *why = place + ": a number (or \"inf\", \"-inf\", \"nan\") is expected";
    return false;
}

}  // namespace

bool FromJson(const std::string &json, const CodePage &cp, WriteData &d, std::string *why) {
    Builder b;
    // Parsing stops at the first callback that refuses, and Builder's error then gives the reason.
    if (!Json::sax_parse(json, &b)) {
        *why = b.error.empty() ? "malformed JSON" : b.error;
        return false;
    }
    const Json &root = b.root;
    // For example, a top-level array or number is refused here.
    if (!root.is_object()) {
        *why = "a JSON object with the keys KTEIL, IFELD, DFELD, CFELD, PFELD is expected";
        return false;
    }
    // Starts from an empty data set, so a missing key leaves its list or the head empty.
    d = WriteData();
    // Keys come in the order the document gives them, so the first bad entry in that order is the
    // one reported.
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string &k = it.key();
        int section = -1;
        for (const tovra::SectionInfo &s : kSections) {
            if (k == s.name) section = tovra::Index(s.id);
        }
        if (section < 0) {
            *why = "unknown key \"" + k + "\" (expected KTEIL, IFELD, DFELD, CFELD, PFELD)";
            return false;
        }
        const Json &v = it.value();
        if (section == kKteil) {
            if (!TextFromJson(v, cp, "KTEIL", d.head, why)) return false;
            continue;
        }
        if (!v.is_array()) {
            *why = k + ": a list (JSON array) is expected";
            return false;
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::string place = JsonPlace(section, static_cast<int>(i));
            const Json &e = v[i];
            if (section == kIfeld) {
                // A non-number becomes 0.5 so that the integer test below fails and gives the same
                // message.
                double real = e.is_number() ? e.get<double>() : 0.5;
                if (!e.is_number() || std::floor(real) != real) {
                    *why = place + ": an integer is expected";
                    return false;
                }
                // The range is checked before the cast; for example, 3e9 is refused.
                if (real < -2147483648.0 || real > 2147483647.0) {
                    *why = place + ": " + e.dump() + " is outside the 32-bit range";
                    return false;
                }
                d.ifeld.push_back(static_cast<std::int32_t>(real));
            } else if (section == kCfeld) {
                std::string t;
                if (!TextFromJson(e, cp, place, t, why)) return false;
                d.cfeld.push_back(t);
            } else {
                double r = 0;
                // DFELD and PFELD entries both go through RealFromJson and are stored by section.
                if (!RealFromJson(e, place, r, why)) return false;
                (section == kDfeld ? d.dfeld : d.pfeld).push_back(r);
            }
        }
    }
    return true;
}

}  // namespace tovra_tool
