// The safe save of a file's bytes (save.cpp).
#ifndef TOVRA_DATAFILE_SAVE_H
#define TOVRA_DATAFILE_SAVE_H

#include <cstddef>

#include "datafile/platform.h"

namespace tovra {

// Replaces the file at `path` by the `size` bytes at `data` so that it
// holds either the complete new bytes or, on any failure, the old ones,
// for every reader and after a kill at any moment; see save.cpp.
SaveResult SaveBytes(const char *path, const char *data, std::size_t size);

}  // namespace tovra

#endif
