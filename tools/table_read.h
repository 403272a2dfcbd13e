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
// "{", else CSV with a header row). False with `why` naming the line.
bool ReadTable(const std::string &bytes, std::vector<tovra::TableRow> &rows, std::string *why);

}  // namespace tovra_tool

#endif
