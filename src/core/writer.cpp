// The data file writer. The whole file is formed in memory first, so that
// the platform's save knows its final size, and is then handed over in one
// piece: the save writes a temporary file and replaces the target only
// when every byte has reached the disk.
#include "core/writer.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/format.h"
#include "core/numbers.h"
#include "core/save.h"

namespace tovra {

namespace {

// Collects the bytes of the file and passes them on in large pieces.
struct Output {
    ByteSink *sink;
    bool ok;
    std::size_t used;
    char buffer[8192];
};

void Flush(Output &out) {
    if (out.ok && out.used > 0) out.ok = out.sink->Write(out.buffer, out.used);
    out.used = 0;
}

// Room for the longest line: CR LF, an 11-character label and a real
// (FormatFileReal formats into kMaxRealText bytes).
constexpr std::size_t kMaxLine = 2 + kLabelLength + kMaxRealText;
static_assert(kMaxLine <= sizeof(Output::buffer), "a line must fit the output buffer");

// Returns room for a line of up to kMaxLine bytes; commit it with Commit.
char *Reserve(Output &out) {
    if (sizeof out.buffer - out.used < kMaxLine) Flush(out);
    return out.buffer + out.used;
}

void Commit(Output &out, const char *end) {
    out.used = static_cast<std::size_t>(end - out.buffer);
}

// Starts a line: its line end, then the label "NAME(%3d) " of slot `index`.
char *PutLabel(char *p, const char *name, int index) {
    *p++ = '\r';
    *p++ = '\n';
    std::size_t n = std::strlen(name);
    std::memcpy(p, name, n);
    p += n;
    *p++ = '(';
    p += FormatIndex(p, index);
    *p++ = ')';
    *p++ = ' ';
    return p;
}

// Copies a text of at most 79 characters, up to its NUL; never reads past
// the 80 bytes of its slot. A line feed or a 0x1A would break the file
// (a value across lines, or the end of the file for text-mode readers), so
// each is written as a blank.
char *PutText(char *p, const char *text) {
    for (std::size_t i = 0; i < kMaxText && text[i] != '\0'; ++i) {
        char c = text[i];
        *p++ = (c == '\n' || c == '\x1a') ? ' ' : c;
    }
    return p;
}

void PutHeader(Output &out, const char *header, bool first) {
    char *p = Reserve(out);
    if (!first) {
        *p++ = '\r';
        *p++ = '\n';
    }
    std::size_t n = std::strlen(header);
    std::memcpy(p, header, n);
    Commit(out, p + n);
}

void PutIntegers(Output &out, const SectionInfo &s, const std::int32_t *values) {
    PutHeader(out, s.header, false);
    for (int i = 0; i < s.slots && !IsIntEnd(values[i]); ++i) {
        char *p = PutLabel(Reserve(out), s.label, i);
        Commit(out, p + FormatInt(p, values[i]));
    }
}

void PutReals(Output &out, const SectionInfo &s, const double *values) {
    PutHeader(out, s.header, false);
    for (int i = 0; i < s.slots && !IsRealEnd(values[i]); ++i) {
        char *p = PutLabel(Reserve(out), s.label, i);
        Commit(out, p + FormatFileReal(p, values[i]));
    }
}

// The file in memory.
class BufferSink final : public ByteSink {
public:
    BufferSink(char *data, std::size_t capacity) : data_(data), capacity_(capacity) {}
    bool Write(const char *data, std::size_t size) override {
        if (size > capacity_ - used_) return false;
        std::memcpy(data_ + used_, data, size);
        used_ += size;
        return true;
    }
    std::size_t used() const { return used_; }

private:
    char *data_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace

bool WriteDataTo(ByteSink &sink, const ConstDataPointers &data) {
    Output out;
    out.sink = &sink;
    out.ok = true;
    out.used = 0;

    PutHeader(out, Info(Section::Kteil).header, true);
    char *p = Reserve(out);
    *p++ = '\r';
    *p++ = '\n';
    std::memset(p, ' ', kLabelLength);
    Commit(out, PutText(p + kLabelLength, data.KTEIL));

    PutIntegers(out, Info(Section::Ifeld), data.IFELD);
    PutReals(out, Info(Section::Dfeld), data.DFELD);

    const SectionInfo &c = Info(Section::Cfeld);
    PutHeader(out, c.header, false);
    for (int i = 0; i < c.slots; ++i) {
        const char *slot = data.CFELD + kSlotSize * static_cast<std::size_t>(i);
        // The whole text is compared: "END_OF_CFELD " is an ordinary text.
        // strncmp stops within the slot's 80 bytes.
        if (std::strncmp(slot, kCfeldEnd, sizeof kCfeldEnd) == 0) break;
        Commit(out, PutText(PutLabel(Reserve(out), c.label, i), slot));
    }

    PutReals(out, Info(Section::Pfeld), data.PFELD);
    PutHeader(out, kEndLine, false);
    Flush(out);
    return out.ok;
}

WriteOutcome WriteDataFile(const char *path, const ConstDataPointers &data, int *systemError) {
    if (systemError) *systemError = 0;
    if (path == nullptr) return WriteOutcome::CannotOpen;  // no file named: as one that cannot be opened
    std::unique_ptr<char[]> file(new (std::nothrow) char[kMaxFileSize]);
    if (!file) return WriteOutcome::CannotWrite;
    BufferSink sink(file.get(), kMaxFileSize);
    if (!WriteDataTo(sink, data)) return WriteOutcome::CannotWrite;  // the bound above is wrong
    SaveResult saved = SaveBytes(path, file.get(), sink.used());
    if (systemError) *systemError = saved.error;
    switch (saved.status) {
        case SaveStatus::Done: return WriteOutcome::Written;
        case SaveStatus::CannotOpen: return WriteOutcome::CannotOpen;
        case SaveStatus::Failed: break;
    }
    return WriteOutcome::CannotWrite;
}

}  // namespace tovra
