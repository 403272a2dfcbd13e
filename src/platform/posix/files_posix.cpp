// The file primitives of the core on POSIX systems: opening and reading,
// a file's identity, one-byte locks (fcntl), paths and time. Nothing here allocates memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/platform.h"

namespace tovra {

int LastSystemError() { return errno; }

namespace {
// One hook for each thread, consulted only after a call fails with EINTR. Null means every
// interrupted call is simply retried.
thread_local InterruptCheck gInterruptCheck = nullptr;

// After EINTR: whether to try again. errno stays EINTR.
bool Retry() {
    if (gInterruptCheck == nullptr) return true;
    // A check that returns true means give up. errno is set back to EINTR afterwards, since the
    // check may have changed it and callers report the interrupted call.
    bool giveUp = gInterruptCheck();
    errno = EINTR;
    return !giveUp;
}
// Identity, size and whether it is a directory, of the open file `fd`:
// statx where the system has it (it gives the birth time), else fstat.
bool Describe(int fd, FileIdentity *identity, std::uint64_t *size, bool *directory) {
#ifdef STATX_BTIME
    struct statx sx;
    // With an empty path and AT_EMPTY_PATH, statx describes the open descriptor itself, like
    // fstat.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME, &sx) == 0) {
        // statx gives the device as major and minor numbers; makedev joins them into the same form
        // fstat's st_dev has.
        identity->volume = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        identity->index = sx.stx_ino;
        // Birth time in nanoseconds, e.g. 2 s and 5 ns give 2000000005. It is 0 where the file
        // system does not report it (the mask lacks STATX_BTIME).
        identity->birth = (sx.stx_mask & STATX_BTIME)
                              ? static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec
                              : 0;
        identity->regular = S_ISREG(sx.stx_mode);
        *size = sx.stx_size;
        *directory = S_ISDIR(sx.stx_mode);
        return true;
    }
#endif
    // Reached when statx is absent or fails. fstat has no birth time, so birth is 0.
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    identity->volume = static_cast<std::uint64_t>(st.st_dev);
    identity->index = static_cast<std::uint64_t>(st.st_ino);
    identity->birth = 0;
    identity->regular = S_ISREG(st.st_mode);
    *size = static_cast<std::uint64_t>(st.st_size);
    *directory = S_ISDIR(st.st_mode);
    return true;
}

}  // namespace

InterruptCheck SetInterruptCheck(InterruptCheck check) {
    // The previous check is returned so a caller can put it back; only the calling thread's hook
    // changes.
    InterruptCheck before = gInterruptCheck;
    gInterruptCheck = check;
    return before;
}

bool OpenToRead(const char *path, NativeFile *file, OpenedFacts *facts) {
    // The last component is not followed at first: where it is no link,
    // the folder in `path` is the file's, with no lstat to learn it.
    int fd;
    // Reset first, so it stays false unless the second, link-following open is made.
    facts->throughLink = false;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR && Retry());
    // A final component that is a link fails O_NOFOLLOW with ELOOP; some systems report EMLINK
    // instead.
    if (fd < 0 && (errno == ELOOP || errno == EMLINK)) {
        facts->throughLink = true;
        do {
            fd = ::open(path, O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR && Retry());
    }
    if (fd < 0) return false;
    // A file whose identity cannot be had is read as a stream: without
    // locks or journal.
    bool directory = false;
    // On failure the identity is zeroed and `directory` stays false, so the file is still
    // accepted.
    if (!Describe(fd, &facts->identity, &facts->size, &directory)) {
        facts->identity = FileIdentity();
        facts->size = 0;
    }
    if (directory) {
        // A directory opens, but holds no data file: refused as on Windows.
        ::close(fd);
        // Set after close, so the caller sees EISDIR and not what close left.
        errno = EISDIR;
        return false;
    }
    *file = fd;
    return true;
}

long ReadBytes(NativeFile file, unsigned char *buffer, std::size_t size) {
    // Returns the byte count, 0 at end of file, or -1 with errno. An interrupted read is retried
    // until the thread's interrupt check gives up.
    for (;;) {
        ssize_t n = ::read(static_cast<int>(file), buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR || !Retry()) return -1;
    }
}

bool SeekTo(NativeFile file, std::uint64_t offset) {
    // Succeeds only when the resulting offset is exactly the one asked for.
    return ::lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

void CloseFile(NativeFile file) {
    // errno is kept across close so an error the caller is about to report survives.
    int error = errno;
    ::close(static_cast<int>(file));
    errno = error;
}

bool IdentifyFile(NativeFile file, FileIdentity *identity) {
    std::uint64_t size = 0;
    bool directory = false;
    // Size and directory are discarded; only the identity is wanted.
    return Describe(static_cast<int>(file), identity, &size, &directory);
}

// --- Locks ---------------------------------------------------------------

const LockTraits kLockTraits = {true, true};

ByteLock TryLockByte(NativeFile file, std::uint64_t offset, bool exclusive) {
    return TryLockBytes(file, offset, 1, exclusive);
}

ByteLock TryLockBytes(NativeFile file, std::uint64_t offset, std::uint64_t count, bool exclusive) {
    struct flock lock;
    // Zeroing also leaves l_pid 0, which open-file-description locks require.
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    // The count is taken as given; per POSIX a length of 0 would lock to the end of the file and
    // beyond.
    lock.l_len = static_cast<off_t>(count);
    for (;;) {
#ifdef F_OFD_SETLK
        // Locks of the open file, not of the process: another open of the
        // same file in this process (a thread, the library's host) neither
        // shares nor drops them.
        int r = ::fcntl(static_cast<int>(file), F_OFD_SETLK, &lock);
#else
        int r = ::fcntl(static_cast<int>(file), F_SETLK, &lock);
#endif
        if (r == 0) return ByteLock::Taken;
        if (errno == EINTR) continue;
        // POSIX lets a lock held by someone else fail with either EAGAIN or EACCES.
        if (errno == EAGAIN || errno == EACCES) return ByteLock::Busy;
        if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return ByteLock::NotSupported;
        return ByteLock::Failed;
    }
}

void UnlockByte(NativeFile file, std::uint64_t offset) {
    // Releases exactly one byte at `offset`; the result is ignored and errno is restored.
    int error = errno;
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
#ifdef F_OFD_SETLK
    ::fcntl(static_cast<int>(file), F_OFD_SETLK, &lock);
#else
    ::fcntl(static_cast<int>(file), F_SETLK, &lock);
#endif
    errno = error;
}

// --- Paths ---------------------------------------------------------------

namespace {

// The directory part of `path` ("." for a bare name, "/" for the root).
bool DirectoryPart(const char *path, char *dir, std::size_t capacity) {
    const char *slash = std::strrchr(path, '/');
    const char *from = slash == nullptr ? "." : path;
    // Examples: "/a/b" gives n=2, "/a"; "/x" gives "/"; "name" gives "."; "a/b/" gives "a/b".
    std::size_t n = slash == nullptr || slash == path ? 1 : static_cast<std::size_t>(slash - path);
    // Room is needed for the terminator as well.
    if (n + 1 > capacity) return false;
    std::memcpy(dir, from, n);
    dir[n] = '\0';
    return true;
}

}  // namespace

bool FinalDirectory(const char *path, char *dir, std::size_t capacity) {
    struct stat st;
    // Only a link named by `path` itself is resolved. When realpath fails (a dangling link, say),
    // the link's own directory is used.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (::realpath(path, real) != nullptr) return DirectoryPart(real, dir, capacity);
    }
    return DirectoryPart(path, dir, capacity);
}

bool DirectoryOfPath(const char *path, char *dir, std::size_t capacity) {
    return DirectoryPart(path, dir, capacity);
}

bool JoinPath(const char *dir, const char *name, char *out, std::size_t capacity) {
    std::size_t d = std::strlen(dir), n = std::strlen(name);
    bool slash = d > 0 && dir[d - 1] == '/';
    // The capacity counts the terminator. "/tmp" and "x" need 7 bytes; an empty `dir` gives "/x".
    if (d + (slash ? 0 : 1) + n + 1 > capacity) return false;
    std::memcpy(out, dir, d);
    if (!slash) out[d++] = '/';
    std::memcpy(out + d, name, n + 1);
    return true;
}

// On POSIX a backslash is an ordinary character in a name.
const bool kBackslashSeparates = false;

std::string JoinPath(const std::string &dir, const std::string &name) {
    // Same rule as the buffer form: "/" and "x" give "/x", an empty `dir` gives "/x".
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

namespace {

void FactsOf(const struct stat &st, FileFacts *facts) {
    facts->identity.volume = static_cast<std::uint64_t>(st.st_dev);
    facts->identity.index = static_cast<std::uint64_t>(st.st_ino);
    // stat has no birth time, so it is always 0 here.
    facts->identity.birth = 0;
    facts->identity.regular = S_ISREG(st.st_mode);
    facts->size = static_cast<std::uint64_t>(st.st_size);
    facts->links = static_cast<std::uint32_t>(st.st_nlink);
}

}  // namespace

Lookup LookAt(const char *path, FileFacts *facts) {
    struct stat st;
    // lstat describes a link itself, not its target. ENOENT and ENOTDIR both mean nothing is
    // there.
    if (::lstat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Lookup::Missing : Lookup::Failed;
    FactsOf(st, facts);
    return Lookup::Found;
}

bool DescribeFile(NativeFile file, FileFacts *facts) {
    struct stat st;
    if (::fstat(static_cast<int>(file), &st) != 0) return false;
    FactsOf(st, facts);
    return true;
}

OpenResult OpenNoFollow(const char *path, bool write, NativeFile *file) {
    int fd;
    do {
        // O_NONBLOCK keeps the open of a FIFO from waiting for its other end.
        fd = ::open(path, (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR: return OpenResult::Missing;
            case ELOOP:
            case ENXIO:
            case EISDIR:
            case EWOULDBLOCK: return OpenResult::NotAFile;  // a link, a FIFO or socket, a directory, a lease
            default: return OpenResult::Refused;
        }
    }
    struct stat st;
    // A FIFO or device that did open is refused here, as is anything not regular.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        CloseFile(fd);
        errno = EINVAL;
        return OpenResult::NotAFile;
    }
    *file = fd;
    return OpenResult::Opened;
}

// A file that is already gone counts as removed.
bool RemoveFile(const char *path) { return ::unlink(path) == 0 || errno == ENOENT; }

// Host paths are used as they are; the buffer is not needed.
const char *CorePath(const char *hostPath, char *, std::size_t) { return hostPath; }

bool StandardOutputPath(std::string *out) {
    struct stat st;
    // Only standard output that is a regular file has a name worth returning.
    if (::fstat(1, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char link[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/fd/1", link, sizeof link - 1);  // Linux; elsewhere: false
    // An empty link or one not starting with "/" (a pipe's or socket's description, say) names no
    // file.
    if (n <= 0 || link[0] != '/') return false;
    link[n] = '\0';
    struct stat named;
    // The name must still lead to the same file; a renamed or deleted file fails here.
    if (::stat(link, &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev) return false;
    out->assign(link);
    return true;
}

bool CanonicalPath(const char *path, std::string *out) {
    // With a null buffer realpath allocates the result, freed below.
    char *real = ::realpath(path, nullptr);
    if (real == nullptr) return false;
    out->assign(real);
    std::free(real);
    return true;
}

bool RenameOver(const char *from, const char *to) {
    if (::rename(from, to) != 0) return false;
    char dir[PATH_MAX + 1];
    // After the rename the directory is flushed so the new name lasts. Any failure there is
    // ignored; the result depends on the rename alone.
    if (DirectoryPart(to, dir, sizeof dir)) {
        int fd;
        do {
            fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            (void)::fsync(fd);  // a file system that cannot flush a directory is no error
            ::close(fd);
        }
    }
    return true;
}

// --- Time ----------------------------------------------------------------

std::uint64_t NowMilliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMicroseconds(unsigned us) {
    struct timespec pause;
    // E.g. 2500000 us gives 2 s and 500000000 ns.
    pause.tv_sec = us / 1000000;
    pause.tv_nsec = static_cast<long>(us % 1000000) * 1000L;
    // nanosleep writes what remains into `pause`, so an interrupted sleep resumes for the rest
    // only.
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace tovra
