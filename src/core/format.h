// The data file format: the section table and the fixed texts.
//
// A data file is 8-bit text in five sections. Each section starts with a
// header line ("# KTEIL", "# IFELD", ...), each value line carries an
// 11-character label that readers skip, and the value starts in column 11.
// The file ends with "# END ".
//
// The words of the format, German as the files have always had them:
//   KTEIL   the head text ("Kopfteil"): one text of at most 79 characters
//   IFELD   the integer list ("Integerfeld"), 5 slots
//   DFELD   the real list ("Doublefeld"), 170 slots
//   CFELD   the text list ("Characterfeld"), 10 slots of 80 bytes
//   PFELD   the second real list, 15 slots; its value lines carry the label
//           DFELD, so only its header tells it apart
//   KK      the reader's current section ("Kennung"): the buffer it fills,
//           or -9999 before any header, -999 in an unrecognised section
//   MaxAnz  the highest slot index the current section admits ("maximale
//           Anzahl"); the limit message names both
#ifndef TOVRA_CORE_FORMAT_H
#define TOVRA_CORE_FORMAT_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tovra.h"

namespace tovra {

// A section of the file, in the order in which the writer writes them;
// Unrecognised and End are what other header lines open.
enum class Section { Kteil = 0, Ifeld, Dfeld, Cfeld, Pfeld, Unrecognised, End };
constexpr int kSectionCount = 5;  // Kteil .. Pfeld

constexpr int Index(Section s) { return static_cast<int>(s); }
constexpr bool IsData(Section s) { return Index(s) >= 0 && Index(s) < kSectionCount; }

struct SectionInfo {
    Section id;
    const char *name;    // "KTEIL", ...
    const char *header;  // the header line, "# KTEIL", ...
    const char *label;   // label name of its value lines ("" for KTEIL)
    int slots;
    int maxAnz;  // highest slot index the reader admits
};

// Indexed by Index(section), Kteil to Pfeld.
extern const SectionInfo kSections[kSectionCount];
inline const SectionInfo &Info(Section s) { return kSections[Index(s)]; }

constexpr std::size_t kSlotSize = TOVRA_SLOT_SIZE;
constexpr std::size_t kMaxText = TOVRA_MAX_TEXT;  // characters of a text slot
constexpr std::size_t kLabelLength = 11;
constexpr std::size_t kPieceLength = 253;  // the reader takes lines in pieces of this size
constexpr std::size_t kHeaderLength = 7;   // "# IFELD"
constexpr const char kEndLine[] = "# END ";
constexpr std::size_t kEndMatch = 5;  // a reader recognises "# END" by 5 characters
constexpr const char kCfeldEnd[] = TOVRA_CFELD_END;

// The section a header line (first character "#") opens.
Section HeaderSection(const char *line);

// End-of-list tests of the writer.
inline bool IsIntEnd(std::int32_t v) { return v < TOVRA_IFELD_END_LIMIT; }
inline bool IsRealEnd(double v) { return std::isnan(v) || v < TOVRA_REAL_END_LIMIT; }

}  // namespace tovra

#endif
