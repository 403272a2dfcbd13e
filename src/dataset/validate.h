// What keeps the writer from writing a data set as it stands, and what
// changes on the way into the file: one set of rules and one wording for
// the tool and the Python module.
#ifndef TOVRA_DATASET_VALIDATE_H
#define TOVRA_DATASET_VALIDATE_H

#include <string>
#include <vector>

#include "dataset/record.h"

namespace tovra {

struct Problem {
    bool error;   // the data set is refused; else a warning
    int section;  // Index(Section::...)
    int index;    // the slot; -1: the section as a whole (and KTEIL)
    std::string message;
    // Of the same kind as many others (a cell a spreadsheet brought back
    // otherwise, its file's value kept): told once for a table, with a
    // count, by this text. nullptr: told on its own.
    const char *kind = nullptr;
};

// "IFELD[3]" for a slot, "IFELD" for index -1.
std::string Place(int section, int index);

// Errors: a list longer than its slots; a value the writer takes as the
// end of its list (an integer below -9997, a real below -9997.77 or NaN, a
// text that is or reads back as "END_OF_CFELD"); a text longer than 79
// bytes or holding a line feed, 0x1A or NUL. Warnings: a text that loses
// trailing blanks or keeps a carriage return when read, a real that does
// not read back as itself from its six decimals. In the order of the file.
std::vector<Problem> Validate(const Record &record);

}  // namespace tovra

#endif
