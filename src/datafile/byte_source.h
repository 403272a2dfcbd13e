// Where the reader takes its bytes from: an open file, or memory. The line
// reader asks for blocks and needs nothing else, so the tests and fuzzers
// read straight from memory and the same code reads a file.
#ifndef TOVRA_DATAFILE_BYTE_SOURCE_H
#define TOVRA_DATAFILE_BYTE_SOURCE_H

#include <cstddef>

#include "datafile/platform.h"

namespace tovra {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes into `buffer`: the count read, 0 at the end,
    // or -1 on a read error.
    virtual long Read(unsigned char *buffer, std::size_t size) = 0;
};

// Bytes in memory; the caller keeps them alive.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void *data, std::size_t size)
        : data_(static_cast<const unsigned char *>(data)), size_(size) {}
    long Read(unsigned char *buffer, std::size_t size) override;

private:
    const unsigned char *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A file opened for reading by the platform, closed by the destructor, so
// that every way out of a read releases it.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const char *path) : open_(OpenForReading(path, &file_)) {}
    ~FileSource() override {
        if (open_) CloseReading(file_);
    }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;
    bool IsOpen() const { return open_; }
    long Read(unsigned char *buffer, std::size_t size) override;

private:
    NativeFile file_ = 0;
    bool open_;
};

}  // namespace tovra

#endif
