// The save primitives on POSIX systems: which file a save replaces (links
// followed), private temporary files that stay locked while they exist,
// the target's owner, group, extended attributes and mode for the new
// file, the rename, in-place writes, FIFOs and devices, and the clean-up
// of what killed saves left. The algorithm is core/save.cpp.
//
// Temporary files are named ".tovra-" and 28 hex digits from the system's
// random source, ".tmp": of fixed length whatever the target's name, and
// such that nobody can make a save's names ahead of it.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform.h"

namespace tovra {

namespace {

// A temporary file this much older than now, and not locked, is a killed
// save's. The age closes the moment between its creation and its lock.
constexpr time_t kStaleAfterSeconds = 10;
constexpr std::size_t kTemporaryNameLength = 39;

std::string DirectoryOf(const std::string &path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A byte beyond any data that a live save holds locked in its temporary
// file for as long as the file is open.
constexpr std::uint64_t kHeldByte = 0x40000000;

// `size` bytes from the kernel's random source.
bool RandomBytes(unsigned char *out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::getrandom(out + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done == size) return true;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (done < size) {
        ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == size;
}

// ".tovra-" and 28 random hex digits, ".tmp".
bool TemporaryName(std::string *name) {
    unsigned char random[14];
    if (!RandomBytes(random, sizeof random)) return false;
    static const char kHex[] = "0123456789abcdef";
    *name = ".tovra-";
    for (unsigned char b : random) {
        *name += kHex[b >> 4];
        *name += kHex[b & 15];
    }
    *name += ".tmp";
    return true;
}

bool IsTemporaryName(const char *name) {
    std::size_t n = std::strlen(name);
    return n == kTemporaryNameLength && std::strncmp(name, ".tovra-", 7) == 0 &&
           std::strcmp(name + n - 4, ".tmp") == 0;
}

mode_t CurrentUmask() {
    // Read without changing it where the kernel tells it.
    if (std::FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The kernel's protected_symlinks rule: a link in a sticky world-writable
// directory is followed only when it belongs to the follower or to the
// directory's owner. Elsewhere every link is followed.
bool MayFollow(const std::string &link, const struct stat &linkStat) {
    struct stat dir;
    if (::stat(DirectoryOf(link).c_str(), &dir) != 0) return false;
    if ((dir.st_mode & S_ISVTX) == 0 || (dir.st_mode & S_IWOTH) == 0) return true;
    return linkStat.st_uid == ::geteuid() || linkStat.st_uid == dir.st_uid;
}

// Copies the extended attributes (POSIX ACLs among them) of `from` to the
// open file `to`. False when one that decides who may read the file, or a
// user's own, could not be copied.
bool CopyAttributes(const std::string &from, int to) {
    // An attribute that decides who may read the file, or a user's own:
    // it must come across (and one the target lacks must go).
    auto needed = [](const char *name) {
        return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "system.posix_acl_", 17) == 0;
    };
    std::vector<char> names;
    ssize_t n = ::llistxattr(from.c_str(), nullptr, 0);
    if (n < 0 && errno != ENOTSUP) return false;
    if (n > 0) {
        names.resize(static_cast<std::size_t>(n));
        n = ::llistxattr(from.c_str(), names.data(), names.size());
        if (n < 0) return false;
        names.resize(static_cast<std::size_t>(n));
    }
    std::vector<char> value;
    for (const char *name = names.data(); name < names.data() + names.size(); name += std::strlen(name) + 1) {
        ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size) + 1);
            size = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        }
        bool copied = size >= 0 && ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) == 0;
        // Security labels and trusted attributes are the system's business.
        if (!copied && needed(name)) return false;
    }
    // What the new file got from its directory (a default ACL) and the
    // target does not have.
    ssize_t m = ::flistxattr(to, nullptr, 0);
    if (m <= 0) return m == 0 || errno == ENOTSUP;
    std::vector<char> own(static_cast<std::size_t>(m));
    m = ::flistxattr(to, own.data(), own.size());
    if (m < 0) return false;
    for (const char *name = own.data(); name < own.data() + m; name += std::strlen(name) + 1) {
        bool inTarget = false;
        for (const char *t = names.data(); t < names.data() + names.size() && !inTarget; t += std::strlen(t) + 1)
            inTarget = std::strcmp(name, t) == 0;
        if (!inTarget && needed(name) && ::fremovexattr(to, name) != 0) return false;
    }
    return true;
}

}  // namespace

SaveResult ResolveTarget(const char *path, SaveTarget &target) {
    target.path = path;
    struct stat st;
    // A name ending in "/" names a directory: no data file can be saved
    // there, and what there is not a directory is named as such.
    if (!target.path.empty() && target.path.back() == '/') {
        bool directory = ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
        return SaveResult{SaveStatus::CannotOpen, directory ? EISDIR : ENOTDIR};
    }
    for (int hops = 0;; ++hops) {
        if (::lstat(target.path.c_str(), &st) != 0) {
            // No such file: made by the save (also where a dangling link
            // points). Another error (a directory on the way that may not
            // be searched, say): the open tells what can be done.
            target.exists = false;
            target.directory = DirectoryOf(target.path);
            return SaveResult{SaveStatus::Done, 0};
        }
        if (!S_ISLNK(st.st_mode)) break;
        // Every link of a chain must pass the sticky-directory rule.
        if (hops >= 40) return SaveResult{SaveStatus::CannotOpen, ELOOP};
        if (!MayFollow(target.path, st)) return SaveResult{SaveStatus::CannotOpen, EACCES};
        std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = ::readlink(target.path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return SaveResult{SaveStatus::CannotOpen, errno};
        std::string next(link.data(), static_cast<std::size_t>(n));
        if (next.empty() || next[0] != '/') next = JoinPath(DirectoryOf(target.path), next);
        target.path = next;
    }
    target.exists = true;
    target.directory = DirectoryOf(target.path);
    target.regular = S_ISREG(st.st_mode);
    target.linked = st.st_nlink > 1;
    target.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    target.owner = static_cast<std::uint32_t>(st.st_uid);
    target.group = static_cast<std::uint32_t>(st.st_gid);
    if (!target.regular) return SaveResult{SaveStatus::Done, 0};
    // A target that may not be written stays as it is, as it would with an
    // ordinary open for writing.
    int probe;
    do {
        probe = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    } while (probe < 0 && errno == EINTR);
    if (probe < 0) return SaveResult{SaveStatus::CannotOpen, errno};
    bool identified = IdentifyFile(probe, &target.identity);
    int error = errno;
    ::close(probe);
    return identified ? SaveResult{SaveStatus::Done, 0} : SaveResult{SaveStatus::CannotOpen, error};
}

int CreateTemporary(const std::string &directory, Temporary &temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name;
        if (!TemporaryName(&name)) return errno != 0 ? errno : EIO;
        name = JoinPath(directory, name);
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EINTR || errno == EEXIST)) continue;  // a one in 2^112 chance: another name
        if (fd < 0) return errno;
        // Held while it exists: the clean-up of other processes leaves it.
        TryLockByte(fd, kHeldByte, true);
        temp.file = fd;
        temp.path = name;
        return 0;
    }
    return EEXIST;
}

CreateError ClassifyCreateError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS: return CreateError::NoNewFiles;
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG: return CreateError::NoDirectory;
        default: return CreateError::Other;
    }
}

void DiscardTemporary(Temporary &temp) {
    int error = errno;
    if (temp.file != kNoFile) ::close(static_cast<int>(temp.file));
    if (!temp.path.empty()) ::unlink(temp.path.c_str());
    temp.file = kNoFile;
    temp.path.clear();
    errno = error;
}

bool AdoptTarget(Temporary &temp, const SaveTarget &target) {
    const int fd = static_cast<int>(temp.file);
    // Owner and group as the target's. The new file may have got another
    // group (a setgid directory); where the saver cannot give them (an
    // owner only a privileged saver can give, a group the saver is not
    // in), the target is written in place and keeps both.
    struct stat made;
    if (::fstat(fd, &made) != 0) return false;
    if (made.st_uid != target.owner || made.st_gid != target.group) {
        uid_t owner = made.st_uid != target.owner ? static_cast<uid_t>(target.owner) : static_cast<uid_t>(-1);
        if (::fchown(fd, owner, static_cast<gid_t>(target.group)) != 0) return false;
    }
    return CopyAttributes(target.path, fd);
}

bool SetFinalMode(Temporary &temp, const SaveTarget &target) {
    mode_t mode = target.exists ? static_cast<mode_t>(target.mode) : (0666 & ~CurrentUmask());
    return ::fchmod(static_cast<int>(temp.file), mode) == 0;
}

bool ReplaceTarget(Temporary &temp, const SaveTarget &target) {
    if (!RenameOver(temp.path.c_str(), target.path.c_str())) return false;
    temp.path.clear();  // it is the target now
    return true;
}

bool WriteAll(NativeFile file, const char *data, std::size_t size, std::size_t *written) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(static_cast<int>(file), data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) {
            errno = EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    *written = done;
    return done == size;
}

bool FlushFile(NativeFile file) { return ::fsync(static_cast<int>(file)) == 0; }

bool CloseChecked(NativeFile file) {
    // After close fails with EINTR the descriptor is gone on Linux; the
    // data may not be, so it counts as an error.
    return ::close(static_cast<int>(file)) == 0;
}

bool OpenForWriting(const char *path, bool create, NativeFile *file) {
    // Read and write where allowed: where the file system cannot reserve
    // space itself, posix_fallocate reads the blocks it touches.
    const int flags = O_CLOEXEC | (create ? O_CREAT : 0);
    int fd;
    do {
        fd = ::open(path, O_RDWR | flags, 0666);
        if (fd < 0 && errno == EACCES) fd = ::open(path, O_WRONLY | flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    *file = fd;
    return true;
}

std::uint64_t FileSize(NativeFile file) {
    struct stat st;
    return ::fstat(static_cast<int>(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool Reserve(NativeFile file, std::uint64_t size) {
    const std::uint64_t now = FileSize(file);
    if (size <= now) return true;
    // Only what the file grows by needs reserving. posix_fallocate returns
    // its error rather than setting errno.
    int error = ::posix_fallocate(static_cast<int>(file), static_cast<off_t>(now), static_cast<off_t>(size - now));
    if (error == 0) return true;
    // Where no reservation can be made (no support, a descriptor it cannot
    // read through) the writes go ahead as plain ones would.
    if (error == EINVAL || error == EOPNOTSUPP || error == EBADF || error == ENODEV || error == ESPIPE) return true;
    errno = error;
    return false;
}

bool SetFileSize(NativeFile file, std::uint64_t size) {
    return ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0;
}

SaveResult WriteSpecialFile(const char *path, const char *data, std::size_t size) {
    // Without O_NONBLOCK the open of a FIFO waits for a reader for ever;
    // with it, a FIFO that nobody reads fails at once (ENXIO).
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int error = errno;
        return SaveResult{error == ENXIO ? SaveStatus::Failed : SaveStatus::CannotOpen, error};
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // A reader that goes away makes the write fail (EPIPE) instead of
    // ending the host's process with SIGPIPE.
    sigset_t pipe, saved;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &saved);
    std::size_t written = 0;
    bool ok = WriteAll(fd, data, size, &written);
    int error = ok ? 0 : errno;
    if (error == EPIPE) {
        struct timespec none = {0, 0};
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&saved, SIGPIPE) == 0 && sigismember(&pending, SIGPIPE)) sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return SaveResult{ok ? SaveStatus::Done : SaveStatus::Failed, error};
}

void RemoveStaleTemporaries(const std::string &directory) {
    int error = errno;
    DIR *d = ::opendir(directory.c_str());
    if (d == nullptr) return;
    const time_t now = ::time(nullptr);
    while (dirent *e = ::readdir(d)) {
        if (!IsTemporaryName(e->d_name)) continue;
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            now - st.st_mtime < kStaleAfterSeconds)
            continue;
        int fd = ::openat(::dirfd(d), e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;  // another user's: theirs to remove
        // A live save holds its lock; only a file nobody holds is removed,
        // and only while this is still the file of that name.
        struct stat locked, named;
        if (TryLockByte(fd, kHeldByte, true) == ByteLock::Taken && ::fstat(fd, &locked) == 0 &&
            ::fstatat(::dirfd(d), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && locked.st_ino == named.st_ino &&
            locked.st_dev == named.st_dev)
            ::unlinkat(::dirfd(d), e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
    errno = error;
}

}  // namespace tovra
