/*
 * Writes, checks and replays the journal that guards an in-place save of a data file. A journal is
 * a header (magic, the target's volume, index and birth, the data set's size and checksum, a
 * checksum of the header) followed by the data set, named after the target's volume and index.
 * CheckJournal reads one through and judges it Valid, Invalid or Unreadable; RollForward, under
 * the target's exclusive lock, writes a valid journal over the file, removes invalid ones and
 * leaves unreadable ones.
 */
#include "datafile/journal.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace tovra {

namespace {

constexpr char kJournalMagic[16] = {'T', 'O', 'V', 'R', 'A', ' ', 'j', 'o', 'u', 'r', 'n', 'a', 'l', ' ', '1', '\n'};

#ifdef _WIN32
constexpr char kJournalPrefix[] = "~tovra-";
#else
constexpr char kJournalPrefix[] = ".tovra-";
#endif

// Little-endian: 0x0102 is stored as 02 01 followed by six zero bytes; Get64 reverses it.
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
    std::size_t done = 0;
    while (done < size) {
        long n = ReadBytes(file, buffer + done, size - done);
        // A zero (end) or negative (error) count both end the loop, so a short file cannot spin
        // here.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The journal's data set, checked, in `bytes`.
JournalState LoadJournal(const char *path, const FileIdentity &target, std::string *bytes) {
    NativeFile journal;
    if (!OpenForReading(path, &journal)) return JournalState::Unreadable;
    std::uint64_t size = 0;
    JournalState state = CheckJournal(journal, target, &size);
    if (state == JournalState::Valid) {
        // The size comes from the header and may be large; a failed allocation becomes Unreadable.
        try {
            bytes->resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc &) {
            state = JournalState::Unreadable;
        }
        // CheckJournal has already read past the data set, so the read starts again just after the
        // header.
        if (state == JournalState::Valid &&
            (!SeekTo(journal, kJournalHeaderSize) ||
             !ReadExactly(journal, reinterpret_cast<unsigned char *>(&(*bytes)[0]), bytes->size())))
            state = JournalState::Unreadable;
    }
    CloseFile(journal);
    return state;
}

}  // namespace

// One shared set of wait times, built on the first call; SaveInPlace waits writeMs for its lock,
// RollForward waits repairMs.
LockWaits &LockWaitTimes() {
    static LockWaits waits;
    return waits;
}

// Each byte is folded in by xor and a multiply; because one call's result can seed the next,
// summing blocks in turn equals one call over all of them.
std::uint64_t Checksum(const void *data, std::size_t size, std::uint64_t seed) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::uint64_t h = seed;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

namespace {

// ".tovra-VVVVVVVVVVVVVVVV-IIIIIIIIIIIIIIII.jnl"
void JournalName(const FileIdentity &identity, char (&name)[64]) {
    // Both numbers take 16 hex digits, so one target always gets the same name of fixed length.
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
    std::memcpy(header, kJournalMagic, sizeof kJournalMagic);
    Put64(header + 16, identity.volume);
    Put64(header + 24, identity.index);
    Put64(header + 32, identity.birth);
    Put64(header + 40, size);
    Put64(header + 48, Checksum(data, size));
    // The header checksum covers bytes 0 to 55, the data checksum among them, so it is computed
    // last.
    Put64(header + 56, Checksum(header, 56));
}

JournalState CheckJournal(NativeFile journal, const FileIdentity &target, std::uint64_t *size) {
    unsigned char header[kJournalHeaderSize];
    long first = ReadBytes(journal, header, sizeof header);
    // A failed first read is Unreadable; a header cut short, even one whose rest cannot be read,
    // is Invalid.
    if (first < 0) return JournalState::Unreadable;
    if (static_cast<std::size_t>(first) < sizeof header &&
        !ReadExactly(journal, header + first, sizeof header - static_cast<std::size_t>(first)))
        return JournalState::Invalid;
    if (std::memcmp(header, kJournalMagic, sizeof kJournalMagic) != 0 || Get64(header + 56) != Checksum(header, 56))
        return JournalState::Invalid;
    // Another file that got the same number (the birth time tells it apart
    // where the system keeps one).
    const std::uint64_t birth = Get64(header + 32);
    if (Get64(header + 16) != target.volume || Get64(header + 24) != target.index ||
        (birth != 0 && target.birth != 0 && birth != target.birth))
        return JournalState::Invalid;
    const std::uint64_t want = Get64(header + 40);
    // The data checksum is built block by block, each block's sum seeding the next; a header size
    // of 10000 reads 4096, 4096 and 1808 bytes.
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
    // Truncating after the write drops the old tail when the new data set is shorter; `written`
    // starts at 0 so a caller can tell whether any old byte was overwritten.
    return SeekTo(file, 0) && WriteAll(file, data, size, written) && SetFileSize(file, size) && FlushFile(file);
}

bool RollForward(const char *path) {
    NativeFile file;
    if (!OpenForWriting(path, false, &file)) return false;
    FileIdentity identity;
    char directory[kPathRoom], journal[kPathRoom];
    if (!IdentifyFile(file, &identity) || !identity.regular || !FinalDirectory(path, directory, sizeof directory) ||
        !JournalPath(directory, identity, journal, sizeof journal)) {
        CloseFile(file);
        return false;
    }
    // No journal: nothing to complete, and no lock is taken.
    if (!FileExists(journal)) {
        CloseFile(file);
        return true;
    }
    // NotSupported also proceeds, without a lock; a timeout or a failure leaves done false and the
    // journal in place.
    LockResult lock = LockFile(file, LockMode::Exclusive, LockWaitTimes().repairMs);
    bool done = false;
    if (lock == LockResult::Locked || lock == LockResult::NotSupported) {
        std::string bytes;
        std::size_t written = 0;
        if (!FileExists(journal)) {
            done = true;  // completed by another meanwhile
        } else {
            switch (LoadJournal(journal, identity, &bytes)) {
                case JournalState::Valid:
                    // Room is reserved first, and the journal is removed only after the file holds
                    // and has flushed every byte, so a kill in between leaves the journal to
                    // replay.
                    done = Reserve(file, bytes.size()) && OverwriteFile(file, bytes.data(), bytes.size(), &written) &&
                           RemoveFile(journal);
                    break;
                case JournalState::Invalid: done = RemoveFile(journal); break;
                case JournalState::Unreadable: break;
            }
        }
        if (lock == LockResult::Locked) UnlockFile(file, LockMode::Exclusive);
    }
    CloseFile(file);
    return done;
}

}  // namespace tovra
