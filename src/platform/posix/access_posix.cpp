// Who may read and write a file, on POSIX systems: the owner, group and
// mode, and the POSIX access list (the "system.posix_acl_access" extended
// attribute, read and written here in the kernel's own form, so that no
// library is needed). Two uses: whether the owner of a file found beside a
// target may write the target (a journal is trusted only then), and giving
// a journal the target's readers and no others.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/platform.h"

namespace tovra {

namespace {

// The access list's entries, as the kernel keeps them: a 4-byte version
// (2), then 8 bytes an entry (tag, permissions, id; little-endian).
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr std::uint32_t kAclVersion = 2;
enum Tag : std::uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
constexpr std::uint16_t kRead = 4, kWrite = 2;

struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};
using Acl = std::vector<Entry>;

std::uint32_t Le32(const unsigned char *p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

// The access list of the open file or, where `fd` < 0, of `path` (not
// following a link). False where it has none (its mode says all).
bool ReadAcl(int fd, const char *path, Acl *acl) {
    unsigned char buffer[4 + 8 * 64];
    ssize_t n = fd >= 0 ? ::fgetxattr(fd, kAccessAcl, buffer, sizeof buffer)
                        : ::lgetxattr(path, kAccessAcl, buffer, sizeof buffer);
    if (n < 4 || (n - 4) % 8 != 0 || Le32(buffer) != kAclVersion) return false;
    acl->clear();
    for (const unsigned char *p = buffer + 4; p < buffer + n; p += 8)
        acl->push_back(Entry{static_cast<std::uint16_t>(p[0] | (p[1] << 8)),
                             static_cast<std::uint16_t>(p[2] | (p[3] << 8)), Le32(p + 4)});
    return true;
}

bool WriteAcl(int fd, Acl acl) {
    // The kernel takes entries ordered by tag, then id.
    std::sort(acl.begin(), acl.end(),
              [](const Entry &a, const Entry &b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
    std::vector<unsigned char> bytes(4 + 8 * acl.size());
    auto put = [&bytes](std::size_t at, std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put(0, kAclVersion, 4);
    for (std::size_t i = 0; i < acl.size(); ++i) {
        put(4 + 8 * i, acl[i].tag, 2);
        put(6 + 8 * i, acl[i].perm, 2);
        put(8 + 8 * i, acl[i].id, 4);
    }
    return ::fsetxattr(fd, kAccessAcl, bytes.data(), bytes.size(), 0) == 0;
}

// The list a mode stands for.
Acl AclOfMode(mode_t mode) {
    return Acl{{kUserObj, static_cast<std::uint16_t>((mode >> 6) & 7), kNoId},
               {kGroupObj, static_cast<std::uint16_t>((mode >> 3) & 7), kNoId},
               {kOther, static_cast<std::uint16_t>(mode & 7), kNoId}};
}

// Whether the user `uid` is in group `gid`: by the system's user and group
// databases, or because `evidence` says so (a file of that user's that has
// the group: only a member can give a file its group, where the directory
// does not impose it).
bool InGroup(uid_t uid, gid_t gid, bool evidence) {
    if (evidence) return true;
    std::vector<char> buffer(16384);
    struct passwd pw, *found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    if (pw.pw_gid == gid) return true;
    std::vector<gid_t> groups(64);
    for (int tries = 0; tries < 4; ++tries) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) >= 0) {
            return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
        }
        groups.resize(static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count)
                                                                         : groups.size() * 2);
    }
    return false;
}

}  // namespace

bool OwnerMayWrite(const char *candidate, NativeFile candidateFile, NativeFile target, const char *directory) {
    int error = errno;
    struct stat c, t;
    bool known = (candidateFile != kNoFile ? ::fstat(static_cast<int>(candidateFile), &c) : ::lstat(candidate, &c)) == 0 &&
                 ::fstat(static_cast<int>(target), &t) == 0;
    if (!known) return false;
    const uid_t who = c.st_uid;
    if (who == 0 || who == t.st_uid) return true;
    // The candidate's group shows that its owner has that group, unless a
    // setgid directory gave it.
    struct stat dir;
    bool imposed = ::stat(directory, &dir) != 0 || ((dir.st_mode & S_ISGID) && dir.st_gid == c.st_gid);
    auto member = [&](gid_t gid) { return InGroup(who, gid, !imposed && c.st_gid == gid); };
    bool may;
    Acl acl;
    if (ReadAcl(static_cast<int>(target), nullptr, &acl)) {
        // The access check of POSIX access lists: a named user's entry,
        // else the entries of the user's groups, else the others'; the
        // mask limits all but the owner's and the others'.
        std::uint16_t mask = 7, other = 0;
        for (const Entry &e : acl) {
            if (e.tag == kMask) mask = e.perm;
            if (e.tag == kOther) other = e.perm;
        }
        const Entry *named = nullptr;
        bool inSomeGroup = false, groupWrites = false;
        for (const Entry &e : acl) {
            if (e.tag == kUser && e.id == who) named = &e;
            if (e.tag == kGroupObj || e.tag == kGroup) {
                gid_t gid = e.tag == kGroupObj ? t.st_gid : static_cast<gid_t>(e.id);
                if (member(gid)) {
                    inSomeGroup = true;
                    groupWrites = groupWrites || (e.perm & mask & kWrite) != 0;
                }
            }
        }
        may = named ? (named->perm & mask & kWrite) != 0 : inSomeGroup ? groupWrites : (other & kWrite) != 0;
    } else {
        may = member(t.st_gid) ? (t.st_mode & S_IWGRP) != 0 : (t.st_mode & S_IWOTH) != 0;
    }
    errno = error;
    return may;
}

void SetJournalAccess(Temporary &temp, const SaveTarget &target) {
    const int fd = static_cast<int>(temp.file);
    struct stat own;
    if (::fstat(fd, &own) != 0) return;  // stays 0600
    // The target's group where the saver may give it; its owner where
    // that is the saver (only a privileged saver can give another).
    const bool group = ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(target.group)) == 0;
    const bool owner = own.st_uid == target.owner ||
                       ::fchown(fd, static_cast<uid_t>(target.owner), static_cast<gid_t>(-1)) == 0;
    Acl acl;
    const bool listed = target.exists && ReadAcl(-1, target.path.c_str(), &acl);
    if (!listed && owner && group) {
        ::fchmod(fd, static_cast<mode_t>(target.mode & 0666) | 0600);
        return;
    }
    if (!listed) acl = AclOfMode(static_cast<mode_t>(target.mode));
    // The mask applied to each entry it limits, so that what the entries
    // below add cannot widen them; execute rights dropped.
    std::uint16_t mask = 7;
    for (const Entry &e : acl)
        if (e.tag == kMask) mask = e.perm;
    std::uint16_t ownerPerm = 0;
    Acl journal;
    for (Entry e : acl) {
        if (e.tag == kMask) continue;
        if (e.tag == kUser || e.tag == kGroupObj || e.tag == kGroup) e.perm &= mask;
        e.perm &= kRead | kWrite;
        if (e.tag == kUserObj) {
            ownerPerm = e.perm;
            if (!owner) continue;  // the saver owns the journal: below
        }
        if (e.tag == kGroupObj && !group) {
            // The journal's group is the saver's: it gets nothing, the
            // target's group gets its rights by name.
            journal.push_back(Entry{kGroup, e.perm, static_cast<std::uint32_t>(target.group)});
            e.perm = 0;
        }
        journal.push_back(e);
    }
    if (!owner) {
        journal.push_back(Entry{kUserObj, kRead | kWrite, kNoId});
        // The target's owner by name, unless an entry names it already.
        Acl::iterator same = std::find_if(journal.begin(), journal.end(), [&](const Entry &e) {
            return e.tag == kUser && e.id == static_cast<std::uint32_t>(target.owner);
        });
        if (same == journal.end()) {
            journal.push_back(Entry{kUser, ownerPerm, static_cast<std::uint32_t>(target.owner)});
        } else {
            same->perm = ownerPerm;
        }
    }
    std::uint16_t groupClass = 0;
    bool named = false;
    for (const Entry &e : journal) {
        if (e.tag == kUser || e.tag == kGroupObj || e.tag == kGroup) groupClass |= e.perm;
        named = named || e.tag == kUser || e.tag == kGroup;
    }
    if (named) journal.push_back(Entry{kMask, groupClass, kNoId});
    if (!WriteAcl(fd, journal)) {
        // No access lists here: the mode alone, the group's rights only
        // where the journal has the target's group. The target's owner,
        // where it is not the journal's, reads it only as its group or
        // the others may.
        ::fchmod(fd, 0600 | static_cast<mode_t>(target.mode & (group ? 066 : 006)));
    }
}

}  // namespace tovra
