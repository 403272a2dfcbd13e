// From a table back to the files: each row of a table (as `tovra table`
// writes it, edited in a spreadsheet or pandas) applied to its file's data
// set. One set of rules for `tovra apply` and `tovra.write_table`.
#ifndef TOVRA_DATASET_APPLY_H
#define TOVRA_DATASET_APPLY_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataset/codepage.h"
#include "dataset/record.h"
#include "dataset/validate.h"

namespace tovra {

// One row of a table: the cells by column name ("KTEIL", "IFELD[0]", ...);
// nullopt is an empty cell. Texts in UTF-8.
struct TableRow {
    std::string file;  // the row's file, as the table names it
    long line = 0;     // where the row stands in its table (for messages)
    std::vector<std::pair<std::string, std::optional<std::string>>> cells;
    std::string base;  // the folder of the row's table, where its names start ("": ApplyOptions::dir)
    // A CSV row, which a spreadsheet may have saved as it shows its cells
    // (a real in few digits); JSON Lines and DataFrames hold numbers.
    bool shown = false;
};

struct ApplyOptions {
    std::string dir;         // the folder that relative file names start from ("": the current one)
    bool dryRun = false;     // say what would change, write nothing
    bool create = false;     // a file that does not exist is made
    bool force = false;      // a file not taken whole, or with errors that check finds, is written all the same
    std::string within;      // the folder writes are kept in ("": each row's base folder)
    bool anywhere = false;   // files outside that folder are written too
    bool overwrite = false;  // a row whose file changed since the table was made is applied all the same
};

// What applying a table did or would do.
struct ApplyReport {
    struct Said {
        std::string file;  // the path, or the table's place for a row without one
        bool error;
        std::string message;
    };
    std::vector<Said> problems;  // errors refuse the whole table: nothing is written
    struct FileChange {
        std::string path;
        std::vector<std::string> changes;  // "DFELD[3]: 1.5 -> 2.5"
        bool written = false;
        bool tried = false;  // its new file was put in place, or that was tried (false: stopped before it)
        int error = 0;       // the system's error of a failed save
    };
    std::vector<FileChange> files;  // the files whose data set changes
    long unchanged = 0;             // rows whose file keeps its data set (and is not written)
    bool refused = false;           // an error: nothing was written
};

// The column that every CSV table `tovra table` writes carries, holding
// kCheckCell in each row: a spreadsheet that reads a table's numbers in
// another locale's way (a point taken as a thousands separator, 4321.125
// read as 4321125) changes it as it changes every real, so that apply
// refuses such a table whole, untouched rows too; one that saves decimal
// commas gives it back as "4321,125", and the row's numbers are read so.
extern const char kCheckColumn[];
extern const char kCheckCell[];

// The data set a row makes of `file` (the file's data set; empty for a new
// file), by these rules: a column that is absent keeps the file's value;
// an empty cell ends its list, and a value after it in the same list is
// an error naming both cells; integers are whole numbers ("3.0" is 3); a
// real equal to the file's value to 15 significant digits is the file's
// exact value (a spreadsheet keeps 15); a text cell that is the file's
// text read as a number ("815" for "0815") is the file's text, with a
// warning. A result that differs from the file's data set is validated as
// any data set about to be written; one the row leaves as it is is not
// written, and not validated. A text of the file that a spreadsheet takes
// for a formula (see NeedsDefusing) and that comes back otherwise is
// refused unless `force`: a spreadsheet computed it. A row whose check
// cell (kCheckColumn) shows that its numbers were misread is refused; one
// that shows decimal commas has its numbers read with them.
// Problems of the row as a whole (an unknown column) have section -1.
Record ApplyRow(const Record &file, const TableRow &row, const CodePage &cp, std::vector<Problem> &problems,
                bool force = false);

// The slots in which two data sets differ, "PLACE: old -> new" each. Reals
// within `tolerance` of each other, or within `relative` of the larger
// magnitude, count as equal; NaN equals NaN.
std::vector<std::string> Changes(const Record &before, const Record &after, const CodePage &cp, double tolerance = 0,
                                 double relative = 0);

// Whether a spreadsheet would take `text` for a formula or a number with a
// sign (it begins with =, +, -, @, a tab or a CR), or it begins with
// apostrophes before such a character: `tovra table --excel` writes such
// a text with one more apostrophe before it, which spreadsheets keep as
// it stands, and apply takes that cell back as the file's text.
bool NeedsDefusing(const std::string &text);

// Whether a spreadsheet holds the real as a number that it saves again as
// the same real (to its 15 digits): not an infinity or nan (no numbers to
// it), -0.0 (kept as 0), beyond Excel's 9.99999999999999E+307 or below its
// smallest real 2.2250738585072E-308 (kept as 0). `tovra table --excel`
// writes any other real as a quoted text, which a spreadsheet keeps as it
// stands.
bool FitsSpreadsheets(double v);

// A row's file name as a path: in `dir` where it is relative ("C:...",
// "/..." and "\\..." are not), as it is where `dir` is "".
std::string InFolder(const std::string &dir, const std::string &file);

// A file's name as a table holds it: "/" between folders on every system
// (Windows takes it), so that a table made on one system is applied on
// the other.
std::string TableName(const std::string &name);

// Where a table's rows come from, one at a time: the rows are never held
// all at once, only the files that are to be written.
class RowSource {
public:
    virtual ~RowSource() = default;
    // The next row into `row`: true; false at the end of the rows, or with
    // `*why` set where they cannot be read on (`*where`: the table).
    virtual bool Next(TableRow &row, std::string *where, std::string *why) = 0;
};

// Applies every row, all or nothing as far as can be foreseen:
//  1. every row's file is found and loaded, and every row validated. A row
//     is refused whose file lies outside its base folder (the row's base,
//     else options.dir, else the current folder; links followed) unless
//     `anywhere`, that is not a regular file (never opened), that another
//     row names too (by the file's identity, however spelt), or whose
//     "version" cell (as `tovra table` writes it) no longer matches the
//     file's data set unless `overwrite`;
//  2. then the new bytes of every file that changes are written and
//     flushed beside it (StageSave): a file that cannot be written, a full
//     disk, refuse the whole table here, with nothing changed;
//  3. only then is each put in place, in order. A failure there (a replace
//     refused, an in-place write that fails) stops it: the files before
//     it are written, it and the rest are not (`tried` tells which).
// One error in step 1 or 2 (a table that cannot be read to its end too)
// and nothing is written. Files whose data set does not change are not
// written at all; a dry run goes through steps 1 and 2.
ApplyReport ApplyTable(RowSource &rows, const ApplyOptions &options, const CodePage &cp);
ApplyReport ApplyTable(const std::vector<TableRow> &rows, const ApplyOptions &options, const CodePage &cp);

}  // namespace tovra

#endif
