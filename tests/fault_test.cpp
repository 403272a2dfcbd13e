// The save and the read under faults: every system call of the POSIX save
// failing in turn, short and interrupted writes, a file system that fills
// up or has no inodes left, directories and files that may not be written,
// and reads that fail after the open.
//
// The executable is linked with --wrap for open, write, fsync, close,
// rename, posix_fallocate, read and unlink: the __wrap_ functions below pass
// every call through to the real one unless a fault is armed for it. While
// a save or read runs they also record, in order, which file each call was
// for (the target, the temporary file beside it, the journal, the
// directory), so that a failing call can be told its expected outcome and
// the order of the flushes can be checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/journal.h"
#include "core/platform.h"
#include "support/fake_message.h"
#include "support/test_util.h"

using namespace tovra_test;

namespace {

// unlink is only recorded (a save removes the journal with it), never failed.
enum Call { kOpen, kWrite, kFsync, kClose, kRename, kFallocate, kRead, kUnlink, kCallCount };
const char *const kCallNames[kCallCount] = {"open",  "write", "fsync", "close", "rename", "posix_fallocate",
                                            "read", "unlink"};

// What an armed call does instead of its work.
enum Mode {
    kFailEio,     // -1 with EIO (close: the descriptor is released all the same)
    kFailEnospc,  // -1 with ENOSPC
    kShort,       // write: only a part of the bytes
    kInterrupt,   // open, read, write: -1 with EINTR before any work
};
const char *const kModeNames[] = {"EIO", "ENOSPC", "short", "EINTR"};

// The file a call was for.
enum Role { kProbe, kTemporary, kJournal, kDirect, kDirectory, kOther };
const char *const kRoleNames[] = {"target probe", "temporary file", "journal", "target (direct)",
                                  "directory", "other"};

struct Event {
    Call call;
    Role role;
};

struct Seam {
    bool recording = false;
    std::string target;  // the path the save is given
    std::string dir;     // its directory
    int count[kCallCount] = {};
    std::map<int, Mode> faults[kCallCount];  // call number (from 1) -> fault
    bool allShort = false;                   // every write takes at most 1000 bytes
    std::map<int, Role> fds;
    std::vector<Event> events;
    mode_t temporaryMode = 0;  // the mode the temporary file was created with
    std::string temporaryName;  // the name it was created under
    int unlockedWrites = 0;     // writes to the target while nobody held its exclusive lock
};

Seam &S() {
    static Seam seam;
    return seam;
}

Role PathRole(const char *path, int flags) {
    std::string p = path;
    if (p == S().target) return (flags & O_CREAT) ? kDirect : kProbe;
    if (p == S().dir) return kDirectory;
    if (p.compare(0, S().dir.size() + 8, S().dir + "/.tovra-") == 0)
        return p.size() > 4 && p.compare(p.size() - 4, 4, ".jnl") == 0 ? kJournal : kTemporary;
    return kOther;
}

Role FdRole(int fd) {
    auto it = S().fds.find(fd);
    return it == S().fds.end() ? kOther : it->second;
}

// Counts the call and returns the fault armed for it, if any.
const Mode *Hit(Call call, Role role) {
    if (!S().recording) return nullptr;
    int n = ++S().count[call];
    S().events.push_back({call, role});
    auto it = S().faults[call].find(n);
    return it == S().faults[call].end() ? nullptr : &it->second;
}

int Fail(Mode mode) {
    errno = mode == kFailEnospc ? ENOSPC : mode == kInterrupt ? EINTR : EIO;
    return -1;
}

}  // namespace

extern "C" {

int __real_open(const char *path, int flags, ...);
ssize_t __real_write(int fd, const void *data, size_t size);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_rename(const char *from, const char *to);
int __real_posix_fallocate(int fd, off_t offset, off_t size);
ssize_t __real_read(int fd, void *data, size_t size);
int __real_unlink(const char *path);

int __wrap_open(const char *path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    Role role = S().recording ? PathRole(path, flags) : kOther;
    if (role == kTemporary) {
        S().temporaryMode = mode;
        S().temporaryName = std::string(path).substr(S().dir.size() + 1);
    }
    if (const Mode *m = Hit(kOpen, role)) return Fail(*m);
    int fd = __real_open(path, flags, mode);
    if (fd >= 0 && S().recording) S().fds[fd] = role;
    return fd;
}

// Whether some open file of the target holds its exclusive lock (the data
// byte of the lock protocol, taken by in-place writers only).
bool TargetLockedExclusive() {
    int fd = __real_open(S().target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000001;
    lock.l_len = 1;
    bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
    __real_close(fd);
    return held;
}

ssize_t __wrap_write(int fd, const void *data, size_t size) {
    Role role = S().recording ? FdRole(fd) : kOther;
    if ((role == kDirect || role == kProbe) && !TargetLockedExclusive()) ++S().unlockedWrites;
    const Mode *m = Hit(kWrite, role);
    if (m && *m == kShort && size > 1) return __real_write(fd, data, size / 2);
    if (m && *m != kShort) return Fail(*m);
    if (S().recording && S().allShort && size > 1000) size = 1000;
    return __real_write(fd, data, size);
}

int __wrap_fsync(int fd) {
    if (const Mode *m = Hit(kFsync, S().recording ? FdRole(fd) : kOther)) return Fail(*m);
    return __real_fsync(fd);
}

int __wrap_close(int fd) {
    const Mode *m = Hit(kClose, S().recording ? FdRole(fd) : kOther);
    if (S().recording) S().fds.erase(fd);
    int r = __real_close(fd);
    // Linux releases the descriptor even when close reports an error.
    if (m) return Fail(*m);
    return r;
}

int __wrap_rename(const char *from, const char *to) {
    // Recorded by the file it makes: the target or the journal.
    if (const Mode *m = Hit(kRename, S().recording ? PathRole(to, O_CREAT) : kOther)) return Fail(*m);
    return __real_rename(from, to);
}

int __wrap_posix_fallocate(int fd, off_t offset, off_t size) {
    // Returns the error rather than setting errno.
    if (const Mode *m = Hit(kFallocate, S().recording ? FdRole(fd) : kOther)) return *m == kFailEnospc ? ENOSPC : EIO;
    return __real_posix_fallocate(fd, offset, size);
}

ssize_t __wrap_read(int fd, void *data, size_t size) {
    if (const Mode *m = Hit(kRead, S().recording ? FdRole(fd) : kOther)) return Fail(*m);
    return __real_read(fd, data, size);
}

int __wrap_unlink(const char *path) {
    Hit(kUnlink, S().recording ? PathRole(path, 0) : kOther);
    return __real_unlink(path);
}

}  // extern "C"

namespace {

// A data set of about 40 KiB (every real with 201 integer digits), larger
// than a few pages of the small file systems below.
Data BigData() {
    Data d = EmptyData();
    SetText(d.KTEIL, "big");
    for (int i = 0; i < 5; ++i) d.IFELD[i] = i;
    for (double &v : d.DFELD) v = 1e200;
    for (int i = 0; i < 10; ++i) SetText(d.CFELD[i], "text " + std::to_string(i));
    for (double &v : d.PFELD) v = 2.5e200;
    return d;
}

Data SmallData() {
    Data d = EmptyData();
    SetText(d.KTEIL, "old");
    d.IFELD[0] = 1;
    d.IFELD[1] = -9998;
    return d;
}

// `call` (a save or a read of `path`) under the armed faults, its calls
// recorded.
template <typename Call>
int Recorded(const std::string &path, Call call) {
    Seam &s = S();
    s.target = path;
    s.dir = path.substr(0, path.rfind('/'));
    for (int &c : s.count) c = 0;
    s.fds.clear();
    s.events.clear();
    s.unlockedWrites = 0;
    ClearMessages();
    s.recording = true;
    int result = call();
    s.recording = false;
    return result;
}

int SaveUnderFaults(const std::string &path, const Data &data) {
    return Recorded(path, [&] { return Write(path, data); });
}

int ReadUnderFaults(const std::string &path, Data &data) {
    return Recorded(path, [&] { return Read(path, data); });
}

void Disarm() {
    for (auto &f : S().faults) f.clear();
    S().allShort = false;
}

// The ways of a save.
enum Way {
    kReplace,           // a temporary file renamed over the target
    kInPlaceJournaled,  // the target overwritten, its new bytes in a journal first
    kInPlaceBare,       // the target overwritten, no journal (no new file can be made)
};

std::string Describe(const std::vector<Event> &events) {
    std::string d;
    for (const Event &e : events) d += std::string(d.empty() ? "" : ", ") + kCallNames[e.call] + "(" + kRoleNames[e.role] + ")";
    return d;
}

// The index of the first recorded `call` for `role` in [from, to), or -1.
int First(const std::vector<Event> &ev, Call call, Role role, int from = 0, int to = -1) {
    if (to < 0) to = static_cast<int>(ev.size());
    for (int i = from; i < to; ++i)
        if (ev[i].call == call && ev[i].role == role) return i;
    return -1;
}

// The index of the last recorded `call` for `role` before `to`, or -1.
int Last(const std::vector<Event> &ev, Call call, Role role, int to = -1) {
    if (to < 0) to = static_cast<int>(ev.size());
    for (int i = to - 1; i >= 0; --i)
        if (ev[i].call == call && ev[i].role == role) return i;
    return -1;
}

// Checks that the recorded save made its bytes durable before it made them
// the file's, and everything durable before it returned. Replacing: the
// temporary file flushed after its last write and before the rename, the
// directory flushed after the rename. In place: the journal's temporary
// file likewise before it is renamed to the journal's name, the directory
// after that and before the first byte of the target is overwritten, the
// target flushed after its last write and before the journal is removed.
void ExpectDurableOrder(const std::vector<Event> &ev, Way way) {
    SCOPED_TRACE("calls: " + Describe(ev));
    auto flushedBetween = [&](Role role, int from, int to) { return from >= 0 && First(ev, kFsync, role, from + 1, to) >= 0; };
    if (way == kReplace) {
        int rename = First(ev, kRename, kDirect);
        ASSERT_GE(rename, 0) << "replaced by a rename";
        EXPECT_TRUE(flushedBetween(kTemporary, Last(ev, kWrite, kTemporary, rename), rename))
            << "the new bytes are flushed before the rename";
        EXPECT_GE(First(ev, kFsync, kDirectory, rename + 1), 0) << "the directory is flushed after the rename";
        EXPECT_LT(First(ev, kWrite, kDirect), 0) << "the target is not written in place";
        return;
    }
    int firstWrite = First(ev, kWrite, kDirect);
    int lastWrite = Last(ev, kWrite, kDirect);
    ASSERT_GE(firstWrite, 0) << "written in place";
    int journal = First(ev, kRename, kJournal);
    if (way == kInPlaceBare) {
        EXPECT_LT(journal, 0) << "no journal";
        EXPECT_TRUE(flushedBetween(kDirect, lastWrite, -1)) << "the target is flushed after its last write";
        return;
    }
    ASSERT_GE(journal, 0) << "the journal is made";
    EXPECT_LT(journal, firstWrite) << "before the target is overwritten";
    EXPECT_TRUE(flushedBetween(kTemporary, Last(ev, kWrite, kTemporary, journal), journal))
        << "the journal's bytes are flushed before it gets its name";
    EXPECT_TRUE(flushedBetween(kDirectory, journal, firstWrite))
        << "the journal's name is flushed before the target is overwritten";
    int removed = First(ev, kUnlink, kJournal, lastWrite + 1);
    ASSERT_GE(removed, 0) << "the journal is removed";
    EXPECT_TRUE(flushedBetween(kDirect, lastWrite, removed))
        << "the target is flushed after its last write, before the journal goes";
}

// What a save leaves.
enum Outcome {
    kReplaced,      // 0, no message, the target holds the new file
    kKeptOld,       // 1, "nicht schreiben", the target as before (or absent)
    kOpenFailed,    // 1, "nicht oeffnen", the target as before (or absent)
    kDirectFailed,  // 1, "nicht schreiben", the target written in place, new bytes in part or in full
                    //    (or the previous file where the first write failed)
};
const char *const kOutcomeNames[] = {"replaced", "kept old", "open failed", "direct write failed"};

// Checks the result, the message and what is on disk.
void ExpectOutcome(Outcome expect, int result, const std::string &path, bool hadOld,
                   const std::string &oldBytes, const std::string &newBytes,
                   const std::vector<std::string> &others = {}) {
    std::string dir = path.substr(0, path.rfind('/'));
    std::string base = path.substr(path.rfind('/') + 1);
    std::vector<std::string> names = ListDirectory(dir);
    // An in-place write that failed after it began to overwrite the file
    // leaves its journal, which readers read as the new data set.
    bool journal = false;
    if (expect == kDirectFailed) {
        auto end = std::remove_if(names.begin(), names.end(), [](const std::string &n) {
            return n.size() > 4 && n.compare(n.size() - 4, 4, ".jnl") == 0;
        });
        journal = end != names.end();
        names.erase(end, names.end());
    }
    std::vector<std::string> want = others;
    if (expect != kKeptOld && expect != kOpenFailed) want.push_back(base);
    if ((expect == kKeptOld || expect == kOpenFailed) && hadOld) want.push_back(base);
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << "no temporary file is left";

    switch (expect) {
        case kReplaced:
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(Messages().empty());
            EXPECT_TRUE(FileExists(path) && ReadFile(path) == newBytes) << "the new file, complete";
            break;
        case kKeptOld:
        case kOpenFailed:
            EXPECT_EQ(result, 1);
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0], expect == kKeptOld ? WriteFailMessage(path) : OpenWriteMessage(path));
            if (hadOld) {
                EXPECT_TRUE(FileExists(path) && ReadFile(path) == oldBytes) << "the previous file, intact";
            }
            break;
        case kDirectFailed: {
            EXPECT_EQ(result, 1);
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0], WriteFailMessage(path));
            // With a journal the file may be torn: the journal holds the
            // new data set.
            std::string got = FileExists(path) ? ReadFile(path) : "(missing)";
            if (!journal) {
                EXPECT_TRUE(got == oldBytes || got == newBytes) << "without a journal: the old file or the new";
            }
            // Every reader reads the old data set or the new one.
            Data read, oldData, newData;
            EXPECT_EQ(Read(path, read), 0);
            TempDir refs;
            WriteFile(refs.file("old"), oldBytes);
            WriteFile(refs.file("new"), newBytes);
            ASSERT_EQ(Read(refs.file("old"), oldData), 0);
            ASSERT_EQ(Read(refs.file("new"), newData), 0);
            EXPECT_TRUE(SameData(read, oldData, nullptr) || SameData(read, newData, nullptr))
                << "a read gives the old data set or the new one";
            if (journal) {
                EXPECT_EQ(ReadFile(path), newBytes) << "the read completed the write from the journal";
            }
            ClearMessages();
            break;
        }
    }
}

// The outcome when the given call of a save fails (Mode kFail*): the
// errors before the rename leave the target as it was (a temporary file
// that cannot be made for want of space or an I/O error included), the
// rename falls back to writing the target in place, whose reservation of
// the final size failing leaves the target as it was too, and what fails
// after the rename (flushing the directory) or on a descriptor whose close
// is not part of the save (the probe) does not matter.
Outcome FailureOutcome(Call call, Role role) {
    switch (call) {
        case kOpen:
            if (role == kProbe || role == kDirect) return kOpenFailed;
            if (role == kTemporary) return kKeptOld;
            return kReplaced;  // no directory flush
        case kWrite:
        case kFsync:
        case kClose:
            if (role == kTemporary) return kKeptOld;
            if (role == kDirect) return kDirectFailed;
            return kReplaced;
        case kFallocate:
            return kKeptOld;
        case kRename:
        default:
            return kReplaced;
    }
}

// Prints the outcome table when TOVRA_FAULT_TABLE is set.
void TableRow(const std::string &scenario, const std::string &fault, Outcome outcome, int result) {
    if (std::getenv("TOVRA_FAULT_TABLE") == nullptr) return;
    std::printf("| %s | %s | %d | %s |\n", scenario.c_str(), fault.c_str(), result, kOutcomeNames[outcome]);
}

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearMessages();
        Disarm();
        // The reference bytes of the new file, written without faults.
        std::string ref = dir.file("reference");
        ASSERT_EQ(Write(ref, BigData()), 0);
        newBytes = ReadFile(ref);
        ASSERT_EQ(::unlink(ref.c_str()), 0);
        ASSERT_EQ(Write(dir.file("old"), SmallData()), 0);
        oldBytes = ReadFile(dir.file("old"));
        ASSERT_EQ(::unlink(dir.file("old").c_str()), 0);
    }
    void TearDown() override { Disarm(); }

    // A fresh directory holding the previous file, or none.
    std::string Prepare(const TempDir &where, bool withOld) {
        std::string path = where.file("data.dat");
        ::unlink(path.c_str());
        if (withOld) WriteFile(path, oldBytes);
        return path;
    }

    TempDir dir;
    std::string oldBytes, newBytes;
};

// Fails each call of the save in turn, for every call of every kind: once
// with a previous file (which is probed, then replaced) and once without.
TEST_F(FaultTest, EveryCallFailsInTurn) {
    for (bool withOld : {true, false}) {
        std::string scenario = withOld ? "target exists" : "new target";
        TempDir where;
        std::string path = Prepare(where, withOld);
        ASSERT_EQ(SaveUnderFaults(path, BigData()), 0);
        const std::vector<Event> calls = S().events;
        int counts[kCallCount] = {};
        for (const Event &e : calls) ++counts[e.call];
        // The seam sees the save: a temporary file, its write, a flush, one
        // rename.
        ASSERT_GE(counts[kWrite], 1);
        ASSERT_GE(counts[kOpen], withOld ? 3 : 2);
        ASSERT_EQ(counts[kRename], 1);
        ASSERT_GE(counts[kFsync], 1);

        int seen[kCallCount] = {};
        for (const Event &e : calls) {
            int n = ++seen[e.call];
            if (e.call == kUnlink) continue;
            for (Mode mode : {kFailEio, kFailEnospc}) {
                std::string fault = std::string(kCallNames[e.call]) + " #" + std::to_string(n) + " (" +
                                    kRoleNames[e.role] + ") " + kModeNames[mode];
                SCOPED_TRACE(scenario + ": " + fault);
                path = Prepare(where, withOld);
                Disarm();
                S().faults[e.call][n] = mode;
                int result = SaveUnderFaults(path, BigData());
                Outcome expect = FailureOutcome(e.call, e.role);
                ExpectOutcome(expect, result, path, withOld, oldBytes, newBytes);
                if (mode == kFailEio) TableRow(scenario, fault, expect, result);
            }
        }
    }
}

// After a refused rename the target is written in place; each call of that
// write fails in turn. The reservation of the final size failing (a full
// disk) keeps the previous file; a failure after it has begun to overwrite
// the file loses it, and the error is reported.
TEST_F(FaultTest, DirectWriteAfterARefusedRenameFailsInTurn) {
    TempDir where;
    std::string path = Prepare(where, true);
    S().faults[kRename][1] = kFailEio;
    ASSERT_EQ(SaveUnderFaults(path, BigData()), 0);
    const std::vector<Event> calls = S().events;
    ExpectOutcome(kReplaced, 0, path, true, oldBytes, newBytes);

    int seen[kCallCount] = {};
    bool direct = false;
    for (const Event &e : calls) {
        int n = ++seen[e.call];
        if (e.call == kRename) direct = true;
        if (!direct || e.call == kRename || e.call == kUnlink) continue;
        std::string fault = "rename #1 EIO, then " + std::string(kCallNames[e.call]) + " #" +
                            std::to_string(n) + " (" + kRoleNames[e.role] + ") EIO";
        SCOPED_TRACE(fault);
        path = Prepare(where, true);
        Disarm();
        S().faults[kRename][1] = kFailEio;
        S().faults[e.call][n] = kFailEio;
        int result = SaveUnderFaults(path, BigData());
        Outcome expect = FailureOutcome(e.call, e.role);
        ExpectOutcome(expect, result, path, true, oldBytes, newBytes);
        TableRow("target exists", fault, expect, result);
    }
}

// Calls interrupted by a signal before they did anything (EINTR), and
// writes that take only a part of their bytes, are continued: the save
// completes, on both ways, as durably as without the interruption, and the
// read gives the whole data set.
TEST_F(FaultTest, InterruptedCallsAreContinued) {
    for (Way way : {kReplace, kInPlaceJournaled}) {
        std::string scenario = way == kReplace ? "replace" : "in place (hard link)";
        TempDir where;
        auto prepare = [&] {
            std::string path = Prepare(where, true);
            ::unlink(where.file("link").c_str());
            if (way != kReplace) {
                EXPECT_EQ(::link(path.c_str(), where.file("link").c_str()), 0);
            }
            return path;
        };
        std::vector<std::string> others;
        if (way != kReplace) others.push_back("link");
        std::string path = prepare();
        Disarm();
        ASSERT_EQ(SaveUnderFaults(path, BigData()), 0);
        ExpectDurableOrder(S().events, way);
        const int writes = S().count[kWrite], opens = S().count[kOpen];
        struct Fault {
            Call call;
            Mode mode;
            int count;
        } faults[] = {{kWrite, kShort, writes}, {kWrite, kInterrupt, writes}, {kOpen, kInterrupt, opens}};
        for (const Fault &f : faults) {
            for (int n = 1; n <= f.count; ++n) {
                std::string fault = std::string(kCallNames[f.call]) + " #" + std::to_string(n) + " " + kModeNames[f.mode];
                SCOPED_TRACE(scenario + ": " + fault);
                path = prepare();
                Disarm();
                S().faults[f.call][n] = f.mode;
                int result = SaveUnderFaults(path, BigData());
                ExpectOutcome(kReplaced, result, path, true, oldBytes, newBytes, others);
                ExpectDurableOrder(S().events, way);
                if (way == kReplace) TableRow("target exists", fault, kReplaced, result);
            }
        }
        SCOPED_TRACE(scenario + ": every write at most 1000 bytes");
        path = prepare();
        Disarm();
        S().allShort = true;
        S().faults[kWrite][3] = kShort;
        int result = SaveUnderFaults(path, BigData());
        EXPECT_GT(S().count[kWrite], writes);
        ExpectOutcome(kReplaced, result, path, true, oldBytes, newBytes, others);
        if (way == kReplace) TableRow("target exists", "every write at most 1000 bytes", kReplaced, result);
    }

    // The read: each open and each read interrupted in turn.
    std::string path = dir.file("big.dat");
    ASSERT_EQ(Write(path, BigData()), 0);
    Data want;
    ASSERT_EQ(ReadUnderFaults(path, want), 0);
    const int opens = S().count[kOpen], reads = S().count[kRead];
    ASSERT_GE(reads, 2) << "more than one block";
    for (Call call : {kOpen, kRead}) {
        for (int n = 1; n <= (call == kOpen ? opens : reads); ++n) {
            SCOPED_TRACE(std::string("read: ") + kCallNames[call] + " #" + std::to_string(n) + " EINTR");
            Disarm();
            S().faults[call][n] = kInterrupt;
            Data got;
            std::memset(&got, 0x5a, sizeof got);
            EXPECT_EQ(ReadUnderFaults(path, got), 0);
            EXPECT_TRUE(Messages().empty());
            std::string why;
            EXPECT_TRUE(SameData(got, want, &why)) << why;
        }
    }
}

// A small tmpfs mounted in a temporary directory (root only).
class Mount {
public:
    explicit Mount(const std::string &where, const char *options) : path_(where) {
        ::mkdir(path_.c_str(), 0755);
        ok_ = ::mount("tovra-test", path_.c_str(), "tmpfs", 0, options) == 0;
        error_ = errno;
    }
    ~Mount() {
        if (ok_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;
    bool ok() const { return ok_; }
    std::string why() const { return std::strerror(error_); }
    bool ReadOnly() { return ::mount("tovra-test", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "") == 0; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool ok_ = false;
    int error_ = 0;
};

// Fills the file system of `path` with a file until `leave` bytes (rounded
// to pages) are left.
void Fill(const std::string &path, std::size_t leave) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
    }
    ASSERT_EQ(::close(fd), 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    std::size_t size = static_cast<std::size_t>(st.st_size);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size > leave ? size - leave : 0)), 0);
}

// A file system that fills up while the new file is written.
TEST_F(FaultTest, FileSystemFillsUp) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    struct Case {
        const char *name;
        std::size_t leave;  // bytes left free
    } cases[] = {{"no room at all", 0}, {"room for a third of the file", 20 * 1024}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Mount fs(dir.file("mnt"), "size=64k");
        if (!fs.ok()) GTEST_SKIP() << "cannot mount a tmpfs (" << fs.why() << "): no CAP_SYS_ADMIN?";
        std::string path = fs.file("data.dat");
        WriteFile(path, oldBytes);
        ASSERT_NO_FATAL_FAILURE(Fill(fs.file("filler"), c.leave));
        ClearMessages();
        int result = Write(path, BigData());
        ExpectOutcome(kKeptOld, result, path, true, oldBytes, newBytes, {"filler"});
        TableRow("64 KiB tmpfs, " + std::string(c.name), "ENOSPC from the file system", kKeptOld, result);

        // Once there is room again the save succeeds.
        ASSERT_EQ(::unlink(fs.file("filler").c_str()), 0);
        ClearMessages();
        result = Write(path, BigData());
        ExpectOutcome(kReplaced, result, path, true, oldBytes, newBytes);
    }
}

// No inode left for the temporary file, and a full disk for a target that
// is written in place (it has a second hard link): both keep the previous
// file and say so.
TEST_F(FaultTest, NoInodesAndAFullDiskInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    {
        Mount fs(dir.file("inodes"), "size=1m,nr_inodes=8");
        if (!fs.ok()) GTEST_SKIP() << "cannot mount a tmpfs (" << fs.why() << "): no CAP_SYS_ADMIN?";
        std::string path = fs.file("data.dat");
        WriteFile(path, oldBytes);
        std::vector<std::string> others;
        for (int i = 0;; ++i) {
            std::string name = "f" + std::to_string(i);
            int fd = ::open(fs.file(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) break;
            ::close(fd);
            others.push_back(name);
        }
        ClearMessages();
        int result = Write(path, BigData());
        ExpectOutcome(kKeptOld, result, path, true, oldBytes, newBytes, others);
        TableRow("tmpfs without free inodes", "open of the temporary file: ENOSPC", kKeptOld, result);
    }
    {
        Mount fs(dir.file("full"), "size=64k");
        ASSERT_TRUE(fs.ok());
        std::string path = fs.file("data.dat");
        WriteFile(path, oldBytes);
        ASSERT_EQ(::link(path.c_str(), fs.file("link").c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(Fill(fs.file("filler"), 8192));
        ClearMessages();
        int result = Write(path, BigData());
        ExpectOutcome(kKeptOld, result, path, true, oldBytes, newBytes, {"filler", "link"});
        EXPECT_EQ(ReadFile(fs.file("link")), oldBytes);
        TableRow("64 KiB tmpfs, target with a hard link", "posix_fallocate: ENOSPC", kKeptOld, result);
    }
}

// The temporary file is created private (0600), whatever the umask, and
// gets the target's permission bits only when it is complete; a new file
// gets 0666 less the umask. A target name of any length up to the file
// system's limit is saved through a temporary file of a short name.
TEST_F(FaultTest, TemporaryFileIsPrivateAndShortNamed) {
    const struct {
        const char *name;
        bool exists;
        mode_t mode;  // of the previous file
        mode_t want;
    } cases[] = {{"0600 target", true, 0600, 0600},
                 {"0644 target", true, 0644, 0644},
                 {"0664 target", true, 0664, 0664},
                 {"new file, umask 022", false, 0, 0644}};
    mode_t saved = ::umask(022);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir where;
        std::string path = Prepare(where, c.exists);
        if (c.exists) {
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        S().temporaryMode = 0;
        ASSERT_EQ(SaveUnderFaults(path, BigData()), 0);
        EXPECT_EQ(S().temporaryMode, 0600u) << "created private";
        // A name nobody can make ahead: 28 random hex digits, new each save.
        const std::string name = S().temporaryName;
        EXPECT_EQ(name.size(), 39u);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 7), 35u) << name;
        ASSERT_EQ(SaveUnderFaults(path, BigData()), 0);
        EXPECT_NE(S().temporaryName.substr(7, 28), name.substr(7, 28));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want);
    }
    ::umask(saved);
    for (std::size_t length : {200u, 255u}) {
        SCOPED_TRACE(length);
        TempDir where;
        std::string path = where.file(std::string(length, 'n'));
        WriteFile(path, oldBytes);
        ClearMessages();
        int result = SaveUnderFaults(path, BigData());
        ExpectOutcome(kReplaced, result, path, true, oldBytes, newBytes);
        bool throughTemporary = false;
        for (const Event &e : S().events) throughTemporary |= e.role == kTemporary;
        EXPECT_TRUE(throughTemporary) << "replaced, not written in place";
    }
}

// A read that fails after the open reports it ("nicht lesen", 1) and
// leaves the buffers as after a failed open: no part of a data set. A
// directory is refused as a file that cannot be opened; a FIFO is read.
TEST_F(FaultTest, ReadErrorsAndDirectories) {
    std::string path = dir.file("big.dat");
    ASSERT_EQ(Write(path, BigData()), 0);
    ASSERT_GT(ReadFile(path).size(), 32768u) << "more than one block of the line reader";
    const std::size_t descriptors = ListDirectory("/proc/self/fd").size();
    for (int failing : {1, 2}) {
        SCOPED_TRACE("read #" + std::to_string(failing) + " fails");
        Data d;
        std::memset(&d, 0x5a, sizeof d);
        Disarm();
        S().faults[kRead][failing] = kFailEio;
        int result = ReadUnderFaults(path, d);
        Disarm();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Messages(), (std::vector<std::string>{"\nKann File \"" + path + "\" nicht lesen"}));
        std::string why;
        EXPECT_TRUE(SameData(d, ResetData(), &why)) << why;
    }
    EXPECT_EQ(ListDirectory("/proc/self/fd").size(), descriptors) << "a failed read releases its file";
    {
        SCOPED_TRACE("a directory");
        Data d;
        ClearMessages();
        EXPECT_EQ(Read(dir.path(), d), 1);
        EXPECT_EQ(Messages(), (std::vector<std::string>{OpenReadMessage(dir.path())}));
    }
    {
        SCOPED_TRACE("a FIFO");
        std::string fifo = dir.file("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string bytes = ReadFile(path);
        pid_t child = ::fork();
        if (child == 0) {
            int fd = ::open(fifo.c_str(), O_WRONLY);
            std::size_t done = 0;
            while (fd >= 0 && done < bytes.size()) {
                ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::_exit(done == bytes.size() ? 0 : 1);
        }
        Data d, want;
        ClearMessages();
        EXPECT_EQ(Read(fifo, d), 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(Read(path, want), 0);
        std::string why;
        EXPECT_TRUE(SameData(d, want, &why)) << why;
        EXPECT_TRUE(Messages().empty());
    }
}

// A read-only file system: the target cannot be opened for writing.
TEST_F(FaultTest, ReadOnlyFileSystem) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    Mount fs(dir.file("mnt"), "size=64k");
    if (!fs.ok()) GTEST_SKIP() << "cannot mount a tmpfs (" << fs.why() << "): no CAP_SYS_ADMIN?";
    std::string path = fs.file("data.dat");
    WriteFile(path, oldBytes);
    if (!fs.ReadOnly()) GTEST_SKIP() << "cannot remount the tmpfs read-only";
    ClearMessages();
    int result = Write(path, BigData());
    ExpectOutcome(kOpenFailed, result, path, true, oldBytes, newBytes);
    TableRow("read-only tmpfs", "open: EROFS", kOpenFailed, result);
}

// Root without the capabilities that pass over permission bits, for as
// long as it lives; with them again afterwards. Does nothing for other
// users, to whom the bits apply anyway.
class WithoutDacOverride {
public:
    WithoutDacOverride() {
        if (::geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
        ok_ = dropped_;
    }
    ~WithoutDacOverride() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutDacOverride(const WithoutDacOverride &) = delete;
    WithoutDacOverride &operator=(const WithoutDacOverride &) = delete;
    // False when root could not drop them.
    bool ok() const { return ok_ || ::geteuid() != 0; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
    bool ok_ = false;
};

// Permission bits of the directory and of the target. The bits bind an
// ordinary user (and root without its override capabilities, which is how
// these cases run as root); root with them writes as an ordinary open would.
TEST_F(FaultTest, PermissionBits) {
    struct Case {
        const char *name;
        mode_t dirMode;
        mode_t fileMode;
        bool privileged;  // root with every capability
        Outcome expect;
    } cases[] = {
        // No temporary file can be made: the target is written directly.
        {"directory 0555, target 0644", 0555, 0644, false, kReplaced},
        {"target 0444", 0755, 0444, false, kOpenFailed},
        {"directory 0555, target 0444", 0555, 0444, false, kOpenFailed},
        {"directory 0555, target 0644, as root", 0555, 0644, true, kReplaced},
        {"target 0444, as root", 0755, 0444, true, kReplaced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.privileged && ::geteuid() != 0) continue;  // root's case only
        TempDir where;
        std::string path = Prepare(where, true);
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(where.path().c_str(), c.dirMode), 0);
        int result;
        {
            std::optional<WithoutDacOverride> guard;
            if (!c.privileged) guard.emplace();
            if (guard && !guard->ok()) {
                ::chmod(where.path().c_str(), 0755);
                GTEST_SKIP() << "root cannot drop CAP_DAC_OVERRIDE here";
            }
            ClearMessages();
            result = Write(path, BigData());
        }
        ASSERT_EQ(::chmod(where.path().c_str(), 0755), 0);
        ExpectOutcome(c.expect, result, path, true, oldBytes, newBytes);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.fileMode) << "the permission bits stay";
        TableRow(c.name, c.privileged ? "(root)" : "(ordinary user)", c.expect, result);
    }
}

// Each way of a save flushes what it wrote before the next step depends
// on it, and before it reports success.
TEST_F(FaultTest, EveryWayIsDurableBeforeItReportsSuccess) {
    enum Setup { kNew, kExisting, kHardLink, kRenameRefused, kReadOnlyDirectory };
    const struct {
        const char *name;
        Setup setup;
        Way way;
    } cases[] = {
        {"new target", kNew, kReplace},
        {"target exists", kExisting, kReplace},
        {"hard-linked target", kHardLink, kInPlaceJournaled},
        {"the rename refused", kRenameRefused, kInPlaceJournaled},
        {"directory 0555", kReadOnlyDirectory, kInPlaceBare},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir where;
        std::string path = Prepare(where, c.setup != kNew);
        std::vector<std::string> others;
        Disarm();
        if (c.setup == kHardLink) {
            ASSERT_EQ(::link(path.c_str(), where.file("link").c_str()), 0);
            others.push_back("link");
        }
        if (c.setup == kRenameRefused) S().faults[kRename][1] = kFailEio;
        int result;
        {
            std::optional<WithoutDacOverride> guard;
            if (c.setup == kReadOnlyDirectory) {
                ASSERT_EQ(::chmod(where.path().c_str(), 0555), 0);
                guard.emplace();
                if (!guard->ok()) {
                    ::chmod(where.path().c_str(), 0755);
                    GTEST_SKIP() << "root cannot drop CAP_DAC_OVERRIDE here";
                }
            }
            result = SaveUnderFaults(path, BigData());
        }
        ::chmod(where.path().c_str(), 0755);
        Disarm();
        ExpectOutcome(kReplaced, result, path, c.setup != kNew, oldBytes, newBytes, others);
        ExpectDurableOrder(S().events, c.way);
        EXPECT_EQ(S().unlockedWrites, 0) << "the target is written only under its exclusive lock";
    }
}

// The journal a writer of `path` that died in the middle of an in-place
// save would have left in `folder` (by default beside the file), holding
// `bytes`; `damage` flips one byte of its data set after the checksums;
// `unborn` writes birth time 0, as a journal of an earlier file under the
// same number on a system that kept none would have.
void PlantJournal(const std::string &path, const std::string &bytes, bool damage = false, std::string folder = "",
                  bool unborn = false) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    tovra::FileIdentity identity;
    ASSERT_TRUE(tovra::IdentifyFile(fd, &identity));
    ::close(fd);
    if (folder.empty()) folder = path.substr(0, path.rfind('/'));
    unsigned char header[tovra::kJournalHeaderSize];
    tovra::FileIdentity stated = identity;
    if (unborn) stated.birth = 0;
    tovra::EncodeJournalHeader(stated, bytes.data(), bytes.size(), header);
    std::string journal = std::string(reinterpret_cast<char *>(header), sizeof header) + bytes;
    if (damage) journal[journal.size() / 2] ^= 1;
    WriteFile(tovra::JournalPath(folder, identity), journal);
}

std::vector<std::string> Journals(const std::string &folder) {
    std::vector<std::string> found;
    for (const std::string &name : ListDirectory(folder))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jnl") == 0) found.push_back(name);
    return found;
}

// A dead writer's journal (the file has a second hard link, as where
// in-place saves happen): a reader that may write the file completes the
// write under the file's exclusive lock and removes the journal; a damaged
// one is passed over and removed; a save that replaces the file removes it
// too; it is looked for beside the file itself, never beside a symlink
// that names the file from another folder.
TEST_F(FaultTest, DeadWritersJournals) {
    enum Act { kRead, kReplacingSave, kReadThroughLink };
    const struct {
        const char *name;
        bool damaged;
        bool besideTheLink;  // the journal in the symlink's folder, not the file's
        Act act;
        bool journalData;  // what is read: the journal's data set, else the file's
        bool shrinks;      // the file holds the larger data set, the journal the smaller
        bool unborn;       // the header's birth time 0 where the file has one
    } cases[] = {
        {"valid: rolled forward by the read", false, false, kRead, true, false, false},
        {"valid, smaller than the file: the file is cut to it", false, false, kRead, true, true, false},
        {"data damaged: passed over", true, false, kRead, false, false, false},
        {"of another birth: passed over", false, false, kRead, false, false, true},
        {"valid: the replacing save removes it", false, false, kReplacingSave, false, false, false},
        {"valid, read through a symlink from another folder", false, false, kReadThroughLink, true, false, false},
        {"beside the symlink only: not the file's", false, true, kReadThroughLink, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir where, elsewhere;
        std::string path = Prepare(where, true);
        const std::string fileBytes = c.shrinks ? newBytes : oldBytes, journalBytes = c.shrinks ? oldBytes : newBytes;
        WriteFile(path, fileBytes);
        std::string link = elsewhere.file("link.dat");
        ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
        if (c.act != kReplacingSave) {
            ASSERT_EQ(::link(path.c_str(), where.file("second.dat").c_str()), 0);
        }
        if (c.unborn) {
            tovra::FileIdentity identity;
            int fd = ::open(path.c_str(), O_RDONLY);
            ASSERT_TRUE(fd >= 0 && tovra::IdentifyFile(fd, &identity));
            ::close(fd);
            if (identity.birth == 0) continue;  // the file system keeps no birth times
        }
        PlantJournal(path, journalBytes, c.damaged, c.besideTheLink ? elsewhere.path() : "", c.unborn);
        Data got, want;
        std::string wantBytes = c.journalData ? journalBytes : fileBytes;
        if (c.act == kReplacingSave) {
            ASSERT_EQ(SaveUnderFaults(path, SmallData()), 0);
            ASSERT_EQ(Read(path, got), 0);
            wantBytes = oldBytes;  // the save's data set
        } else {
            ASSERT_EQ(ReadUnderFaults(c.act == kRead ? path : link, got), 0);
            EXPECT_EQ(S().unlockedWrites, 0) << "rolled forward only under the exclusive lock";
        }
        EXPECT_EQ(ReadFile(path), wantBytes);
        TempDir refs;
        WriteFile(refs.file("want"), wantBytes);
        ASSERT_EQ(Read(refs.file("want"), want), 0);
        EXPECT_TRUE(SameData(got, want, nullptr));
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(Journals(where.path()).empty()) << "the file's journal is gone";
        EXPECT_EQ(Journals(elsewhere.path()).size(), c.besideTheLink ? 1u : 0u) << "another folder's is left alone";
    }
}

// An in-place write whose target write is cut short and then fails keeps
// its journal (the file is torn): readers read the new data set, and the
// first that may write completes the write. The journal has the target's
// group and mode (root: a group other than the saver's).
TEST_F(FaultTest, AnInPlaceWriteCutShortKeepsItsJournal) {
    TempDir where;
    std::string path = Prepare(where, true);
    ASSERT_EQ(::link(path.c_str(), where.file("link").c_str()), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 0, 4300), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(SaveUnderFaults(path, SmallData()), 0);  // finds the number of the target's write
    int n = 0, seen = 0;
    for (const Event &e : S().events) {
        if (e.call != kWrite) continue;
        ++seen;
        if (e.role == kDirect && n == 0) n = seen;
    }
    ASSERT_GT(n, 0);
    WriteFile(path, oldBytes);
    Disarm();
    S().faults[kWrite][n] = kShort;
    S().faults[kWrite][n + 1] = kFailEio;
    int result = SaveUnderFaults(path, BigData());
    Disarm();
    std::vector<std::string> journals = Journals(where.path());
    ASSERT_EQ(journals.size(), 1u) << "the journal stays";
    struct stat st;
    ASSERT_EQ(::stat(where.file(journals[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the target's mode";
    if (root) {
        EXPECT_EQ(st.st_gid, 4300u) << "the target's group";
    }
    ExpectOutcome(kDirectFailed, result, path, true, oldBytes, newBytes, {"link"});
    EXPECT_TRUE(Journals(where.path()).empty());
}

}  // namespace
