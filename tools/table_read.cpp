#include "table_read.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovra_tool {

namespace {

using Cells = std::vector<std::pair<std::string, std::optional<std::string>>>;

// One record of CSV from `at`: its cells; false at the end. A quoted cell
// may hold separators, quotes ("") and line ends.
bool CsvRecord(const std::string &s, std::size_t &at, char sep, std::vector<std::string> &cells,
               std::vector<char> &wasQuoted, long &line, std::string *why) {
    cells.clear();
    wasQuoted.clear();
    if (at >= s.size()) return false;
    std::string cell;
    bool quoted = false, anyQuote = false;
    const long first = line;
    auto finish = [&] {
        cells.push_back(std::move(cell));
        wasQuoted.push_back(anyQuote);
        cell.clear();
        anyQuote = false;
    };
    for (;;) {
        if (at >= s.size()) {
            if (quoted) {
                *why = "line " + std::to_string(first) + ": a quoted cell is not closed";
                return false;
            }
            finish();
            return true;
        }
        char c = s[at++];
        if (quoted) {
            if (c == '"' && at < s.size() && s[at] == '"') {
                cell += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
            anyQuote = true;
        } else if (c == sep) {
            finish();
        } else if (c == '\n' || c == '\r') {
            // LF, CR LF, or a lone CR (as old Mac programs end lines).
            if (c == '\r' && at < s.size() && s[at] == '\n') ++at;
            ++line;
            finish();
            return true;
        } else {
            // The plain characters up to the next separator, quote or line end at once.
            std::size_t end = at;
            while (end < s.size() && s[end] != sep && s[end] != '"' && s[end] != '\n' && s[end] != '\r') ++end;
            cell += c;
            cell.append(s, at, end - at);
            at = end;
        }
    }
}

// One line of JSON Lines as cells: strings and numbers as their text, null
// as an empty cell. A list, as `tovra json` writes a section of several
// files, is its section's cells: IFELD [7, -12] is IFELD[0] 7, IFELD[1]
// -12 and the other IFELD cells empty (the list ends there).
struct LineCells {
    Cells cells;
    std::string name, error;  // the key of the value to come
    int depth = 0;
    const tovra::SectionInfo *list = nullptr;  // the section of the list being read
    int index = 0;                              // its next slot
    bool listed[tovra::kSectionCount] = {};     // the sections given as lists
    bool Value(std::optional<std::string> v) {
        if (depth != 1) return Fail("only texts, numbers and null belong in a row");
        if (list == nullptr) {
            cells.emplace_back(name, std::move(v));
            return true;
        }
        if (index >= list->slots) {
            return Fail(std::string("more values than the ") + std::to_string(list->slots) + " slots of " + list->name);
        }
        if (!v) return Fail(std::string("null in the list ") + list->name + ": a shorter list ends it");
        cells.emplace_back(std::string(list->name) + "[" + std::to_string(index++) + "]", std::move(v));
        return true;
    }
    bool Fail(const std::string &e) {
        error = e;
        return false;
    }
    bool null() { return Value(std::nullopt); }
    bool boolean(bool) { return Fail("true and false are no cells of a data set"); }
    bool number_integer(nlohmann::json::number_integer_t v) { return Value(std::to_string(v)); }
    bool number_unsigned(nlohmann::json::number_unsigned_t v) { return Value(std::to_string(v)); }
    bool number_float(nlohmann::json::number_float_t, const std::string &s) { return Value(s); }
    bool string(std::string &s) { return Value(s); }
    bool binary(nlohmann::json::binary_t &) { return Fail("binary values are no cells"); }
    bool start_object(std::size_t) { return ++depth == 1 || Fail("only texts, numbers and null belong in a row"); }
    bool key(std::string &k) {
        name = k;
        return true;
    }
    bool end_object() {
        --depth;
        return true;
    }
    bool start_array(std::size_t) {
        if (depth == 0) return Fail("not a JSON object");
        if (depth != 1 || list != nullptr) return Fail("lists in lists are no cells of a row");
        for (int s = tovra::kIfeld; s < tovra::kSectionCount; ++s) {
            if (name != tovra::kSections[s].name) continue;
            if (listed[s]) return Fail("the list " + name + " twice");
            listed[s] = true;
            list = &tovra::kSections[s];
        }
        if (list == nullptr) return Fail("a list for \"" + name + "\": only IFELD, DFELD, CFELD and PFELD are lists");
        index = 0;
        return true;
    }
    bool end_array() {
        for (; index < list->slots; ++index) cells.emplace_back(std::string(list->name) + "[" + std::to_string(index) + "]", std::nullopt);
        list = nullptr;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) {
        return Fail(e.what());
    }
};

void TakeRow(Cells cells, long line, tovra::TableRow &row) {
    row.line = line;
    row.file.clear();
    for (auto &[name, value] : cells) {
        if (name == std::string_view("file")) row.file = value.value_or("");
    }
    row.cells = std::move(cells);
}

}  // namespace

TableReader::TableReader(const std::string &bytes)
    : bytes_(bytes), at_(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0) {
    std::size_t start = bytes_.find_first_not_of(" \t\r\n", at_);
    json_ = start != std::string::npos && bytes_[start] == '{';
}

bool TableReader::Next(tovra::TableRow &row, std::string *why) {
    why->clear();
    if (json_) {
        while (at_ < bytes_.size()) {
            std::size_t end = bytes_.find('\n', at_);
            if (end == std::string::npos) end = bytes_.size();
            std::string text = bytes_.substr(at_, end - at_);
            at_ = end + 1;
            ++line_;
            if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
            LineCells cells;
            if (!nlohmann::json::sax_parse(text, &cells)) {
                *why = "line " + std::to_string(line_) + ": " + (cells.error.empty() ? "not a JSON object" : cells.error);
                return false;
            }
            TakeRow(std::move(cells.cells), line_, row);
            row.shown = false;
            return true;
        }
        return false;
    }
    if (!started_) {
        // CSV: the separator is the one the header row uses (a spreadsheet
        // in a German locale saves ";").
        started_ = true;
        std::size_t eol = bytes_.find_first_of("\r\n", at_);
        const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(at_);
        const auto last = eol == std::string::npos ? bytes_.end() : bytes_.begin() + static_cast<std::ptrdiff_t>(eol);
        sep_ = std::count(first, last, ';') > std::count(first, last, ',') ? ';' : ',';
        line_ = 1;
        if (!CsvRecord(bytes_, at_, sep_, names_, quoted_, line_, why)) {
            if (why->empty()) *why = "an empty table";
            return false;
        }
        if (std::find(names_.begin(), names_.end(), "file") == names_.end()) {
            *why = "line 1: no column \"file\" names the rows' files";
            at_ = bytes_.size();
            return false;
        }
    }
    for (;;) {
        const long first = line_;
        if (!CsvRecord(bytes_, at_, sep_, cells_, quoted_, line_, why)) return false;
        if (cells_.size() == 1 && cells_[0].empty() && !quoted_[0]) continue;  // an empty line
        if (cells_.size() > names_.size()) {
            *why = "line " + std::to_string(first) + ": " + std::to_string(cells_.size()) + " cells, but " +
                   std::to_string(names_.size()) + " columns";
            at_ = bytes_.size();
            return false;
        }
        Cells cells;
        cells.reserve(names_.size());
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // Cells missing at the end of a record are empty. A quoted
            // empty cell of a text column is an empty text, not a gap.
            const bool text = names_[i] == "KTEIL" || names_[i].rfind("CFELD[", 0) == 0;
            if (i < cells_.size() && (!cells_[i].empty() || (text && quoted_[i]))) {
                cells.emplace_back(names_[i], std::move(cells_[i]));
            } else {
                cells.emplace_back(names_[i], std::nullopt);
            }
        }
        TakeRow(std::move(cells), first, row);
        row.shown = true;
        return true;
    }
}

}  // namespace tovra_tool
