// A save leaves the complete new file or the old one, also when it is
// killed, runs beside other saves and reads, or is made by another user;
// a read returns a whole data set or fails. These tests run processes
// (fork) as the library's hosts would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/journal.h"
#include "core/platform.h"
#include "support/fake_message.h"
#include "support/test_util.h"

using namespace tovra_test;

// Allocation that fails on request, to show what a save and a read do
// without memory. Small blocks are still had, so that the test's own
// record of the message can be kept.
namespace {
bool gFailAllocations = false;
}  // namespace

// Every form is replaced: a run-time (the sanitizers') may provide the
// others apart from the plain one.
void *operator new(std::size_t size) {
    if (gFailAllocations && size > 256) throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    if (gFailAllocations && size > 256) return nullptr;
    return std::malloc(size ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
// These are the matching frees of the mallocs above. GCC 12 takes a free
// inlined where the compiler saw a new as a mismatch: not here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic pop
#endif

namespace {

// Data set `j` of writer `k`: every slot follows from (k, j), so a read
// that mixes two saves, or stops early, does not pass Consistent().
Data Numbered(int k, int j) {
    Data d = ResetData();
    SetText(d.KTEIL, "writer " + std::to_string(k) + " save " + std::to_string(j));
    d.IFELD[0] = k;
    d.IFELD[1] = j;
    d.IFELD[2] = k + j;
    for (int i = 0; i < 170; ++i) d.DFELD[i] = j * 1000.0 + i + 0.25;
    for (int i = 0; i < 10; ++i) SetText(d.CFELD[i], "w" + std::to_string(k) + "-" + std::to_string(j) + "-" + std::to_string(i));
    for (int i = 0; i < 15; ++i) d.PFELD[i] = k * 1e6 + j + i / 4.0;
    return d;
}

// What a read of Numbered(k, j) gives.
bool Consistent(const Data &r) {
    Data want = Numbered(r.IFELD[0], r.IFELD[1]);
    std::string head = std::string(want.KTEIL) + " ";
    SetText(want.KTEIL, head);
    return SameData(r, want, nullptr);
}

// Runs `body` in a child process; its exit status.
int InChild(const std::function<int()> &body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int CountTemporaries(const std::string &dir) {
    int n = 0;
    for (const std::string &name : ListDirectory(dir)) n += name.compare(0, 7, ".tovra-") == 0;
    return n;
}

// A user to act as, in a child process.
struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

bool Become(const User &u) {
    return ::setgroups(u.groups.size(), u.groups.data()) == 0 && ::setresgid(u.gid, u.gid, u.gid) == 0 &&
           ::setresuid(u.uid, u.uid, u.uid) == 0;
}

int AsUser(const User &u, const std::function<int()> &body) {
    return InChild([&] { return Become(u) ? body() : 100; });
}

// Two writers (data sets of writer 1 and 2) and two readers of `path` at
// once for `duration`, each in a process of its own, as `as` where given;
// the readers read through `otherName` every other time where given. Every
// read gives result 0 and the whole data set of one save, no message,
// every save succeeds, and each process gets more than 10 rounds: it goes
// on past `duration` until it has them (a busy machine gives fewer rounds
// in a time), and fails only where it has not got them in a minute.
void WritersAndReaders(const std::string &path, std::chrono::milliseconds duration, const User *as = nullptr,
                       const std::string &otherName = "") {
    ClearMessages();  // what earlier calls of this process showed
    const auto until = std::chrono::steady_clock::now() + duration;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<pid_t> children;
    for (int role = 0; role < 4; ++role) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (as != nullptr && !Become(*as)) ::_exit(100);
            bool writer = role < 2;
            int bad = 0, done = 0;
            for (int j = 1; bad == 0; ++j, ++done) {
                const auto now = std::chrono::steady_clock::now();
                if ((now >= until && done > 10) || now >= giveUp) break;
                if (writer) {
                    bad += Write(path, Numbered(role + 1, j)) != 0;
                } else {
                    Data r;
                    bad += Read(otherName.empty() || j % 2 ? path : otherName, r) != 0 || !Consistent(r) ||
                           !Messages().empty();
                }
            }
            ::_exit(bad > 0 ? 1 : done > 10 ? 0 : 2);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "child " << pid << " status " << status << ": 1 a failed or mixed read or save, 2 too few rounds";
    }
}

// Writers and readers on one file at once: every read gives result 0 and
// the whole data set of one save, every save succeeds, the last file is
// valid.
TEST(Safety, ConcurrentWritersAndReaders) {
    TempDir dir;
    std::string path = dir.file("shared.dat");
    ASSERT_EQ(Write(path, Numbered(0, 0)), 0);
    WritersAndReaders(path, std::chrono::seconds(3));
    Data r;
    EXPECT_EQ(Read(path, r), 0);
    EXPECT_TRUE(Consistent(r));
    EXPECT_EQ(CountTemporaries(dir.path()), 0);
}

// kill -9 at random moments of a save loop: the target always holds one
// complete data set. Each killed save leaves at most its temporary file.
TEST(Safety, KilledSavesLeaveACompleteFile) {
    TempDir dir;
    std::string path = dir.file("target.dat");
    ASSERT_EQ(Write(path, Numbered(1, 0)), 0);
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int j = 1;; ++j) Write(path, Numbered(1, j));
        }
        ::usleep(random() % 3000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        Data r;
        ASSERT_EQ(Read(path, r), 0);
        ASSERT_TRUE(Consistent(r)) << "round " << round;
    }
    EXPECT_LE(CountTemporaries(dir.path()), 200);
}

// Sets a file's times back by `seconds`.
void Age(const std::string &path, int seconds) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The clean-up removes what killed saves left, and only that: a temporary
// file that a live save holds (here in another PID namespace, whose PIDs
// mean nothing to this one, as in a second container on a shared volume)
// stays, however old and whatever its name says; other files stay.
TEST(Safety, CleanUpRemovesOnlyWhatNobodyHolds) {
    TempDir dir;
    std::string path = dir.file("target.dat");
    ASSERT_EQ(Write(path, Numbered(1, 0)), 0);
    // Temporaries of killed saves.
    for (int round = 0; round < 20; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int j = 1;; ++j) Write(path, Numbered(1, j));
        }
        ::usleep(500 + round * 100);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // A live save's file: made and held by a process in a new PID
    // namespace where it can make one (root), else by a child.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        bool isolated = ::unshare(CLONE_NEWPID) == 0;
        pid_t inner = isolated ? ::fork() : 0;
        if (inner != 0) {
            ::waitpid(inner, nullptr, 0);
            ::_exit(0);
        }
        if (isolated) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        tovra::Temporary temp;
        if (tovra::CreateTemporary(dir.path(), temp) != 0) ::_exit(1);
        std::string name = temp.path.substr(temp.path.rfind('/') + 1) + "\n";
        if (::write(ready[1], name.data(), name.size()) < 0) ::_exit(1);
        for (;;) ::pause();
    }
    char buffer[128] = {};
    ASSERT_GT(::read(ready[0], buffer, sizeof buffer - 1), 0);
    std::string live = std::string(buffer).substr(0, std::string(buffer).find('\n'));
    ::close(ready[0]);
    ::close(ready[1]);
    WriteFile(dir.file("notes.txt"), "mine");
    for (const std::string &name : ListDirectory(dir.path())) Age(dir.file(name), 3600);
    int before = CountTemporaries(dir.path());

    tovra::RemoveStaleTemporaries(dir.path());
    std::vector<std::string> names = ListDirectory(dir.path());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = {live, "notes.txt", "target.dat"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << before << " temporaries before";

    // Once its save is gone, it goes too; a young file stays (its save
    // may be about to lock it).
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The namespace's last process is killed after its parent, at the
    // kernel's pace: its file goes once its lock has.
    for (int tries = 0; tries < 1000; ++tries) {
        tovra::RemoveStaleTemporaries(dir.path());
        if (::access(dir.file(live).c_str(), F_OK) != 0) break;
        ::usleep(10000);
    }
    WriteFile(dir.file(".tovra-00000000-0000000001-00000001.tmp"), "young");
    tovra::RemoveStaleTemporaries(dir.path());
    names = ListDirectory(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".tovra-00000000-0000000001-00000001.tmp", "notes.txt", "target.dat"}));
}

// Without memory for the file a save fails with its message and keeps the
// old file; a read needs no memory at all.
TEST(Safety, WithoutMemory) {
    TempDir dir;
    std::string path = dir.file("data.dat");
    ASSERT_EQ(Write(path, Numbered(1, 1)), 0);
    std::string old = ReadFile(path);
    ClearMessages();
    gFailAllocations = true;
    int written = Write(path, Numbered(1, 2));
    Data r;
    int read = Read(path, r);
    gFailAllocations = false;
    EXPECT_EQ(written, 1);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(Consistent(r) && r.IFELD[1] == 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{WriteFailMessage(path)}));
}

// Another user's save of a file keeps its owner, group and mode, its hard
// links and its extended attributes (root only: it makes the users).
TEST(Safety, OtherUsersKeepOwnerGroupModeLinksAndAttributes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    const gid_t team = 4300;
    const User alice{4242, 4242, {4242, team}};
    const User bob{4243, 4243, {4243, team}};
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    struct stat st;

    // alice's team file, saved by bob of the team: written in place.
    std::string shared = dir.file("shared.dat");
    ASSERT_EQ(Write(shared, Numbered(1, 1)), 0);
    ASSERT_EQ(::chown(shared.c_str(), alice.uid, team), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    EXPECT_EQ(AsUser(bob, [&] { return Write(shared, Numbered(2, 2)); }), 0);
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, alice.uid);
    EXPECT_EQ(st.st_gid, team);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(AsUser(alice, [&] {
                  Data r;
                  return Read(shared, r) == 0 && r.IFELD[0] == 2 && Write(shared, Numbered(1, 3)) == 0 ? 0 : 1;
              }),
              0)
        << "alice reads bob's save and saves her file again";

    // bob's own file of the team group: replaced, group kept.
    std::string own = dir.file("own.dat");
    ASSERT_EQ(Write(own, Numbered(1, 1)), 0);
    ASSERT_EQ(::chown(own.c_str(), bob.uid, team), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0640), 0);
    EXPECT_EQ(AsUser(bob, [&] { return Write(own, Numbered(2, 2)); }), 0);
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, bob.uid);
    EXPECT_EQ(st.st_gid, team);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A file with a second hard link: both names see the new data set.
    std::string linked = dir.file("linked.dat");
    ASSERT_EQ(Write(linked, Numbered(1, 1)), 0);
    ASSERT_EQ(::link(linked.c_str(), dir.file("other-name.dat").c_str()), 0);
    ASSERT_EQ(Write(linked, Numbered(1, 2)), 0);
    EXPECT_EQ(ReadFile(dir.file("other-name.dat")), ReadFile(linked));
    ASSERT_EQ(::stat(linked.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);

    // In a setgid directory the new file would take the directory's group;
    // it keeps the target's. A default ACL of the directory that the target
    // does not have is not given to the new file.
    std::string setgid = dir.file("setgid");
    ASSERT_EQ(::mkdir(setgid.c_str(), 0777), 0);
    ASSERT_EQ(::chown(setgid.c_str(), 0, team), 0);
    ASSERT_EQ(::chmod(setgid.c_str(), 02777), 0);
    std::string grouped = setgid + "/private.dat";
    ASSERT_EQ(Write(grouped, Numbered(1, 1)), 0);
    ASSERT_EQ(::chown(grouped.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(grouped.c_str(), 0640), 0);
    ASSERT_EQ(Write(grouped, Numbered(1, 2)), 0);
    ASSERT_EQ(::stat(grouped.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 0u) << "not the directory's group";
    if (std::system(("setfacl -d -m u:nobody:rw '" + setgid + "' 2>/dev/null").c_str()) == 0) {
        ASSERT_EQ(Write(grouped, Numbered(1, 3)), 0);
        EXPECT_LT(::getxattr(grouped.c_str(), "system.posix_acl_access", nullptr, 0), 0)
            << "the new file has an ACL the old one did not have";
    }

    // Extended attributes (POSIX ACLs are of their kind) go with the file.
    std::string tagged = dir.file("tagged.dat");
    ASSERT_EQ(Write(tagged, Numbered(1, 1)), 0);
    if (::setxattr(tagged.c_str(), "user.origin", "lab 3", 5, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    ASSERT_EQ(Write(tagged, Numbered(1, 2)), 0);
    char value[16] = {};
    EXPECT_EQ(::getxattr(tagged.c_str(), "user.origin", value, sizeof value), 5);
    EXPECT_STREQ(value, "lab 3");
}

// In a sticky world-writable directory a link is followed only where the
// kernel's protected_symlinks would: the saver's own link or the
// directory owner's, every link of a chain.
TEST(Safety, LinksInStickyDirectories) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    TempDir safe;
    std::string victim = safe.file("victim.dat");
    ASSERT_EQ(Write(victim, Numbered(1, 1)), 0);
    std::string before = ReadFile(victim);

    std::string planted = dir.file("planted.dat");
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), 4243, 4243), 0);
    ClearMessages();
    EXPECT_EQ(Write(planted, Numbered(9, 9)), 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{OpenWriteMessage(planted)}));
    EXPECT_EQ(ReadFile(victim), before);

    // The saver's own link to the planted one: every link of the chain
    // must pass.
    std::string chain = dir.file("chain.dat");
    ASSERT_EQ(::symlink(planted.c_str(), chain.c_str()), 0);
    ClearMessages();
    EXPECT_EQ(Write(chain, Numbered(9, 9)), 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{OpenWriteMessage(chain)}));
    EXPECT_EQ(ReadFile(victim), before);

    std::string own = dir.file("own.dat");
    ASSERT_EQ(::symlink(victim.c_str(), own.c_str()), 0);
    EXPECT_EQ(Write(own, Numbered(2, 2)), 0);
    struct stat st;
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays, the file it names is replaced";
    Data r;
    EXPECT_EQ(Read(victim, r), 0);
    EXPECT_EQ(r.IFELD[0], 2);
}

// Writers that must write in place (a second hard link; a colleague's
// file shared through its group) and readers at once: no read is ever a
// mix of two data sets or fails, no save fails.
TEST(Safety, InPlaceWritersAndReaders) {
    const bool root = ::geteuid() == 0;
    for (bool colleague : {false, true}) {
        if (colleague && !root) continue;
        SCOPED_TRACE(colleague ? "a colleague's file" : "a hard-linked file");
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        std::string path = dir.file("shared.dat");
        ASSERT_EQ(Write(path, Numbered(0, 0)), 0);
        if (colleague) {
            ASSERT_EQ(::chown(path.c_str(), 4242, 4300), 0);
            ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
        } else {
            ASSERT_EQ(::link(path.c_str(), dir.file("second-name.dat").c_str()), 0);
        }
        const User bob{4243, 4243, {4243, 4300}};
        WritersAndReaders(path, std::chrono::milliseconds(1500), colleague ? &bob : nullptr,
                          colleague ? "" : dir.file("second-name.dat"));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, colleague ? 1u : 2u) << "written in place";
        if (colleague) {
            EXPECT_EQ(st.st_uid, 4242u);
        }
        EXPECT_EQ(CountTemporaries(dir.path()), 0);
    }
}

// The bytes the writer makes of `d`.
std::string BytesOf(const Data &d) {
    TempDir dir;
    EXPECT_EQ(Write(dir.file("f"), d), 0);
    return ReadFile(dir.file("f"));
}

// kill -9 at random moments of in-place saves (the target has a second
// hard link): every read afterwards gives one whole data set, the first
// read by a process that may write the file completes the killed write
// (the file is then exactly what the writer makes of that data set), and
// a reader that may not write it reads the journal's data set.
TEST(Safety, KilledInPlaceSavesLeaveAWholeDataSet) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::string path = dir.file("target.dat");
    ASSERT_EQ(Write(path, Numbered(1, 0)), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::link(path.c_str(), dir.file("link.dat").c_str()), 0);
    std::mt19937 random(11);
    int journals = 0;
    ClearMessages();
    for (int round = 0; round < 150; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int j = 1;; ++j) Write(path, Numbered(1 + j % 2, j));
        }
        ::usleep(random() % 4000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        bool journal = false;
        for (const std::string &name : ListDirectory(dir.path()))
            journal |= name.size() > 4 && name.compare(name.size() - 4, 4, ".jnl") == 0;
        journals += journal;
        if (::geteuid() == 0 && round % 2 == 0) {
            // Read-only for this reader: reads the journal, changes nothing.
            std::string before = ReadFile(path);
            int status = InChild([&] {
                if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 100;
                Data r;
                return Read(path, r) == 0 && Consistent(r) && Messages().empty() ? 0 : 1;
            });
            ASSERT_EQ(status, 0) << "round " << round;
            ASSERT_EQ(ReadFile(path), before);
        }
        Data r;
        ClearMessages();
        ASSERT_EQ(Read(round % 3 ? path : dir.file("link.dat"), r), 0) << "round " << round;
        ASSERT_TRUE(Consistent(r)) << "round " << round;
        ASSERT_TRUE(Messages().empty());
        ASSERT_EQ(ReadFile(path), BytesOf(Numbered(r.IFELD[0], r.IFELD[1]))) << "round " << round;
    }
    std::printf("[          ] %d of 150 kills left a journal\n", journals);
}

// A reader waits for an in-place writer only so long, then reports the
// read as failed with the buffers reset; an in-place writer waits for the
// readers and keeps new ones out.
TEST(Safety, LockWaitsAreBounded) {
    TempDir dir;
    std::string path = dir.file("data.dat");
    ASSERT_EQ(Write(path, Numbered(1, 1)), 0);
    ASSERT_EQ(::link(path.c_str(), dir.file("link.dat").c_str()), 0);
    tovra::LockWaits saved = tovra::LockWaitTimes();
    tovra::LockWaitTimes().readMs = 300;
    tovra::LockWaitTimes().writeMs = 300;

    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tovra::LockFile(fd, tovra::LockMode::Exclusive, 0), tovra::LockResult::Locked);
    Data r;
    std::memset(&r, 0x5a, sizeof r);
    ClearMessages();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(path, r), 1);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"\nKann File \"" + path + "\" nicht lesen"}));
    EXPECT_TRUE(SameData(r, ResetData(), nullptr));
    ClearMessages();
    EXPECT_EQ(Write(path, Numbered(1, 2)), 1) << "an in-place save cannot get the lock either";
    EXPECT_EQ(Messages(), (std::vector<std::string>{WriteFailMessage(path)}));
    tovra::UnlockFile(fd, tovra::LockMode::Exclusive);

    ::close(fd);

    // A reader holding its shared lock for a while: the writer waits for it.
    tovra::LockWaitTimes().writeMs = 5000;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        int own = ::open(path.c_str(), O_RDONLY);
        bool ok = own >= 0 && tovra::LockFile(own, tovra::LockMode::Shared, 0) == tovra::LockResult::Locked;
        if (::write(ready[1], ok ? "y" : "n", 1) != 1) ::_exit(1);
        ::usleep(300000);
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    ClearMessages();
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Write(path, Numbered(1, 3)), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(Read(dir.file("link.dat"), r), 0);
    EXPECT_EQ(r.IFELD[1], 3);
    tovra::LockWaitTimes() = saved;
}

// The journal `bytes` would have in a save of the file `path` (a forger's
// copy of the form, which anyone can make).
std::string ForgedJournal(const std::string &path, const std::string &bytes) {
    int fd = ::open(path.c_str(), O_RDONLY);
    tovra::FileIdentity identity;
    bool known = fd >= 0 && tovra::IdentifyFile(fd, &identity);
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(known);
    unsigned char header[tovra::kJournalHeaderSize];
    tovra::EncodeJournalHeader(identity, bytes.data(), bytes.size(), header);
    return std::string(reinterpret_cast<char *>(header), sizeof header) + bytes;
}

std::string JournalName(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    tovra::FileIdentity identity;
    bool known = fd >= 0 && tovra::IdentifyFile(fd, &identity);
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(known);
    return tovra::JournalPath(path.substr(0, path.rfind('/')), identity);
}

// Another local user who may create files in the victim's sticky folder,
// but not write the victim's file, plants something at the name of its
// journal. The victim (whose file has a second hard link, so that its
// saves go in place through a journal) still reads its own data set, and
// saves, within the usual waits; a third user reads the victim's data set;
// what was planted is left alone.
TEST(Safety, HostileNeighbours) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    const User alice{4242, 4242, {4242}}, mallory{4244, 4244, {4244}}, carol{4245, 4245, {4245}};
    enum Plant { kForged, kFifo, kUnreadable, kGarbage, kSparse, kLinkToForged, kHardLinkedForged };
    const struct {
        const char *name;
        Plant plant;
    } cases[] = {
        {"a forged journal", kForged},
        {"a FIFO", kFifo},
        {"an unreadable file (0600)", kUnreadable},
        {"a garbage file", kGarbage},
        {"a sparse journal that claims 1 GiB", kSparse},
        {"a symlink to a forged journal", kLinkToForged},
        {"a forged journal with a second link", kHardLinkedForged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        const std::string path = dir.file("victim.dat");
        ASSERT_EQ(AsUser(alice,
                         [&] {
                             return Write(path, Numbered(1, 1)) == 0 && ::chmod(path.c_str(), 0644) == 0 &&
                                            ::link(path.c_str(), dir.file("second.dat").c_str()) == 0
                                        ? 0
                                        : 1;
                         }),
                  0);
        const std::string journal = JournalName(path);
        const std::string forged = ForgedJournal(path, BytesOf(Numbered(9, 9)));
        ASSERT_EQ(AsUser(mallory,
                         [&] {
                             bool ok = true;
                             switch (c.plant) {
                                 case kForged: WriteFile(journal, forged); break;
                                 case kFifo: ok = ::mkfifo(journal.c_str(), 0666) == 0; break;
                                 case kUnreadable:
                                     WriteFile(journal, forged);
                                     ok = ::chmod(journal.c_str(), 0600) == 0;
                                     break;
                                 case kGarbage: WriteFile(journal, "garbage\n"); break;
                                 case kSparse: {
                                     // A header that checks and claims 1 GiB of data.
                                     std::string header = forged.substr(0, tovra::kJournalHeaderSize);
                                     for (int i = 0; i < 8; ++i) header[40 + i] = static_cast<char>((1ull << 30) >> (8 * i));
                                     std::uint64_t sum = tovra::Checksum(header.data(), 56);
                                     for (int i = 0; i < 8; ++i) header[56 + i] = static_cast<char>(sum >> (8 * i));
                                     WriteFile(journal, header);
                                     ok = ::truncate(journal.c_str(), tovra::kJournalHeaderSize + (1ll << 30)) == 0;
                                     break;
                                 }
                                 case kLinkToForged:
                                     WriteFile(dir.file("forged"), forged);
                                     ok = ::symlink(dir.file("forged").c_str(), journal.c_str()) == 0;
                                     break;
                                 case kHardLinkedForged:
                                     WriteFile(dir.file("forged"), forged);
                                     ok = ::link(dir.file("forged").c_str(), journal.c_str()) == 0;
                                     break;
                             }
                             return ok ? 0 : 1;
                         }),
                  0);
        struct stat planted;
        ASSERT_EQ(::lstat(journal.c_str(), &planted), 0);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(AsUser(alice,
                         [&] {
                             ::alarm(30);  // a read or save that blocks fails the case
                             ClearMessages();
                             Data r;
                             if (Read(path, r) != 0 || !Consistent(r) || r.IFELD[0] != 1 || !Messages().empty())
                                 return 1;
                             if (Write(path, Numbered(1, 2)) != 0) return 2;
                             if (Read(dir.file("second.dat"), r) != 0 || r.IFELD[0] != 1 || r.IFELD[1] != 2) return 3;
                             return 0;
                         }),
                  0)
            << "1: the read, 2: the save, 3: the read after the save";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(AsUser(carol,
                         [&] {
                             ::alarm(30);
                             Data r;
                             return Read(path, r) == 0 && r.IFELD[0] == 1 && r.IFELD[1] == 2 ? 0 : 1;
                         }),
                  0);
        EXPECT_EQ(ReadFile(path), BytesOf(Numbered(1, 2)));
        struct stat after;
        ASSERT_EQ(::lstat(journal.c_str(), &after), 0) << "left alone";
        EXPECT_EQ(after.st_ino, planted.st_ino);
    }
}

// A colleague whom an access list lets write the owner's private file
// (0600, u:colleague:rw, a second hard link) is killed in the middle of
// in-place saves: the journal it leaves is readable by the owner and by
// nobody the file does not admit, and the owner's every read gives one
// whole data set.
TEST(Safety, AColleagueAdmittedByAnAccessListIsKilledMidSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    const User owner{4242, 4242, {4242}}, colleague{4243, 4243, {4243}}, stranger{4245, 4245, {4245}};
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string path = dir.file("private.dat");
    ASSERT_EQ(AsUser(owner, [&] { return Write(path, Numbered(1, 0)) == 0 && ::chmod(path.c_str(), 0600) == 0 ? 0 : 1; }), 0);
    if (std::system(("setfacl -m u:4243:rw '" + path + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no access lists here";
    ASSERT_EQ(::link(path.c_str(), dir.file("link.dat").c_str()), 0);
    std::mt19937 random(5);
    int journals = 0;
    for (int round = 0; round < 40; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (!Become(colleague)) ::_exit(100);
            for (int j = 1;; ++j) Write(path, Numbered(2, j));
        }
        ::usleep(2000 + random() % 6000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        for (const std::string &name : ListDirectory(dir.path())) {
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".jnl") != 0) continue;
            struct stat st;
            if (::stat(dir.file(name).c_str(), &st) != 0 || st.st_size == 0) continue;
            ++journals;
            EXPECT_EQ(AsUser(stranger, [&] { return ::open(dir.file(name).c_str(), O_RDONLY) < 0 ? 0 : 1; }), 0)
                << "round " << round << ": a stranger opens the journal";
        }
        ASSERT_EQ(AsUser(owner,
                         [&] {
                             ClearMessages();
                             Data r;
                             return Read(path, r) == 0 && Consistent(r) && Messages().empty() ? 0 : 1;
                         }),
                  0)
            << "round " << round;
    }
    std::printf("[          ] %d of 40 kills left a journal\n", journals);
}

// A save into a FIFO that nobody reads fails at once, instead of waiting
// for a reader or losing the bytes; one with a reader hands them over.
TEST(Safety, FifoTargets) {
    TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ClearMessages();
    EXPECT_EQ(Write(fifo, Numbered(1, 1)), 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{WriteFailMessage(fifo)}));

    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ClearMessages();
    EXPECT_EQ(Write(fifo, Numbered(1, 1)), 0);
    std::string got(200000, '\0');
    ssize_t n = ::read(reader, &got[0], got.size());
    ::close(reader);
    ASSERT_GT(n, 0);
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, BytesOf(Numbered(1, 1)));
}

}  // namespace
