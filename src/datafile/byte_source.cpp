/*
 * Two block sources for the line reader: MemorySource hands out a buffer's bytes in order, and
 * FileSource passes each read to the platform.
 */
#include "datafile/byte_source.h"

#include <cstring>

namespace tovra {

long MemorySource::Read(unsigned char *buffer, std::size_t size) {
    std::size_t left = size_ - pos_;
    std::size_t n = size < left ? size : left;
    if (n > 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
}

long FileSource::Read(unsigned char *buffer, std::size_t size) { return ReadBytes(file_, buffer, size); }

}  // namespace tovra
