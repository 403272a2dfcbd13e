// tovra apply TABLE...: a table's rows (edited) back into their files, all or nothing.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "table_read.h"

namespace tovra_tool {

namespace {

// The rows of the tables named, one table after another, each read when
// its turn comes; files are named relative to the table's folder, or --dir.
class TablesRows : public tovra::RowSource {
public:
    // Only a reference to the table list is kept, not a copy, so the vector must outlive this
    // object; RunApply passes its own args, which do.
    TablesRows(const std::vector<std::string> &tables, const std::string &dir) : tables_(tables), dir_(dir) {}
    // Gives the rows of all tables in order: true with a row, false at the end of the last table,
    // or false with why set when a table cannot be read or parsed, with where naming that table.
    bool Next(tovra::TableRow &row, std::string *where, std::string *why) override {
        // The loop moves on to the next table whenever one runs dry, so a table without rows
        // yields nothing and the following table is tried at once.
        for (;;) {
            if (!reader_) {
                // Every table has been opened and drained.
                if (next_ >= tables_.size()) return false;
                const std::string &table = tables_[next_++];
                *where = Shown(table);
                if (!ReadInput(table, bytes_)) {
                    *why = std::string("cannot read it: ") + std::strerror(errno);
                    return false;
                }
                reader_ = std::make_unique<TableReader>(bytes_);
                // A --dir value replaces the table's own folder for every table.
                folder_ = dir_;
                // The folder is the table path up to and including its last slash or backslash:
                // "data/sub/t.csv" gives "data/sub/", and a bare "t.csv" gives "", so names are
                // taken as written. The table named "-" gets no folder either.
                if (folder_.empty() && table != "-") {
                    std::size_t slash = table.find_last_of("/\\");
                    folder_ = slash == std::string::npos ? "" : table.substr(0, slash + 1);
                }
            }
            if (reader_->Next(row, why)) {
                // Each row carries the folder of the table it came from, so the same file name can
                // point to different files in different tables.
                row.base = folder_;
                return true;
            }
            // A false with a reason is a failure that ends the whole sequence; a false without one
            // only means this table is done.
            if (!why->empty()) return false;
            // Dropping the reader makes the next turn of the loop open the next table.
            reader_.reset();
        }
    }

private:
    const std::vector<std::string> &tables_;
    std::string dir_, bytes_, folder_;
    // Index of the next table to open; it only grows.
    std::size_t next_ = 0;
    std::unique_ptr<TableReader> reader_;
};

// apply TABLE...: every row of every table applied to its file; nothing
// written where anything is refused.
int RunApply(const std::vector<std::string> &args, const Options &options) {
    TablesRows rows(args, options.dir);
    tovra::ApplyOptions how;
    how.dryRun = options.dryRun;
    how.create = options.create;
    how.force = options.force;
    how.anywhere = options.anywhere;
    how.overwrite = options.overwrite;
    // ApplyTable pulls every row through TablesRows and decides what is written.
    tovra::ApplyReport report = tovra::ApplyTable(rows, how, *options.cp);
    // Problems are printed first, warnings as well as errors, even when the whole apply is
    // refused.
    for (const auto &p : report.problems) {
        std::fprintf(stderr, "%s: %s: %s\n", p.file.c_str(), p.error ? "error" : "warning", p.message.c_str());
    }
    // A refusal means no file was written, so the per-file list is not printed.
    if (report.refused) {
        Error("apply: nothing written");
        return 1;
    }
    int status = 0;
    std::string out;
    long written = 0;
    for (const auto &f : report.files) {
        // In a dry run nothing is written, so every file counts. Otherwise an unwritten file is
        // reported, either with its own write error or as stopped by an earlier failure, and the
        // loop continues so that every such file is named.
        if (!options.dryRun && !f.written) {
            Error(f.tried ? "cannot write " + f.path + ": " + SystemReason(f.error)
                          : "not written (stopped at the file before): " + f.path);
            status = 1;
            continue;
        }
        ++written;
        for (const std::string &c : f.changes) out += f.path + ": " + c + "\n";
        // A written file without any listed change is reported as new.
        if (f.changes.empty()) out += f.path + ": a new file\n";
    }
    // One written file and three unchanged give "apply: 1 file written, 3 unchanged".
    out += "apply: " + std::to_string(written) + (written == 1 ? " file" : " files") +
           (options.dryRun ? " would be written, " : " written, ") + std::to_string(report.unchanged) + " unchanged\n";
    // A failed write of the report overrides the status with kOutputFailed.
    return WriteOut(out) ? status : kOutputFailed;
}

}  // namespace

// Keep the usage text in step with what RunApply forwards: the dry-run, create, force, anywhere
// and overwrite options, plus --dir, which TablesRows uses.
extern const Command kApplyCommand = {"apply", 1, -1, kEncoding | kForce | kApply,
 "usage: tovra apply [-n] [--dir DIR] [--create] [--force] [--anywhere] [--overwrite]\n"
 "                   [--encoding NAME] TABLE...\n"
 "\n"
 "Writes each row of TABLE (CSV or JSON Lines as 'tovra table' writes them,\n"
 "JSON Lines as 'tovra json' writes several files, with a list a section,\n"
 "also CSV as a spreadsheet saves it again: , or ; between cells, UTF-8\n"
 "with or without BOM) back into the file its \"file\" column names (relative to\n"
 "the table's folder, or DIR). Columns are matched by name; a slot whose\n"
 "column is absent keeps the file's value; an empty cell ends its list (a\n"
 "value after it is refused); integers are whole numbers (3.0 is 3); a real\n"
 "equal to the file's to 15 significant digits keeps the file's exact value;\n"
 "a text cell that is the file's text read as a number (815 for 0815) keeps\n"
 "the file's text, with a warning. Only regular files inside the table's\n"
 "folder (or DIR) are written, each by one row; a row whose \"version\" (as\n"
 "'tovra table' writes it) shows that its file changed since is refused.\n"
 "Every row is checked, and every new file written beside its target,\n"
 "before any file is replaced: one refusal, nothing written. A file whose\n"
 "data set does not change is not written. Prints each changed slot,\n"
 "PATH: SLOT: old -> new.\n"
 "\n"
 "From a spreadsheet ('tovra table --excel'): open it with the numbers in\n"
 "English (USA) (LibreOffice: --infilter=\"CSV:44,34,76,1,,1033,true,false,,,,,false\")\n"
 "and save it as CSV with the numbers as stored. A table whose \"check\"\n"
 "cells show that its numbers were misread (4321125 for 4321.125: \".\"\n"
 "taken for a thousands separator) is refused whole; \"4321,125\" says the\n"
 "spreadsheet saved decimal commas, and the row is read with them. A text\n"
 "of the file that a spreadsheet computed as a formula (\"=SUM(A1)\" back as\n"
 "\"0\") is refused unless --force. What many cells have alike is said once.\n"
 "\n"
 "  -n, --dry-run     print what would change, write nothing\n"
 "  --dir DIR         the folder the file names start from\n"
 "  --create          make a file that does not exist\n"
 "  --force           write a file that is not taken whole, or in which\n"
 "                    'tovra check' finds errors, and texts a spreadsheet\n"
 "                    computed as formulas, all the same\n"
 "  --anywhere        write files outside the table's folder too\n"
 "  --overwrite       apply a row whose file changed since the table was\n"
 "                    made (undoing that change where the row differs)\n",
 RunApply};

}  // namespace tovra_tool
