// A save leaves the complete new file or the old one, also when it is
// killed, runs beside other saves and reads, or is made by another user;
// a read returns a whole data set or fails. These tests run processes
// (fork) as the library's hosts would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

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
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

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

// Writers and readers on one file at once: every read gives result 0 and
// the whole data set of one save, every save succeeds, the last file is
// valid.
TEST(Safety, ConcurrentWritersAndReaders) {
    TempDir dir;
    std::string path = dir.file("shared.dat");
    ASSERT_EQ(Write(path, Numbered(0, 0)), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<pid_t> children;
    for (int role = 0; role < 4; ++role) {
        pid_t pid = ::fork();
        if (pid == 0) {
            bool writer = role < 2;
            int bad = 0, done = 0;
            for (int j = 1; std::chrono::steady_clock::now() < until && bad == 0; ++j, ++done) {
                if (writer) {
                    bad += Write(path, Numbered(role + 1, j)) != 0;
                } else {
                    Data r;
                    bad += Read(path, r) != 0 || !Consistent(r) || !Messages().empty();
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
            << "child " << pid << ": 1 a failed or mixed read or save, 2 too few rounds";
    }
    Data r;
    EXPECT_EQ(Read(path, r), 0);
    EXPECT_TRUE(Consistent(r));
    EXPECT_EQ(CountTemporaries(dir.path()), 0);
}

// kill -9 at random moments of a save loop: the target always holds one
// complete data set, and the temporary files the killed saves leave are
// removed by the next save.
TEST(Safety, KilledSavesLeaveACompleteFile) {
    TempDir dir;
    std::string path = dir.file("target.dat");
    ASSERT_EQ(Write(path, Numbered(1, 0)), 0);
    std::mt19937 random(7);
    int left = 0;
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
        left = std::max(left, CountTemporaries(dir.path()));
    }
    ASSERT_EQ(Write(path, Numbered(2, 0)), 0);
    EXPECT_EQ(CountTemporaries(dir.path()), 0) << "at most " << left << " were left at a time";
    // A save killed before its clean-up leaves its own and what it was to
    // remove; the count never grows with the 200 kills.
    EXPECT_LE(left, 10) << "each save removes what killed saves left";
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
struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

int AsUser(const User &u, const std::function<int()> &body) {
    return InChild([&] {
        if (::setgroups(u.groups.size(), u.groups.data()) != 0 || ::setresgid(u.gid, u.gid, u.gid) != 0 ||
            ::setresuid(u.uid, u.uid, u.uid) != 0)
            return 100;
        return body();
    });
}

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
// directory owner's.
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

}  // namespace
