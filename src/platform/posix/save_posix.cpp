// Saving a file on POSIX systems so that it holds either the complete new
// bytes or the old ones.
//
// The new bytes go to a temporary file beside the target, created private
// (0600) and given the target's permission bits only when it is complete,
// with the target's owner, group and extended attributes; it is flushed to
// disk, closed and renamed over the target, and the directory is flushed.
// Where a new file could not stand in for the old one (the saver cannot
// give it the owner, the target has hard links or is no regular file, the
// directory takes no new files, the rename is refused), the target is
// written in place instead, with its final size reserved first so that a
// full disk is found before a byte of it is overwritten.
//
// Temporary files are named ".tovra-HOST-PID-COUNT.tmp", of fixed length
// whatever the target's name; a save removes those of this machine whose
// process no longer exists (a save that was killed).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "datafile/platform.h"

namespace tovra {

namespace {

unsigned long gTempCounter = 0;

std::string DirectoryOf(const std::string &path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The machine, for temporary files in a directory that several machines
// share: only this machine's processes can be checked for being alive.
std::uint32_t HostHash() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    std::uint32_t h = 2166136261u;
    for (const char *p = name; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return h;
}

std::string TemporaryName(std::uint32_t host, long pid, unsigned long counter) {
    char name[64];
    std::snprintf(name, sizeof name, ".tovra-%08x-%010ld-%08lx.tmp", static_cast<unsigned>(host), pid,
                  counter & 0xFFFFFFFFul);
    return name;
}

// The host and process of a temporary file's name; false for other names.
bool ParseTemporaryName(const char *name, std::uint32_t *host, long *pid) {
    unsigned h = 0;
    long p = 0;
    unsigned long c = 0;
    int end = 0;
    if (std::strlen(name) != 39 || std::strncmp(name, ".tovra-", 7) != 0) return false;
    if (std::sscanf(name, ".tovra-%8x-%10ld-%8lx.tmp%n", &h, &p, &c, &end) != 3 || end != 39) return false;
    *host = h;
    *pid = p;
    return true;
}

// Removes temporary files that a save on this machine left when its
// process was killed.
void RemoveStaleTemporaries(const std::string &dir, std::uint32_t host) {
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    const long self = static_cast<long>(::getpid());
    while (dirent *e = ::readdir(d)) {
        std::uint32_t h;
        long pid;
        if (!ParseTemporaryName(e->d_name, &h, &pid) || h != host || pid == self || pid <= 0) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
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

// Writes all bytes; false on an error, with the count written before it in
// `*written`.
bool WriteAll(int fd, const char *data, std::size_t size, std::size_t *written = nullptr) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (written) *written = done;
    return done == size;
}

bool CloseChecked(int fd) {
    // After close fails with EINTR the descriptor is gone on Linux; the
    // data may not be, so it counts as an error.
    return ::close(fd) == 0;
}

void SyncDirectory(const std::string &dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The rename has happened; a file system that cannot flush a directory
    // (EINVAL) does not make the save fail.
    (void)::fsync(fd);
    ::close(fd);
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

// A temporary file that is closed and removed unless it was handed on,
// on every way out (an exception included).
struct Temporary {
    int fd = -1;
    std::string path;
    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() { Discard(); }
    void Discard() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
        fd = -1;
        path.clear();
    }
};

// Writes `path` in place: without cutting it first, the final size
// reserved before the first byte is written, then cut to that size and
// flushed.
SaveResult SaveInPlace(const std::string &path, const char *data, std::size_t size) {
    // Read and write where allowed: where the file system cannot reserve
    // space itself, posix_fallocate reads the blocks it touches.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return SaveResult::CannotOpen;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISREG(st.st_mode)) {
        // Only what the file grows by needs reserving.
        const off_t grow = static_cast<off_t>(size) - st.st_size;
        int reserved = grow > 0 ? ::posix_fallocate(fd, st.st_size, grow) : 0;
        // Where no reservation can be made (no support, a descriptor it
        // cannot read through) the write goes ahead as a plain one would.
        if (reserved != 0 && reserved != EINVAL && reserved != EOPNOTSUPP && reserved != EBADF &&
            reserved != ENODEV && reserved != ESPIPE) {
            // A full disk (or quota): nothing of the old file was touched.
            struct stat now;
            if (::fstat(fd, &now) == 0 && now.st_size != st.st_size) (void)::ftruncate(fd, st.st_size);
            ::close(fd);
            return SaveResult::Failed;
        }
        std::size_t written = 0;
        ok = WriteAll(fd, data, size, &written);
        // A write that failed before its first byte leaves the old file as
        // it was; one that failed later leaves the part of the new file.
        if (!ok) (void)::ftruncate(fd, written == 0 ? st.st_size : static_cast<off_t>(written));
        ok = ok && ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fsync(fd) == 0;
    } else {
        // A device or pipe takes its bytes with the write.
        ok = ok && WriteAll(fd, data, size);
    }
    ok = CloseChecked(fd) && ok;
    return ok ? SaveResult::Done : SaveResult::Failed;
}

SaveResult Save(const char *path, const char *data, std::size_t size) {
    std::string target = path;
    struct stat st;
    bool exists = false;
    if (::lstat(path, &st) != 0) {
        // Another error than "no such file" (a directory on the way that
        // may not be searched, say): the open tells what can be done.
        if (errno != ENOENT) return SaveInPlace(target, data, size);
    } else {
        if (S_ISLNK(st.st_mode)) {
            if (!MayFollow(target, st)) return SaveResult::CannotOpen;
            char *real = ::realpath(path, nullptr);
            // A dangling link: opening it creates the file it names.
            if (real == nullptr) return SaveInPlace(target, data, size);
            target = real;
            std::free(real);
            if (::stat(target.c_str(), &st) != 0) return SaveInPlace(target, data, size);
        }
        if (!S_ISREG(st.st_mode)) return SaveInPlace(target, data, size);
        exists = true;
        // A target that may not be written stays as it is, as it would
        // with an ordinary open for writing.
        int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) return SaveResult::CannotOpen;
        ::close(probe);
        // A new file would break the other links.
        if (st.st_nlink > 1) return SaveInPlace(target, data, size);
    }

    const std::string dir = DirectoryOf(target);
    const std::uint32_t host = HostHash();
    Temporary temp;
    for (int attempt = 0; attempt < 100 && temp.fd < 0; ++attempt) {
        std::string name = dir + "/" + TemporaryName(host, static_cast<long>(::getpid()), ++gTempCounter);
        temp.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (temp.fd >= 0) temp.path = name;
        if (temp.fd < 0 && errno != EEXIST) break;
    }
    if (temp.fd < 0) {
        switch (errno) {
            case EACCES:
            case EPERM:
            case EROFS: return SaveInPlace(target, data, size);  // the directory takes no new files
            case ENOENT:
            case ENOTDIR:
            case ELOOP:
            case ENAMETOOLONG: return SaveResult::CannotOpen;  // no such directory
            default: return SaveResult::Failed;  // no space, no inodes, no descriptors: keep the old file
        }
    }
    RemoveStaleTemporaries(dir, host);

    const int fd = temp.fd;
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (exists) {
        // Owner and group as the target's. The new file may have got
        // another group (a setgid directory); where the saver cannot give
        // them (an owner only a privileged saver can give, a group the
        // saver is not in), the target is written in place and keeps both.
        struct stat made;
        bool kept = ::fstat(fd, &made) == 0;
        if (kept && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)) {
            uid_t owner = made.st_uid != st.st_uid ? st.st_uid : static_cast<uid_t>(-1);
            kept = ::fchown(fd, owner, st.st_gid) == 0;
        }
        if (!kept || !CopyAttributes(target, fd)) {
            temp.Discard();
            return SaveInPlace(target, data, size);
        }
    }
    if (!WriteAll(fd, data, size) || ::fsync(fd) != 0 || ::fchmod(fd, mode) != 0) return SaveResult::Failed;
    temp.fd = -1;
    if (!CloseChecked(fd)) return SaveResult::Failed;
    if (::rename(temp.path.c_str(), target.c_str()) != 0) {
        // Refused (a mount point, say): the target is untouched.
        temp.Discard();
        return SaveInPlace(exists ? target : std::string(path), data, size);
    }
    temp.path.clear();  // it is the target now
    SyncDirectory(dir);
    return SaveResult::Done;
}

}  // namespace

SaveResult SaveBytes(const char *path, const char *data, std::size_t size) {
    try {
        return Save(path, data, size);
    } catch (const std::bad_alloc &) {
        return SaveResult::Failed;
    }
}

}  // namespace tovra
