// `tovra table` and `tovra diff`: data sets side by side.
#ifndef TOVRA_TOOLS_TABLE_H
#define TOVRA_TOOLS_TABLE_H

#include <string>
#include <vector>

#include "load_save.h"

namespace tovra_tool {

// Csv as RFC 4180; Excel the same for spreadsheets: UTF-8 with a byte
// order mark and every text cell quoted, so that a spreadsheet that imports
// quoted cells as text keeps "0815" and "1e5" as the texts they are.
enum class TableFormat { Csv, Excel, JsonLines };

// The CSV header row: file, KTEIL, IFELD[0] .. PFELD[14]; with `status` a
// last column "status".
std::string TableHeader(bool status);
// One row for `data` read from `file`. Slots the file did not fill are
// empty cells (JSON Lines: left out), or with `hostView` what a host gets.
// Texts are decoded with `cp`; false with `why` when a byte has no
// character there.
// With `status` (tovra table --force) the row says whether the file was
// taken whole: "" where it was, else why not, so that what a host would get
// of a file that is not whole is never taken for its data.
bool TableRow(TableFormat format, const std::string &file, const Loaded &data, const CodePage &cp, bool hostView,
              const std::string *status, std::string &row, std::string *why);

// The slots in which two data sets differ, one line each
// ("DFELD[4]: -82.78 -> nan"). Reals count as equal within `tolerance`
// (absolute) or `relative` (of the larger magnitude).
std::vector<std::string> DiffDataSets(const Loaded &a, const Loaded &b, const CodePage &cp, double tolerance,
                                      double relative);

}  // namespace tovra_tool

#endif
