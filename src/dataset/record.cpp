/*
 * Loads a data file from a path, from memory or from any byte source into Loaded buffers through
 * one shared Load template. Load clears the fill counts, the line table and the head text, runs
 * one read with a fresh ReaderState and a FillObserver, and clears them again if the read fails.
 * FillObserver records, per section, how many slots were filled and which line filled each slot,
 * and sets the LoadResult flags for a data header and a limit stop. The keeping variants wrap the
 * source in Recording, which copies bytes up to a cap and, after a read that did not fail, drains
 * what the reader left. ToRecord, ToBuffers, FileBytes and SaveRecord convert between the buffers,
 * a Record and the writer; DataSetVersion hashes what was filled.
 */
#include "dataset/record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/byte_source.h"
#include "core/journal.h"
#include "core/string_sink.h"

namespace tovra {

namespace {

// Notes, per section, the highest slot that a value line filled and the
// line that filled each slot, the head text as the reader stored it
// (before the blank is appended), and where a read stopped.
struct FillObserver : ReadObserver {
    Loaded *out;
    LoadResult *result;
    // -1 means no header seen yet, which is what limitSection reports for a value line before any
    // header.
    int section = -1;
    void OnHeader(const Piece &, Section s) override {
        // A header of a non-data section gives -2, so a limit after it is not reported as coming
        // before any header.
        section = IsData(s) ? Index(s) : -2;
        if (IsData(s)) result->dataFile = true;
    }
    void OnValue(const Piece &piece, Section s, int slot, const char *) override {
        // Values outside the five data sections, or without a slot, are ignored.
        if (!IsData(s) || slot < 0) return;
        int i = Index(s);
        // filled keeps the maximum: if a repeated section writes only slots 0 and 1 after an
        // earlier one filled slots 0 to 4, filled stays 5.
        if (slot + 1 > out->filled[i]) out->filled[i] = slot + 1;
        out->line[i][slot] = piece.line;
        // The head text is taken again at every KTEIL value, so the last KTEIL line wins.
        if (i == kKteil) out->headText = SlotText(out->KTEIL);
    }
    void OnLimit(const Piece &piece, std::int32_t, std::int32_t) override {
        // Records the stop line and the section being read at the time.
        result->limitLine = piece.line;
        result->limitSection = section;
    }
};

template <typename ReadFn>
LoadResult Load(Loaded &out, ReadFn read) {
    // The buffers are cleared before the read, so nothing from an earlier load counts as filled.
    std::fill(std::begin(out.filled), std::end(out.filled), 0);
    std::memset(out.line, 0, sizeof out.line);
    out.headText.clear();
    LoadResult result;
    FillObserver observer;
    observer.out = &out;
    observer.result = &result;
    ReaderState state;  // each file as by a freshly loaded library
    // errno is cleared so that only an errno set during this read is reported; a failure that sets
    // none is reported as EIO.
    errno = 0;
    result.outcome = read(state, observer);
    if (result.outcome.Failed()) {
        result.error = errno != 0 ? errno : EIO;
        // The buffers are reset: nothing of the file is left to use.
        std::fill(std::begin(out.filled), std::end(out.filled), 0);
        std::memset(out.line, 0, sizeof out.line);
        out.headText.clear();
    }
    return result;
}

}  // namespace

// Failure and limit reasons come first; only a read that reached its end gets the not-a-data-file
// text, and "" means the read was whole.
std::string LoadResult::Why() const {
    switch (outcome.end) {
        case ReadEnd::CannotOpen: return "cannot be opened";
        case ReadEnd::ReadError: return "a read error ended the reading";
        case ReadEnd::Limit:
            return "the reader stopped at line " + std::to_string(limitLine) +
                   " (a section with more values than slots, or a value line before any header)";
        default: break;
    }
    return dataFile ? "" : "not a data file: no \"# KTEIL\", \"# IFELD\", \"# DFELD\", \"# CFELD\" or \"# PFELD\" header";
}

LoadResult LoadFile(const char *path, Loaded &out) {
    // The path goes straight to ReadDataFile, which opens the file itself.
    return Load(out, [&](ReaderState &state, ReadObserver &observer) {
        return ReadDataFile(path, out.Pointers(), state, &observer);
    });
}

namespace {

// The bytes a source gives, kept as they pass, up to a cap.
class Recording final : public ByteSource {
public:
    // bytes_ refers to the caller's string, so what is kept lands there directly.
    Recording(ByteSource &inner, std::string &bytes, std::size_t cap) : inner_(inner), bytes_(bytes), cap_(cap) {}
    long Read(unsigned char *buffer, std::size_t size) override {
        long n = inner_.Read(buffer, size);
        // A negative count marks a failure, which stops Drain and makes the result ReadFailed.
        if (n < 0) failed_ = true;
        if (n > 0 && kept_) {
            // With a cap of 10 and 8 bytes kept, a read of 3 makes 11, so keeping stops for good
            // and the memory is released; a total of exactly the cap is kept.
            if (bytes_.size() + static_cast<std::size_t>(n) > cap_) {
                kept_ = false;
                std::string().swap(bytes_);
            } else {
                bytes_.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(n));
            }
        }
        // The inner count is passed on unchanged, so the reader sees the source as it is.
        return n;
    }
    // Reads what the reader left unread, for the bytes; not after a failed
    // read (an interrupted one too: it is not asked again).
    void Drain() {
        unsigned char block[32768];
        // Stops at the end of the source (0), at a failure, or once the cap is exceeded.
        while (kept_ && !failed_ && Read(block, sizeof block) > 0) {
        }
    }
    bool kept() const { return kept_; }
    bool failed() const { return failed_; }

private:
    ByteSource &inner_;
    std::string &bytes_;
    std::size_t cap_;
    bool kept_ = true;
    bool failed_ = false;
};

// Reads `source` keeping its bytes; the rest after the reader's stop is
// read for them too.
ReadOutcome ReadKeeping(ByteSource &source, Loaded &out, ReaderState &state, ReadObserver &observer, std::string &bytes,
                        std::size_t keepAtMost, Kept *kept) {
    Recording recording(source, bytes, keepAtMost);
    ReadOutcome outcome = ReadDataFrom(recording, out.Pointers(), state, &observer);
    // Draining happens only after a read that did not fail.
    if (!outcome.Failed()) recording.Drain();
    // A read that failed after the reader's stop leaves the bytes incomplete.
    *kept = recording.failed() || outcome.Failed() ? Kept::ReadFailed : recording.kept() ? Kept::All : Kept::TooLong;
    if (*kept != Kept::All) bytes.clear();
    return outcome;
}

}  // namespace

LoadResult LoadFileKeepingBytes(const char *path, Loaded &out, std::string &bytes, std::size_t keepAtMost, Kept *kept,
                                std::size_t streamKeepAtMost, bool *stream) {
    // The outputs are preset so that an open failure leaves bytes empty, kept as ReadFailed and
    // stream false.
    bytes.clear();
    *kept = Kept::ReadFailed;
    *stream = false;
    return Load(out, [&](ReaderState &state, ReadObserver &observer) {
        // The buffers are reset before the open, so a file that cannot be opened leaves them reset
        // as well.
        ResetDataSet(out.Pointers());
        FileSource file(path);
        if (!file.IsOpen()) return ReadOutcome{ReadEnd::CannotOpen};
        *stream = !file.IsRegular();
        return ReadKeeping(file, out, state, observer, bytes, *stream ? streamKeepAtMost : keepAtMost, kept);
    });
}

LoadResult LoadFromKeepingBytes(ByteSource &source, Loaded &out, std::string &bytes, std::size_t keepAtMost, Kept *kept) {
    bytes.clear();
    *kept = Kept::ReadFailed;
    return Load(out, [&](ReaderState &state, ReadObserver &observer) {
        return ReadKeeping(source, out, state, observer, bytes, keepAtMost, kept);
    });
}

// The memory is wrapped in a MemorySource and read like any other source.
LoadResult LoadBytes(const char *data, std::size_t size, Loaded &out) {
    MemorySource source(data, size);
    return LoadFrom(source, out);
}

LoadResult LoadFrom(ByteSource &source, Loaded &out) {
    return Load(out, [&](ReaderState &state, ReadObserver &observer) {
        return ReadDataFrom(source, out.Pointers(), state, &observer);
    });
}

// Stops at the first NUL; a slot without one gives all kSlotSize bytes.
std::string SlotText(const char *slot) { return std::string(slot, strnlen(slot, kSlotSize)); }

Record ToRecord(const Loaded &d) {
    Record r;
    // Comes from headText, not from the KTEIL slot, so it lacks the blank a read appends.
    r.head = d.headText;
    // Only the filled entries are taken; slots past filled are left out.
    r.ifeld.assign(d.IFELD, d.IFELD + d.filled[kIfeld]);
    r.dfeld.assign(d.DFELD, d.DFELD + d.filled[kDfeld]);
    for (int i = 0; i < d.filled[kCfeld]; ++i) r.cfeld.push_back(SlotText(d.CFELD[i]));
    r.pfeld.assign(d.PFELD, d.PFELD + d.filled[kPfeld]);
    return r;
}

std::string DataSetVersion(const Loaded &d) {
    // Seeded with an empty run, then every part below is chained into the same hash.
    std::uint64_t h = Checksum(nullptr, 0);  // FNV-1a, one run over all the parts
    auto bytes = [&h](const void *data, std::size_t size) { h = Checksum(data, size, h); };
    auto number = [&bytes](std::uint64_t v) {
        unsigned char le[8];
        // Little-endian bytes make the hash independent of the host's byte order; 1 becomes 01
        // followed by seven 00.
        for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(le, sizeof le);
    };
    auto text = [&](const std::string &t) {
        // The length goes first, so the texts "ab","c" and "a","bc" hash differently.
        number(t.size());
        bytes(t.data(), t.size());
    };
    auto real = [&](double v) {
        std::uint64_t bits;
        // The raw bits are hashed, so 0.0 and -0.0 give different marks.
        std::memcpy(&bits, &v, sizeof bits);
        number(bits);
    };
    // All the fill counts go in before the values, so moving an entry from one list into another
    // changes the mark.
    number(static_cast<std::uint64_t>(d.filled[kKteil]));
    text(d.headText);
    for (int s = kIfeld; s < kSectionCount; ++s) number(static_cast<std::uint64_t>(d.filled[s]));
    // The value is cast to 32 bits first, so -1 hashes as 0xFFFFFFFF.
    for (int i = 0; i < d.filled[kIfeld]; ++i) number(static_cast<std::uint32_t>(d.IFELD[i]));
    for (int i = 0; i < d.filled[kDfeld]; ++i) real(d.DFELD[i]);
    for (int i = 0; i < d.filled[kCfeld]; ++i) text(SlotText(d.CFELD[i]));
    for (int i = 0; i < d.filled[kPfeld]; ++i) real(d.PFELD[i]);
    static const char kHex[] = "0123456789abcdef";
    std::string mark = "v";
    // Sixteen hex digits, most significant nibble first.
    for (int i = 15; i >= 0; --i) mark += kHex[(h >> (4 * i)) & 15];
    return mark;
}

std::unique_ptr<DataBuffers> ToBuffers(const Record &r) {
    auto b = std::make_unique<DataBuffers>();
    // Zeroing means every text slot ends with a NUL after at most kMaxText copied bytes.
    std::memset(b.get(), 0, sizeof *b);
    auto text = [](char *slot, const std::string &t) { std::memcpy(slot, t.data(), std::min(t.size(), kMaxText)); };
    text(b->KTEIL, r.head);
    // Slots past the record's list hold the end marker, which ends the list for the writer.
    for (std::size_t i = 0; i < TOVRA_IFELD_COUNT; ++i) b->IFELD[i] = i < r.ifeld.size() ? r.ifeld[i] : TOVRA_IFELD_END;
    for (std::size_t i = 0; i < TOVRA_DFELD_COUNT; ++i) b->DFELD[i] = i < r.dfeld.size() ? r.dfeld[i] : TOVRA_REAL_END;
    // CFELD slots past the list hold the kCfeldEnd text.
    for (std::size_t i = 0; i < TOVRA_CFELD_COUNT; ++i) text(b->CFELD[i], i < r.cfeld.size() ? r.cfeld[i] : kCfeldEnd);
    for (std::size_t i = 0; i < TOVRA_PFELD_COUNT; ++i) b->PFELD[i] = i < r.pfeld.size() ? r.pfeld[i] : TOVRA_REAL_END;
    return b;
}

std::string FileBytes(const Record &record) {
    auto b = ToBuffers(record);
    StringSink sink;
    WriteDataTo(sink, b->Pointers());
    return std::move(sink.bytes);
}

WriteOutcome SaveRecord(const char *path, const Record &record, int *error) {
    auto b = ToBuffers(record);
    *error = 0;
    WriteOutcome outcome = WriteDataFile(path, b->Pointers(), error);
    // A failed write that left error at 0 gets EIO, so a failure always comes with a nonzero
    // error.
    if (outcome != WriteOutcome::Written && *error == 0) *error = EIO;
    return outcome;
}

// Forwards to the core's check and returns the one set before.
ReadInterruptCheck SetReadInterruptCheck(ReadInterruptCheck check) { return SetInterruptCheck(check); }

}  // namespace tovra
