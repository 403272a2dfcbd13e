#include "core/reader.h"

#include <climits>
#include <cstring>

#include "core/numbers.h"

namespace tovra {

std::int32_t KkNumber(const void *buffer) {
    std::uint32_t low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer));
    std::int32_t number;
    std::memcpy(&number, &low, sizeof number);
    return number;
}

void TrimTrailingBlanks(char *text) {
    std::size_t n = std::strlen(text);
    while (n > 1 && text[n - 1] == ' ') text[--n] = '\0';
}

namespace {

// KK before the first header line and in an unrecognised section.
constexpr std::int32_t kKkNoHeader = -9999;
constexpr std::int32_t kKkUnrecognised = -999;

// Copies at most 79 characters into a cleared 80-byte slot and trims it.
void StoreText(char *slot, const char *value) {
    std::memset(slot, 0, kSlotSize);
    std::size_t n = 0;
    while (n < kMaxText && value[n] != '\0') ++n;
    std::memcpy(slot, value, n);
    TrimTrailingBlanks(slot);
}

const void *SectionBuffer(const DataPointers &data, Section section) {
    switch (section) {
        case Section::Kteil: return data.KTEIL;
        case Section::Ifeld: return data.IFELD;
        case Section::Dfeld: return data.DFELD;
        case Section::Cfeld: return data.CFELD;
        case Section::Pfeld: return data.PFELD;
        default: return nullptr;
    }
}

// One blank is appended to the head text. A head text of 79 characters is
// cut to 78 first, so the result still fits the 80 bytes of KTEIL.
void AppendBlank(char *KTEIL) {
    std::size_t n = std::strlen(KTEIL);
    if (n > kMaxText - 1) n = kMaxText - 1;
    KTEIL[n] = ' ';
    KTEIL[n + 1] = '\0';
}

}  // namespace

ReadOutcome ParsePieces(LineReader &reader, const DataPointers &data, ReaderState &state,
                        ReadObserver *observer) {
    Section section = Section::Unrecognised;
    bool anyHeader = false;
    // Until the first header the counter stands above every limit.
    std::int32_t counter = INT32_MAX;
    Piece piece;
    for (;;) {
        // An unrecognised section's value lines are skipped: where no one
        // watches them, they are passed over without being cut into pieces.
        if (observer == nullptr && anyHeader && section == Section::Unrecognised) SkipToHeader(reader);
        if (!NextPiece(reader, piece)) break;
        if (observer) observer->OnPiece(piece);
        const char *line = piece.text;
        if (line[0] == '#') {
            state.MaxAnz = 0;
            section = HeaderSection(line);
            anyHeader = true;
            counter = 0;
            if (observer) observer->OnHeader(piece, section);
            if (section == Section::End) return {ReadEnd::EndLine};
            if (IsData(section)) state.MaxAnz = Info(section).maxAnz;
            continue;
        }
        if (counter > state.MaxAnz) {
            std::int32_t kk = !anyHeader ? kKkNoHeader
                              : !IsData(section) ? kKkUnrecognised
                                                 : KkNumber(SectionBuffer(data, section));
            if (observer) observer->OnLimit(piece, kk, state.MaxAnz);
            return {ReadEnd::Limit, kk, state.MaxAnz};
        }
        // The value text: everything from column 11 on.
        // A NUL in the piece ends its text early.
        std::size_t length = piece.hasNul ? std::strlen(line) : piece.length;
        const char *value = length > kLabelLength ? line + kLabelLength : "";
        int slot = IsData(section) ? counter : -1;
        switch (section) {
            case Section::Ifeld: data.IFELD[counter++] = ParseInt(value); break;
            case Section::Dfeld: data.DFELD[counter++] = ParseReal(value); break;
            case Section::Pfeld: data.PFELD[counter++] = ParseReal(value); break;
            case Section::Cfeld:
                StoreText(data.CFELD + kSlotSize * static_cast<std::size_t>(counter++), value);
                break;
            case Section::Kteil: StoreText(data.KTEIL, value); break;  // the last line wins
            default: break;  // an unrecognised section: skipped
        }
        if (observer) observer->OnValue(piece, section, slot, value);
    }
    return {reader.readError ? ReadEnd::ReadError : ReadEnd::EndOfFile};
}

void ResetDataSet(const DataPointers &data) {
    std::memset(data.KTEIL, 0, kSlotSize);
    for (std::size_t i = 0; i < TOVRA_CFELD_COUNT; ++i) {
        char *slot = data.CFELD + kSlotSize * i;
        std::memset(slot, 0, kSlotSize);
        std::memcpy(slot, kCfeldEnd, sizeof kCfeldEnd);
    }
    // Slots the file does not fill read as 0, which the writer takes as an
    // ordinary value: a data set read and written back keeps full lists.
    for (int i = 0; i < TOVRA_IFELD_COUNT; ++i) data.IFELD[i] = 0;
    for (int i = 0; i < TOVRA_DFELD_COUNT; ++i) data.DFELD[i] = 0.0;
    for (int i = 0; i < TOVRA_PFELD_COUNT; ++i) data.PFELD[i] = 0.0;
}

namespace {

// Reads into the reset buffers and appends the head text's blank. After a
// read error the buffers are reset again and MaxAnz is as before: no part
// of a data set is handed on.
ReadOutcome ReadReset(ByteSource &source, const DataPointers &data, ReaderState &state,
                      ReadObserver *observer) {
    const ReaderState before = state;
    // One line reader with its block buffer per read; the frame holds ~33 KiB.
    LineReader reader;
    LineReaderInit(reader, source);
    ReadOutcome outcome = ParsePieces(reader, data, state, observer);
    if (outcome.end == ReadEnd::ReadError) {
        ResetDataSet(data);
        state = before;
        return outcome;
    }
    AppendBlank(data.KTEIL);
    return outcome;
}

}  // namespace

ReadOutcome ReadDataFrom(ByteSource &source, const DataPointers &data, ReaderState &state,
                         ReadObserver *observer) {
    ResetDataSet(data);
    return ReadReset(source, data, state, observer);
}

ReadOutcome ReadDataFile(const char *path, const DataPointers &data, ReaderState &state,
                         ReadObserver *observer) {
    // Every reset happens before the file is opened and holds when that fails.
    ResetDataSet(data);
    if (path == nullptr) return {ReadEnd::CannotOpen};  // no file named: as one that cannot be opened
    FileSource file(path);
    if (!file.IsOpen()) return {ReadEnd::CannotOpen};
    return ReadReset(file, data, state, observer);
}

}  // namespace tovra
