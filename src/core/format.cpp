#include "core/format.h"

#include <cstring>

namespace tovra {

const SectionInfo kSections[kSectionCount] = {
    {Section::Kteil, "KTEIL", "# KTEIL", "", 1, 0},
    {Section::Ifeld, "IFELD", "# IFELD", "IFELD", TOVRA_IFELD_COUNT, TOVRA_IFELD_COUNT - 1},
    {Section::Dfeld, "DFELD", "# DFELD", "DFELD", TOVRA_DFELD_COUNT, TOVRA_DFELD_COUNT - 1},
    {Section::Cfeld, "CFELD", "# CFELD", "CFELD", TOVRA_CFELD_COUNT, TOVRA_CFELD_COUNT - 1},
    // The PFELD lines carry the label DFELD: only the header tells the two
    // real lists apart.
    {Section::Pfeld, "PFELD", "# PFELD", "DFELD", TOVRA_PFELD_COUNT, TOVRA_PFELD_COUNT - 1},
};

// Every label is 11 characters: five letters, "(", a three-column index,
// ")" and a blank; the index column holds every slot number.
static_assert(TOVRA_DFELD_COUNT <= 1000, "slot indexes must fit three columns");

Section HeaderSection(const char *line) {
    for (const SectionInfo &s : kSections) {
        if (std::strncmp(line, s.header, kHeaderLength) == 0) return s.id;
    }
    if (std::strncmp(line, kEndLine, kEndMatch) == 0) return Section::End;
    return Section::Unrecognised;
}

}  // namespace tovra
