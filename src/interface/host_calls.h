// What the two exports do, apart from the calling convention: call the
// core, turn its outcome into the message the user is shown and into the
// host's result code. No C++ exception leaves these functions.
#ifndef TOVRA_INTERFACE_HOST_CALLS_H
#define TOVRA_INTERFACE_HOST_CALLS_H

#include "core/host_buffers.h"

namespace tovra {

// 0: read (also when the reading stopped at a section's limit); 1: the
// file could not be opened or read.
int ReadForHost(const char *path, const DataPointers &data) noexcept;
// 0: written; 1: the file could not be opened or written.
int WriteForHost(const char *path, const ConstDataPointers &data) noexcept;

}  // namespace tovra

#endif
