/*
 * Writes, checks and applies the journal of an in-place save. EncodeJournalHeader builds the
 * 64-byte header that precedes the new bytes, and CheckJournal later re-reads a journal and
 * recomputes both checksums. FindJournal applies the trust rule twice, once to the name and again
 * to the opened file, then runs CheckJournal. RecoverLocked copies a valid journal's bytes into
 * the target and then takes the journal away, and expects the caller to hold the target's
 * exclusive lock. RollForward is the entry point that opens and locks the target by path before
 * calling RecoverLocked.
 */
#include "core/journal.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/writer.h"

namespace tovra {

namespace {

constexpr char kJournalMagic[16] = {'T', 'O', 'V', 'R', 'A', ' ', 'j', 'o', 'u', 'r', 'n', 'a', 'l', ' ', '1', '\n'};

#ifdef _WIN32
constexpr char kJournalPrefix[] = "~tovra-";
#else
constexpr char kJournalPrefix[] = ".tovra-";
#endif

// Little-endian: byte i gets bits 8i to 8i+7, so 0x0102 is stored as 02 01 followed by six zero
// bytes.
void Put64(unsigned char *p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t Get64(const unsigned char *p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// Reads exactly `size` bytes; false at an early end or an error.
bool ReadExactly(NativeFile file, unsigned char *buffer, std::size_t size) {
    // ReadBytes may return fewer bytes than asked, so the loop keeps reading until size bytes are
    // in.
    std::size_t done = 0;
    while (done < size) {
        long n = ReadBytes(file, buffer + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// A function-local static gives one shared instance, built on first use, whose fields tests may
// change.
LockWaits &LockWaitTimes() {
    static LockWaits waits;
    return waits;
}

// FNV-1a: each byte is XORed in, then the value is multiplied by the 64-bit FNV prime. Passing one
// call's result as the next call's seed continues over the following bytes, so checksumming a
// block by block equals one call over the whole data.
std::uint64_t Checksum(const void *data, std::size_t size, std::uint64_t seed) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::uint64_t h = seed;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

namespace {

// ".tovra-VVVVVVVVVVVVVVVV-IIIIIIIIIIIIIIII.jnl"
void JournalName(const FileIdentity &identity, char (&name)[64]) {
    // %016llx pads each number to 16 hex digits, so volume 0x2a becomes 000000000000002a. The name
    // is 44 characters, which fits in 64.
    std::snprintf(name, sizeof name, "%s%016llx-%016llx.jnl", kJournalPrefix,
                  static_cast<unsigned long long>(identity.volume), static_cast<unsigned long long>(identity.index));
}

}  // namespace

bool JournalPath(const char *directory, const FileIdentity &identity, char *out, std::size_t capacity) {
    char name[64];
    JournalName(identity, name);
    return JoinPath(directory, name, out, capacity);
}

std::string JournalPath(const std::string &directory, const FileIdentity &identity) {
    char name[64];
    JournalName(identity, name);
    return JoinPath(directory, name);
}

void EncodeJournalHeader(const FileIdentity &identity, const char *data, std::size_t size,
                         unsigned char header[kJournalHeaderSize]) {
    // The layout is: magic at 0 to 15, volume at 16, index at 24, birth at 32, size at 40 and data
    // checksum at 48. The checksum at 56 covers bytes 0 to 55, so it must be written last.
    std::memcpy(header, kJournalMagic, sizeof kJournalMagic);
    Put64(header + 16, identity.volume);
    Put64(header + 24, identity.index);
    Put64(header + 32, identity.birth);
    Put64(header + 40, size);
    Put64(header + 48, Checksum(data, size));
    Put64(header + 56, Checksum(header, 56));
}

JournalState CheckJournal(NativeFile journal, const FileIdentity &target, std::uint64_t *size) {
    unsigned char header[kJournalHeaderSize];
    // A failing first read means Unreadable. A short first read is completed by ReadExactly, and a
    // header that still falls short is Invalid.
    long first = ReadBytes(journal, header, sizeof header);
    if (first < 0) return JournalState::Unreadable;
    if (static_cast<std::size_t>(first) < sizeof header &&
        !ReadExactly(journal, header + first, sizeof header - static_cast<std::size_t>(first)))
        return JournalState::Invalid;
    if (std::memcmp(header, kJournalMagic, sizeof kJournalMagic) != 0 || Get64(header + 56) != Checksum(header, 56))
        return JournalState::Invalid;
    // Another file that got the same number (the birth time tells it apart
    // where the system keeps one).
    if (Get64(header + 16) != target.volume || Get64(header + 24) != target.index || Get64(header + 32) != target.birth)
        return JournalState::Invalid;
    const std::uint64_t want = Get64(header + 40);
    if (want > kMaxFileSize) return JournalState::Invalid;  // no save writes so much
    // Starts from Checksum's default seed so that the blockwise sum matches the Checksum(data,
    // size) that EncodeJournalHeader stored.
    std::uint64_t left = want, sum = 14695981039346656037ull;
    unsigned char block[4096];
    while (left > 0) {
        long n = ReadBytes(journal, block, left < sizeof block ? static_cast<std::size_t>(left) : sizeof block);
        if (n < 0) return JournalState::Unreadable;
        if (n == 0) return JournalState::Invalid;  // cut short
        sum = Checksum(block, static_cast<std::size_t>(n), sum);
        left -= static_cast<std::uint64_t>(n);
    }
    // Nothing after the data set, and its checksum.
    if (ReadBytes(journal, block, 1) != 0 || sum != Get64(header + 48)) return JournalState::Invalid;
    *size = want;
    return JournalState::Valid;
}

bool OverwriteFile(NativeFile file, const char *data, std::size_t size, std::size_t *written) {
    *written = 0;
    // Seek, write, cut and flush run in that order and stop at the first failure. The cut removes
    // old content beyond size when the target was longer.
    return SeekTo(file, 0) && WriteAll(file, data, size, written) && SetFileSize(file, size) && FlushFile(file);
}

namespace {

// The largest possible journal: the 64-byte header plus the largest data file.
constexpr std::uint64_t kMaxJournalSize = kJournalHeaderSize + kMaxFileSize;

// An empty file is a journal taken away (TakeAway) that its owner has not
// removed yet: a journal is never empty, it gets its name only once it is
// complete and flushed.
bool Plausible(const FileFacts &facts) {
    return facts.identity.regular && facts.links == 1 && facts.size > 0 && facts.size <= kMaxJournalSize;
}

// Takes a journal out of the way: removed, else (another user's in a
// sticky directory) cut to nothing, so that it is no longer valid.
bool TakeAway(const char *journal, const FileIdentity &was) {
    // If removing fails, the file is opened without following a link and cut to nothing only if it
    // is still the file that was looked at, matched by volume and index.
    if (RemoveFile(journal)) return true;
    NativeFile file;
    if (OpenNoFollow(journal, true, &file) != OpenResult::Opened) return false;
    FileFacts facts;
    bool same = DescribeFile(file, &facts) && facts.identity.volume == was.volume && facts.identity.index == was.index;
    bool done = same && SetFileSize(file, 0) && FlushFile(file);
    CloseFile(file);
    return done;
}

}  // namespace

JournalFind FindJournal(const char *journal, const char *directory, NativeFile target, const FileIdentity &identity,
                        NativeFile *file, std::uint64_t *size) {
    FileFacts named;
    if (LookAt(journal, &named) != Lookup::Found) return JournalFind::None;
    // Whose it is, before it is opened: a writer's journal that this
    // process may not read is not to be mistaken for none.
    if (!Plausible(named) || !OwnerMayWrite(journal, kNoFile, target, directory)) return JournalFind::None;
    NativeFile j;
    // Refused is reported as Unreadable, so a writer's journal this process may not read is not
    // mistaken for none.
    switch (OpenNoFollow(journal, false, &j)) {
        case OpenResult::Opened: break;
        case OpenResult::Refused: return JournalFind::Unreadable;
        case OpenResult::Missing:
        case OpenResult::NotAFile: return JournalFind::None;
    }
    // The file opened must be the one looked at, and pass again.
    FileFacts opened;
    if (!DescribeFile(j, &opened) || opened.identity.volume != named.identity.volume ||
        opened.identity.index != named.identity.index || !Plausible(opened) ||
        !OwnerMayWrite(journal, j, target, directory)) {
        CloseFile(j);
        return JournalFind::None;
    }
    std::uint64_t bytes = 0;
    JournalState state = CheckJournal(j, identity, &bytes);
    // The file's size must also equal header plus data, and the position is reset to the data
    // because CheckJournal leaves it at the end.
    if (state == JournalState::Valid && kJournalHeaderSize + bytes == opened.size && SeekTo(j, kJournalHeaderSize)) {
        *file = j;
        *size = bytes;
        return JournalFind::Valid;
    }
    CloseFile(j);
    return state == JournalState::Unreadable ? JournalFind::Unreadable : JournalFind::Invalid;
}

bool RecoverLocked(NativeFile target, const FileIdentity &identity, const char *directory, const char *journal) {
    NativeFile j = kNoFile;
    std::uint64_t size = 0;
    FileFacts facts;
    switch (FindJournal(journal, directory, target, identity, &j, &size)) {
        case JournalFind::None: return true;
        case JournalFind::Unreadable: return false;
        case JournalFind::Invalid:
            // The target is whole; the journal goes where it may.
            if (LookAt(journal, &facts) == Lookup::Found) TakeAway(journal, facts.identity);
            return true;
        case JournalFind::Valid: break;
    }
    bool done = false;
    try {
        // The whole data set, at most kMaxFileSize bytes, is held in memory. An allocation failure
        // is caught and gives false.
        std::string bytes(static_cast<std::size_t>(size), '\0');
        std::size_t written = 0;
        // The journal is taken away only after the target has been overwritten and flushed. If any
        // step fails, the journal stays, so a later recovery can still complete the write.
        done = ReadExactly(j, reinterpret_cast<unsigned char *>(&bytes[0]), bytes.size()) && DescribeFile(j, &facts) && Reserve(target, bytes.size()) &&
               OverwriteFile(target, bytes.data(), bytes.size(), &written) && TakeAway(journal, facts.identity);
    } catch (const std::bad_alloc &) {
        done = false;
    }
    CloseFile(j);
    return done;
}

bool RollForward(const char *path) {
    NativeFile file;
    if (!OpenForWriting(path, false, &file)) return false;
    FileIdentity identity;
    char directory[kPathRoom], journal[kPathRoom];
    FileFacts facts;
    // Only a regular file can have a journal, and the journal's name needs the directory and the
    // file identity.
    if (!IdentifyFile(file, &identity) || !identity.regular || !FinalDirectory(path, directory, sizeof directory) ||
        !JournalPath(directory, identity, journal, sizeof journal)) {
        CloseFile(file);
        return false;
    }
    // Only a name reported Missing skips locking. Any other lookup result goes on to the lock and
    // FindJournal.
    if (LookAt(journal, &facts) == Lookup::Missing) {
        CloseFile(file);
        return true;
    }
    LockResult lock = LockFile(file, LockMode::Exclusive, LockWaitTimes().repairMs);
    bool done = false;
    // Recovery also runs where the system supports no locks, and unlocks only a lock it took. Any
    // other lock result leaves done false.
    if (lock == LockResult::Locked || lock == LockResult::NotSupported) {
        done = RecoverLocked(file, identity, directory, journal);
        if (lock == LockResult::Locked) UnlockFile(file, LockMode::Exclusive);
    }
    CloseFile(file);
    return done;
}

}  // namespace tovra
