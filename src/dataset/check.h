// Every place where a data file does not say what a reader might think it
// says, found by walking the library's own reader (`tovra check`, and what
// the data-set layer refuses to write over).
#ifndef TOVRA_DATASET_CHECK_H
#define TOVRA_DATASET_CHECK_H

#include <string>
#include <vector>

#include "dataset/codepage.h"

namespace tovra {

struct Finding {
    long line;
    bool error;  // data lost or misplaced; else a warning
    std::string message;
};

// False when the file ("-": standard input) cannot be opened or read
// (`why` says so). The findings come sorted by line. The file is read
// once, and at most its first 256 MiB; at most 10,000 findings are
// listed, with a count of the others.
// With a code page, texts in messages are shown decoded and a byte that
// the code page lacks is a finding; without one, bytes above ASCII are
// shown as \xNN.
bool CheckDataFile(const char *path, std::vector<Finding> &findings, std::string *why,
                   const CodePage *cp = nullptr);

// The same for a file's bytes in memory.
bool CheckDataBytes(const std::string &bytes, std::vector<Finding> &findings, std::string *why,
                    const CodePage *cp = nullptr);

// 0 clean, 1 warnings only, 2 errors.
int CheckStatus(const std::vector<Finding> &findings);

}  // namespace tovra

#endif
