// A data set as people read it: a text in quotes with what cannot be
// shown escaped, and the table `tovra show` prints.
#ifndef TOVRA_DATASET_SHOW_H
#define TOVRA_DATASET_SHOW_H

#include <string>

#include "dataset/codepage.h"
#include "dataset/record.h"

namespace tovra {

// `text` in double quotes, in UTF-8: a quote and a backslash escaped, the
// characters of `cp` as themselves, and a control character or a byte
// without a character as \xNN. Without a code page every byte above ASCII
// is \xNN. Longer than `max` bytes: cut there, with "..." after the quote.
std::string QuotedText(const CodePage *cp, const std::string &text, std::size_t max = std::string::npos);

// The table `tovra show` prints: the head text as a host has it, then each
// list's slots that the file filled.
std::string ShowText(const Loaded &data, const CodePage &cp);

}  // namespace tovra

#endif
