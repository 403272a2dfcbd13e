// Saving a data file so that it holds either the complete new bytes or the
// old ones, for every reader at every moment and after a kill. One
// algorithm for every platform, over the primitives of core/platform.h.
//
// The ordinary way replaces the file: the new bytes go to a private
// temporary file beside the target, which gets the target's owner, group,
// attributes and mode, is flushed and then put in the target's place in
// one step (rename). Readers hold the old file or the new one.
//
// Where a new file could not stand in for the old one (hard links, an
// owner or attributes the saver cannot give, a directory that takes no new
// files, a replace the system refuses) the target is written in place,
// under its exclusive lock, so that no reader (who reads under the shared
// lock) sees it half written; the new bytes go first to a journal (see
// journal.h), so that a writer killed in the middle leaves a file that
// every reader reads, and the next save or read completes, as the new data
// set. Where the directory takes no new files no journal can be made: the
// write is then as safe as the lock alone makes it.
//
// Temporary files are locked for as long as they exist; the clean-up of
// what killed saves left removes only those it can lock, and runs at most
// once a minute per directory and process, never as a scan per save.
#include "core/save.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "core/journal.h"

namespace tovra {

namespace {

constexpr unsigned kCleanUpEveryMs = 60 * 1000;

// The directories this process cleaned up lately: a small table, guarded
// by a spin lock (saves may run on several threads).
struct CleanUpSlot {
    std::uint64_t directory = 0;  // checksum of its path; 0: free
    std::uint64_t when = 0;
};
CleanUpSlot gCleaned[16];
std::atomic_flag gCleanedBusy = ATOMIC_FLAG_INIT;

// Whether `directory` is due for a clean-up; marks it done if so.
bool CleanUpDue(const std::string &directory) {
    const std::uint64_t key = Checksum(directory.data(), directory.size()) | 1;
    const std::uint64_t now = NowMilliseconds();
    while (gCleanedBusy.test_and_set(std::memory_order_acquire)) {
    }
    bool due = true;
    CleanUpSlot *oldest = &gCleaned[0];
    for (CleanUpSlot &slot : gCleaned) {
        if (slot.directory == key) {
            due = now - slot.when >= kCleanUpEveryMs;
            oldest = &slot;
            break;
        }
        if (slot.when < oldest->when) oldest = &slot;
    }
    if (due) {
        oldest->directory = key;
        oldest->when = now;
    }
    gCleanedBusy.clear(std::memory_order_release);
    return due;
}

SaveResult Result(SaveStatus status, int error) { return SaveResult{status, error}; }

// Closes the temporary file, whose data must have reached it; it stays
// under its name until it is renamed or discarded.
bool CloseTemporary(Temporary &temp) {
    NativeFile file = temp.file;
    temp.file = kNoFile;
    return CloseChecked(file);
}

// Writes the journal of `target`: a temporary file with the header and the
// bytes, flushed, then renamed to the journal's name. `*made` tells
// whether one exists now; without one (the directory takes no new files)
// the save goes on.
SaveResult WriteJournal(const SaveTarget &target, const FileIdentity &identity, const char *data, std::size_t size,
                        const std::string &journal, bool *made) {
    *made = false;
    Temporary temp;
    int error = CreateTemporary(target.directory, temp);
    if (error != 0) {
        if (ClassifyCreateError(error) == CreateError::NoNewFiles) return Result(SaveStatus::Done, 0);
        return Result(SaveStatus::Failed, error);
    }
    unsigned char header[kJournalHeaderSize];
    EncodeJournalHeader(identity, data, size, header);
    std::size_t written = 0;
    SetJournalAccess(temp, target);
    if (!WriteAll(temp.file, reinterpret_cast<const char *>(header), sizeof header, &written) ||
        !WriteAll(temp.file, data, size, &written) || !FlushFile(temp.file) || !CloseTemporary(temp)) {
        error = LastSystemError();
        DiscardTemporary(temp);
        return Result(SaveStatus::Failed, error);
    }
    if (!RenameOver(temp.path.c_str(), journal.c_str())) {
        error = LastSystemError();
        DiscardTemporary(temp);
        // Another user's file at the journal's name that this saver may not
        // replace (a sticky directory): it is no journal of this file's
        // writers, readers pass it over, and the save goes on without one.
        if (ClassifyCreateError(error) == CreateError::NoNewFiles) return Result(SaveStatus::Done, 0);
        return Result(SaveStatus::Failed, error);
    }
    *made = true;
    return Result(SaveStatus::Done, 0);
}

// Writes the target in place under its exclusive lock, through a journal
// where `journaled` and one can be made.
SaveResult SaveInPlace(const SaveTarget &target, const char *data, std::size_t size, bool journaled) {
    NativeFile file;
    if (!OpenForWriting(target.path.c_str(), true, &file)) return Result(SaveStatus::CannotOpen, LastSystemError());
    FileIdentity identity;
    if (!IdentifyFile(file, &identity)) {
        int error = LastSystemError();
        CloseFile(file);
        return Result(SaveStatus::Failed, error);
    }
    if (!identity.regular) {
        CloseFile(file);
        return WriteSpecialFile(target.path.c_str(), data, size);
    }
    LockResult lock = LockFile(file, LockMode::Exclusive, LockWaitTimes().writeMs);
    if (lock == LockResult::TimedOut || lock == LockResult::Failed) {
        int error = LastSystemError();
        CloseFile(file);
        return Result(SaveStatus::Failed, error);
    }
    auto finish = [&](SaveResult result) {
        if (lock == LockResult::Locked) UnlockFile(file, LockMode::Exclusive);
        if (!CloseChecked(file) && result.status == SaveStatus::Done) result = Result(SaveStatus::Failed, LastSystemError());
        return result;
    };

    // A dead writer's journal is completed first, under this lock; one
    // that stays would be read instead of this save's data set.
    std::string journal = JournalPath(target.directory, identity);
    if (!RecoverLocked(file, identity, target.directory.c_str(), journal.c_str()))
        return finish(Result(SaveStatus::Failed, LastSystemError()));
    bool haveJournal = false;
    if (journaled) {
        SaveResult made = WriteJournal(target, identity, data, size, journal, &haveJournal);
        if (made.status != SaveStatus::Done) return finish(made);  // the old file untouched
    }

    // The room first: a full disk is found before a byte of the old file
    // is overwritten.
    const std::uint64_t old = FileSize(file);
    if (size > old && !Reserve(file, size)) {
        int error = LastSystemError();
        if (FileSize(file) != old) SetFileSize(file, old);
        if (haveJournal) RemoveFile(journal.c_str());
        return finish(Result(SaveStatus::Failed, error));
    }
    std::size_t written = 0;
    if (!OverwriteFile(file, data, size, &written)) {
        int error = LastSystemError();
        // Nothing overwritten: the old file stays. Else the journal stays
        // and holds the new data set, which readers read and the next
        // save or read writes into the file.
        if (written == 0) {
            SetFileSize(file, old);
            if (haveJournal) RemoveFile(journal.c_str());
        }
        return finish(Result(SaveStatus::Failed, error));
    }
    if (haveJournal) RemoveFile(journal.c_str());
    return finish(Result(SaveStatus::Done, 0));
}

// The part of a save that changes no file of the user's: the target
// resolved, a dead writer's write completed, and the new bytes in a
// flushed temporary file beside it (or, where the target must be written
// in place, that decided). `data` must stay alive until the commit.
SaveResult Stage(const char *path, const char *data, std::size_t size, StagedSave &staged) {
    staged.data = data;
    staged.size = size;
    SaveResult resolved = ResolveTarget(path, staged.target);
    if (resolved.status != SaveStatus::Done) return resolved;
    SaveTarget &target = staged.target;
    if (target.exists && !target.regular) {
        staged.way = StagedSave::Special;
        return Result(SaveStatus::Done, 0);
    }
    if (CleanUpDue(target.directory)) RemoveStaleTemporaries(target.directory);
    // A dead writer's in-place write is completed first, so that no reader
    // of the old file is left with a torn one.
    FileFacts journal;
    if (target.exists && LookAt(JournalPath(target.directory, target.identity).c_str(), &journal) != Lookup::Missing)
        RollForward(target.path.c_str());
    staged.way = StagedSave::InPlace;
    staged.journaled = true;
    if (target.linked) return Result(SaveStatus::Done, 0);  // a new file would break the links

    Temporary &temp = staged.temp;
    int error = CreateTemporary(target.directory, temp);
    if (error != 0) {
        switch (ClassifyCreateError(error)) {
            case CreateError::NoNewFiles: staged.journaled = false; return Result(SaveStatus::Done, 0);
            case CreateError::NoDirectory: return Result(SaveStatus::CannotOpen, error);
            case CreateError::Other: return Result(SaveStatus::Failed, error);  // no space or inodes: keep the old file
        }
    }
    if (target.exists && !AdoptTarget(temp, target)) {
        DiscardTemporary(temp);
        return Result(SaveStatus::Done, 0);
    }
    std::size_t written = 0;
    if (!WriteAll(temp.file, data, size, &written) || !SetFinalMode(temp, target) || !FlushFile(temp.file) ||
        !CloseTemporary(temp)) {
        error = LastSystemError();
        DiscardTemporary(temp);
        return Result(SaveStatus::Failed, error);
    }
    staged.way = StagedSave::Replace;
    return Result(SaveStatus::Done, 0);
}

SaveResult Commit(StagedSave &staged) {
    switch (staged.way) {
        case StagedSave::None: return Result(SaveStatus::Failed, 0);
        case StagedSave::Special: return WriteSpecialFile(staged.target.path.c_str(), staged.data, staged.size);
        case StagedSave::InPlace: return SaveInPlace(staged.target, staged.data, staged.size, staged.journaled);
        case StagedSave::Replace: break;
    }
    if (!ReplaceTarget(staged.temp, staged.target)) {
        // Refused (a mount point; on Windows a program holding the target):
        // the target is untouched.
        DiscardTemporary(staged.temp);
        return SaveInPlace(staged.target, staged.data, staged.size, true);
    }
    return Result(SaveStatus::Done, 0);
}

}  // namespace

SaveResult SaveBytes(const char *path, const char *data, std::size_t size) {
    try {
        StagedSave staged;
        SaveResult staging = Stage(path, data, size, staged);
        return staging.status == SaveStatus::Done ? Commit(staged) : staging;
    } catch (const std::bad_alloc &) {
        return Result(SaveStatus::Failed, 0);
    }
}

SaveResult StageSave(const char *path, const char *data, std::size_t size, StagedSave &staged) {
    try {
        return Stage(path, data, size, staged);
    } catch (const std::bad_alloc &) {
        return Result(SaveStatus::Failed, 0);
    }
}

SaveResult CommitSave(StagedSave &staged) {
    try {
        SaveResult result = Commit(staged);
        staged.way = StagedSave::None;
        return result;
    } catch (const std::bad_alloc &) {
        return Result(SaveStatus::Failed, 0);
    }
}

StagedSave::~StagedSave() { DiscardTemporary(temp); }

}  // namespace tovra
