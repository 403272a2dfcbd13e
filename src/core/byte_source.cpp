#include "core/byte_source.h"

#include <cstring>

#include "core/journal.h"

namespace tovra {

long MemorySource::Read(unsigned char *buffer, std::size_t size) {
    std::size_t left = size_ - pos_;
    std::size_t n = size < left ? size : left;
    if (n > 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
}

FileSource::FileSource(const char *path) {
    OpenedFacts facts;
    if (!OpenToRead(path, &file_, &facts)) {
        file_ = kNoFile;
        return;
    }
    const FileIdentity &identity = facts.identity;
    regular_ = identity.regular;
    if (!identity.regular) return;
    // The reads stop at the size the file had when opened, without asking
    // for its end (no library save changes it while the lock is held).
    sizeLeft_ = facts.size;
    sizeKnown_ = facts.size > 0;
    // False where the lock cannot be had: every read then fails.
    auto lockShared = [this] {
        LockResult lock = LockFile(file_, LockMode::Shared, LockWaitTimes().readMs);
        locked_ = lock == LockResult::Locked;
        failed_ = lock == LockResult::TimedOut || lock == LockResult::Failed;
        return !failed_;
    };
    if (!lockShared()) return;

    // Under the shared lock no in-place save is running: a journal beside
    // the file is a dead writer's, if a writer of the file left it.
    char directory[kPathRoom], journal[kPathRoom];
    if (!(facts.throughLink ? FinalDirectory(path, directory, sizeof directory)
                            : DirectoryOfPath(path, directory, sizeof directory)) ||
        !JournalPath(directory, identity, journal, sizeof journal))
        return;
    NativeFile j = kNoFile;
    std::uint64_t size = 0;
    JournalFind found = FindJournal(journal, directory, file_, identity, &j, &size);
    if (found == JournalFind::None) return;
    if (found == JournalFind::Valid) CloseFile(j);
    // Completed (or an invalid one removed) where this process may write
    // the file, under the exclusive lock; then looked at again.
    if (locked_) UnlockFile(file_, LockMode::Shared);
    locked_ = false;
    RollForward(path);
    sizeKnown_ = false;  // the file may have been written since
    if (!lockShared()) return;
    switch (FindJournal(journal, directory, file_, identity, &j, &size)) {
        case JournalFind::None:
        case JournalFind::Invalid: return;  // written before the file was touched: the file is whole
        case JournalFind::Valid:
            // It stays: its data set is read, which no save can change
            // while this reader holds the lock.
            journal_ = j;
            journalLeft_ = size;
            return;
        case JournalFind::Unreadable: failed_ = true; return;
    }
}

FileSource::~FileSource() {
    if (journal_ != kNoFile) CloseFile(journal_);
    if (file_ != kNoFile) {
        // Closing lets go of the lock where the system does so at once.
        if (locked_ && !kLockTraits.closeUnlocks) UnlockFile(file_, LockMode::Shared);
        CloseFile(file_);
    }
}

long FileSource::Read(unsigned char *buffer, std::size_t size) {
    if (failed_) return -1;
    if (journal_ == kNoFile) {
        // Once the size the file had is read, its end is taken as reached
        // (a file that said 0 is read to its end: some say 0 and hold data).
        if (sizeKnown_ && sizeLeft_ == 0) return 0;
        long n = ReadBytes(file_, buffer, size);
        if (n > 0 && sizeKnown_) {
            const std::uint64_t got = static_cast<std::uint64_t>(n);
            if (got > sizeLeft_) {
                sizeKnown_ = false;  // grown since: read on to its end
            } else {
                sizeLeft_ -= got;
            }
        }
        return n;
    }
    if (journalLeft_ == 0) return 0;
    if (size > journalLeft_) size = static_cast<std::size_t>(journalLeft_);
    long n = ReadBytes(journal_, buffer, size);
    if (n > 0) journalLeft_ -= static_cast<std::uint64_t>(n);
    if (n == 0) return -1;  // shorter than it said: not to be trusted
    return n;
}

}  // namespace tovra
