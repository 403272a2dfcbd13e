// Every place where a data file does not say what a reader might think it
// says, found by walking the library's own reader (`tovra check`, and what
// the data-set layer refuses to write over).
#ifndef TOVRA_DATASET_CHECK_H
#define TOVRA_DATASET_CHECK_H

#include <string>
#include <vector>

#include "dataset/codepage.h"
#include "dataset/record.h"

namespace tovra {

struct Finding {
    long line;
    bool error;  // data lost or misplaced; else a warning
    std::string message;
    // The file is damaged: cut off before its end line, or with line ends
    // no writer makes (a bare CR, CR CR LF), so that what a reader takes is
    // not the data set it was to hold. An error that every command refuses
    // unless forced.
    bool damaged = false;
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

// Loads `path` as LoadFile does and looks at the file as it is, from the
// bytes that load read: the errors check finds in it (what a host reads
// otherwise than the file says) go to `misreads`. A file as the writer
// writes it holds none and is not checked. A FIFO or a device is read to
// its end for the look; one that gives more than 16 MiB is not looked at,
// and says so in `misreads`.
LoadResult LoadAndLook(const char *path, Loaded &out, std::vector<Finding> &misreads, const CodePage *cp = nullptr);
// The same for a stream (standard input), and for bytes in memory.
LoadResult LoadAndLookFrom(ByteSource &stream, Loaded &out, std::vector<Finding> &misreads, const CodePage *cp = nullptr);
LoadResult LoadBytesAndLook(const std::string &bytes, Loaded &out, std::vector<Finding> &misreads,
                            const CodePage *cp = nullptr);

}  // namespace tovra

#endif
