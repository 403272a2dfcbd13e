// Where the reader takes its bytes from: an open file, or memory. The line
// reader asks for blocks and needs nothing else, so the tests and fuzzers
// read straight from memory and the same code reads a file.
#ifndef TOVRA_CORE_BYTE_SOURCE_H
#define TOVRA_CORE_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>

#include "core/platform.h"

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

// A data file opened for reading, closed by the destructor, so that every
// way out of a read releases it. A regular file is read under its shared
// lock, so that an in-place save never hands a reader half of its bytes;
// where a save that wrote in place died in the middle, its journal's
// complete data set is read (and the write completed where this process
// may). Where the lock stays taken for the whole wait (or a dead writer's
// journal cannot be read), the file is open but every read fails: a read
// error, never a mix of two data sets. FIFOs and devices are read as they
// come. Allocates nothing on the ordinary way.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const char *path);
    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;
    bool IsOpen() const { return file_ != kNoFile; }
    // A regular file (not a FIFO or device, which are read as streams).
    bool IsRegular() const { return regular_; }
    long Read(unsigned char *buffer, std::size_t size) override;

private:
    NativeFile file_ = kNoFile;
    NativeFile journal_ = kNoFile;  // a dead writer's journal, read instead
    std::uint64_t journalLeft_ = 0;
    std::uint64_t sizeLeft_ = 0;  // of the size the file had when opened
    bool sizeKnown_ = false;
    bool regular_ = false;
    bool locked_ = false;
    bool failed_ = false;
};

}  // namespace tovra

#endif
