// Tables read back: CSV as `tovra table` writes it and as spreadsheets
// save it again (, or ; between cells, UTF-8 with or without a byte order
// mark, quoted cells), or JSON Lines.
#ifndef TOVRA_TOOLS_TABLE_READ_H
#define TOVRA_TOOLS_TABLE_READ_H

#include <string>
#include <vector>

#include "dataset/apply.h"

namespace tovra_tool {

// The rows of a table in `bytes` (JSON Lines where the first character is
// "{", else CSV with a header row), one at a time.
class TableReader {
public:
    explicit TableReader(const std::string &bytes);
    // The next row: true; false at the end, or with `why` naming the line
    // where the table cannot be read on.
    bool Next(tovra::TableRow &row, std::string *why);

private:
    const std::string &bytes_;
    std::size_t at_;
    long line_ = 0;
    bool json_ = false;
    bool started_ = false;
    char sep_ = ',';
    std::vector<std::string> names_, cells_;
    std::vector<char> quoted_;  // whether each cell of the record was quoted
};

}  // namespace tovra_tool

#endif
