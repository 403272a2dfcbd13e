/*
 * Converts a data set between its loaded form and JSON in both directions. Output is assembled by
 * hand from JsonString, JsonReal and JsonList, so this code controls layout and escaping; texts
 * are first decoded from the code page, and non-finite reals become the strings "inf", "-inf" and
 * "nan". Input first has Python's bare NaN and Infinity words rewritten, and is then parsed event
 * by event into Builder, which rejects repeated and unknown top-level keys as they arrive.
 * FromJson then walks the resulting object into a Record, checking each entry's type and range.
 */
#include "json_io.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/numbers.h"

namespace tovra_tool {

using Json = nlohmann::ordered_json;

std::string JsonString(const std::string &s) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 15];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is taken as it is.
        std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        // The second byte rules out overlong forms (E0 below A0, F0 below 90), surrogates (ED A0
        // and up) and code points past U+10FFFF (F4 90 and up).
        if (ok && n >= 3) {
            unsigned char d = static_cast<unsigned char>(s[i + 1]);
            ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0) && !(c == 0xF0 && d < 0x90) &&
                 !(c == 0xF4 && d >= 0x90);
        }
        if (ok) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

std::string JsonReal(double v) {
    std::string t = RealText(v);
    // JSON has no literal for infinity or NaN, so these go out quoted, for example "inf", which
    // RealFromJson reads back.
    return std::isfinite(v) ? t : "\"" + t + "\"";
}

namespace {

std::string HexByte(unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[c >> 4] + kHex[c & 15];
}

// A list as JSON: indented by `indent` (one line when negative).
std::string JsonList(const std::vector<std::string> &items, int indent) {
    if (items.empty()) return "[]";
    if (indent < 0) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
        return out + "]";
    }
    // Items sit two blanks deeper than the closing bracket; with the indent of 2 that ToJson
    // passes, items get four blanks under members that start with two.
    std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) out += pad + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    return out + std::string(static_cast<std::size_t>(indent), ' ') + "]";
}

// JSON as Python's json.dumps writes it: the bare words NaN, Infinity and
// -Infinity become the strings the reader takes ("nan", "inf", "-inf").
std::string AcceptPythonNumbers(const std::string &json) {
    std::string out;
    out.reserve(json.size());
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        // Inside a string everything is copied; a backslash copies the next character too, so an
        // escaped quote does not end the string and words inside texts stay as written.
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < json.size()) {
                out += json[++i];
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') inString = true;
        const char *word = nullptr;
        const char *as = nullptr;
        // The words are matched wherever they start outside a string; "-Infinity" is still found,
        // because the "Infinity" test fails on its leading minus.
        if (json.compare(i, 3, "NaN") == 0) {
            word = "NaN";
            as = "\"nan\"";
        } else if (json.compare(i, 8, "Infinity") == 0) {
            word = "Infinity";
            as = "\"inf\"";
        } else if (json.compare(i, 9, "-Infinity") == 0) {
            word = "-Infinity";
            as = "\"-inf\"";
        }
        if (word) {
            out += as;
            // Minus one because the loop's ++i steps past the last character.
            i += std::strlen(word) - 1;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool ToJson(const Loaded &d, const CodePage &cp, std::string &json, long *badLine, std::string *why,
            const std::string *file, const std::string *status) {
    // The `line` table of `d` supplies the file line of each text, for the error message.
    Record w = tovra::ToRecord(d);
    // Decodes one text from the code page into a JSON string. On a byte without a character it
    // sets *badLine and *why and returns false; `json` is assigned only at the end, so it stays
    // untouched.
    auto text = [&](const std::string &bytes, long line, std::string &out) {
        std::string utf8;
        std::size_t bad = 0;
        if (!DecodeText(cp, bytes, utf8, &bad)) {
            *badLine = line;
            *why = "byte " + HexByte(static_cast<unsigned char>(bytes[bad])) + " has no character in " +
                   CodePageName(cp);
            return false;
        }
        out = JsonString(utf8);
        return true;
    };
    // Indented as two blanks per level, or on one line.
    const bool oneLine = file != nullptr;
    // Giving `file` selects the one-line form, with "file" first and, when it is non-empty,
    // "status" last; otherwise members go one per line.
    const int indent = oneLine ? -1 : 2;
    std::vector<std::pair<std::string, std::string>> members;
    if (file) members.emplace_back("file", JsonString(*file));
    std::string head;
    if (!text(w.head, d.line[kKteil][0], head)) return false;
    members.emplace_back("KTEIL", head);
    std::vector<std::string> items;
    for (std::int32_t v : w.ifeld) items.push_back(std::to_string(v));
    members.emplace_back("IFELD", JsonList(items, indent));
    items.clear();
    for (double v : w.dfeld) items.push_back(JsonReal(v));
    members.emplace_back("DFELD", JsonList(items, indent));
    items.clear();
    for (std::size_t i = 0; i < w.cfeld.size(); ++i) {
        std::string t;
        // Each CFELD text is reported with the line that last filled its slot.
        if (!text(w.cfeld[i], d.line[kCfeld][i], t)) return false;
        items.push_back(t);
    }
    members.emplace_back("CFELD", JsonList(items, indent));
    items.clear();
    for (double v : w.pfeld) items.push_back(JsonReal(v));
    members.emplace_back("PFELD", JsonList(items, indent));
    if (oneLine && status && !status->empty()) members.emplace_back("status", JsonString(*status));
    json = oneLine ? "{" : "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (oneLine) {
            json += (i ? "," : "") + JsonString(members[i].first) + ":" + members[i].second;
        } else {
            json += "  " + JsonString(members[i].first) + ": " + members[i].second + (i + 1 < members.size() ? ",\n" : "\n");
        }
    }
    json += "}\n";
    return true;
}

namespace {

using tovra::kSections;

// Builds the document from the parser's events. Numbers with a fraction or
// an exponent are converted by the library's own ParseReal from their text,
// correctly rounded whatever the C run-time's strtod does.
class Builder {
public:
    // The document being built; stack_ holds pointers to the open containers, innermost last, and
    // keys_ holds the keys seen in each open container.
    Json root;
    std::string error;

    bool null() { return Put(Json(nullptr)); }
    bool boolean(bool b) { return Put(Json(b)); }
    bool number_integer(Json::number_integer_t v) { return Put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(v)); }
    // The parser hands over the number's text, so the value is rounded once, by ParseReal;
    // integers arrive through the two integer events instead.
    bool number_float(Json::number_float_t, const Json::string_t &s) {
        return Put(Json(tovra::ParseReal(s.c_str())));
    }
    bool string(Json::string_t &s) { return Put(Json(s)); }
    bool binary(Json::binary_t &) { return Put(Json(nullptr)); }
    bool start_object(std::size_t) { return Open(Json::object()); }
    // keys_.back() belongs to the innermost open object; a single open container on the stack
    // means this is a key of the top-level object, the only level checked against the section
    // names.
    bool key(Json::string_t &k) {
        // The keys of each open object in a hash set: a linear search of
        // the object would make many keys quadratic.
        if (!keys_.back().insert(k).second) {
            error = "key \"" + k + "\" twice";
            return false;
        }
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

    // The first value becomes root. Members of nested objects go to aside_, a deque whose growth
    // keeps earlier addresses valid, so nested objects stay empty; a top-level member lands under
    // key_ in insertion order, and array items are appended.
    Json *Add(Json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json *top = stack_.back();
        if (top->is_object() && stack_.size() > 1) {
            aside_.push_back(std::move(v));
            return &aside_.back();
        }
        if (top->is_object()) {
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
        // The container is placed first and its address pushed afterwards, so its members are
        // added to it in place.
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

// EncodeText reports a negative `bad` for malformed UTF-8; otherwise `bad` is the character it
// could not encode.
bool TextFromJson(const Json &v, const CodePage &cp, const std::string &place, std::string &out,
                  std::string *why) {
    if (!v.is_string()) {
        *why = place + ": a text (JSON string) is expected";
        return false;
    }
    long bad = 0;
    if (!EncodeText(cp, v.get<std::string>(), out, &bad)) {
        *why = place + ": " + (bad < 0 ? std::string("malformed UTF-8")
                                       : "character " + DescribeChar(bad) + " is not in " + CodePageName(cp));
        return false;
    }
    return true;
}

bool RealFromJson(const Json &v, const std::string &place, double &out, std::string *why) {
    // Any JSON number is taken as a double, so an integer 3 becomes 3.0; as strings, only the
    // exact lowercase "inf", "-inf" and "nan" are accepted.
    if (v.is_number()) {
        out = v.get<double>();
        return true;
    }
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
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

bool FromJson(const std::string &json, const CodePage &cp, Record &d, std::string *why) {
    Builder b;
    if (!Json::sax_parse(AcceptPythonNumbers(json), &b)) {
        *why = b.error.empty() ? "malformed JSON" : b.error;
        return false;
    }
    const Json &root = b.root;
    if (!root.is_object()) {
        *why = "a JSON object with the keys KTEIL, IFELD, DFELD, CFELD, PFELD is expected";
        return false;
    }
    // d is reset first, so a section missing from the JSON ends up empty, and the keys may come in
    // any order.
    d = Record();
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
            std::string place = Place(section, static_cast<int>(i));
            const Json &e = v[i];
            if (section == kIfeld) {
                // A non-number gets 0.5, so the integer test below fails for it too; 3.0 passes as
                // 3, 2.5 fails, and 2147483648 fails the range test.
                double real = e.is_number() ? e.get<double>() : 0.5;
                if (!e.is_number() || std::floor(real) != real) {
                    *why = place + ": an integer is expected";
                    return false;
                }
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
                // DFELD and PFELD share this path and differ only in the list they fill.
                double r = 0;
                if (!RealFromJson(e, place, r, why)) return false;
                (section == kDfeld ? d.dfeld : d.pfeld).push_back(r);
            }
        }
    }
    return true;
}

}  // namespace tovra_tool
