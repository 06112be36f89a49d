// A kill switch for crash tests, loaded with LD_PRELOAD into a child process.
// Once the child calls zentrio_kill_arm(), every call that can change a file
// (open, write, rename, link, unlink, sync, mkdir, rmdir) is counted, and at
// the call numbered ZENTRIO_KILL_AT the process kills itself with SIGKILL
// before the call happens: the state on disk is what the calls before it
// left. Only calls on regular files and on paths under ZENTRIO_KILL_ROOT are
// counted (sockets, pipes and the terminal are not the data), so the count
// does not depend on how chatty the process is elsewhere.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Zero until arming; the wrappers count nothing before then, so the program's start-up is not in
// the count.
static atomic_int armed;
static atomic_long calls;
// 0 or unset means count only and never kill; atol of a non-number also gives 0.
static long killAt;
// At most 4095 bytes are copied into a zeroed static array, so the string stays terminated; an
// unset root leaves rootLength at 0.
static char root[4096];
static size_t rootLength;

__attribute__((visibility("default"))) void zentrio_kill_arm(void)
{
    // The variables are read when the child arms, not when the library loads.
    const char *at = getenv("ZENTRIO_KILL_AT");
    killAt = at ? atol(at) : 0;
    const char *r = getenv("ZENTRIO_KILL_ROOT");
    if (r) {
        strncpy(root, r, sizeof root - 1);
        rootLength = strlen(root);
    }
    // The count restarts at each arming, so the kill number counts from this call on.
    atomic_store(&calls, 0);
    atomic_store(&armed, 1);
}

__attribute__((visibility("default"))) long zentrio_kill_count(void)
{
    return atomic_load(&calls);
}

// Absolute paths given with AT_FDCWD are matched against root by prefix, and any path passes when
// root is empty. Relative paths count as if under root, and a null path never counts.
static int underRoot(int dirfd, const char *path)
{
    if (!path)
        return 0;
    if (path[0] != '/' || dirfd != AT_FDCWD)
        return 1; // relative: cannot tell cheaply, count it
    return rootLength == 0 || strncmp(path, root, rootLength) == 0;
}

static int regularFile(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static void count(int relevant)
{
    if (!relevant || !atomic_load(&armed))
        return;
    // n is 1-based: with a kill number of 3, the third counted call raises SIGKILL, and its
    // wrapper never reaches the real call. SIGKILL cannot be caught, so no cleanup runs.
    const long n = atomic_fetch_add(&calls, 1) + 1;
    if (killAt > 0 && n == killAt)
        raise(SIGKILL);
}

// Each wrapper keeps its own static pointer to the next definition of the same symbol, looked up
// on its first call.
#define NEXT(name) static __typeof__(name) *next_##name; if (!next_##name) next_##name = (__typeof__(name) *)dlsym(RTLD_NEXT, #name)

static mode_t modeArgument(int flags, va_list ap)
{
    // open's third argument exists only with O_CREAT or O_TMPFILE. O_TMPFILE is tested by all of
    // its bits because it includes O_DIRECTORY, which alone is not a temporary file.
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

static int writesFile(int flags)
{
    // Read-only opens change no file and are not counted.
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 || (flags & __O_TMPFILE) == __O_TMPFILE;
}

int open(const char *path, int flags, ...)
{
    va_list ap; va_start(ap, flags); const mode_t mode = modeArgument(flags, ap); va_end(ap);
    NEXT(open);
    count(writesFile(flags) && underRoot(AT_FDCWD, path));
    // The real open always gets a mode, which is 0 when none was passed.
    return next_open(path, flags, mode);
}
int open64(const char *path, int flags, ...)
{
    va_list ap; va_start(ap, flags); const mode_t mode = modeArgument(flags, ap); va_end(ap);
    NEXT(open64);
    count(writesFile(flags) && underRoot(AT_FDCWD, path));
    return next_open64(path, flags, mode);
}
int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap; va_start(ap, flags); const mode_t mode = modeArgument(flags, ap); va_end(ap);
    NEXT(openat);
    count(writesFile(flags) && underRoot(dirfd, path));
    return next_openat(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list ap; va_start(ap, flags); const mode_t mode = modeArgument(flags, ap); va_end(ap);
    NEXT(openat64);
    count(writesFile(flags) && underRoot(dirfd, path));
    return next_openat64(dirfd, path, flags, mode);
}
ssize_t write(int fd, const void *buffer, size_t n)
{
    NEXT(write);
    // armed is tested first, so the fstat in regularFile is skipped before arming; writes to
    // sockets, pipes and terminals are not counted.
    count(atomic_load(&armed) && regularFile(fd));
    return next_write(fd, buffer, n);
}
ssize_t pwrite(int fd, const void *buffer, size_t n, off_t offset)
{
    NEXT(pwrite);
    count(atomic_load(&armed) && regularFile(fd));
    return next_pwrite(fd, buffer, n, offset);
}
ssize_t pwrite64(int fd, const void *buffer, size_t n, off64_t offset)
{
    NEXT(pwrite64);
    count(atomic_load(&armed) && regularFile(fd));
    return next_pwrite64(fd, buffer, n, offset);
}
int fsync(int fd)
{
    NEXT(fsync);
    // Every sync counts, whatever its descriptor.
    count(1);
    return next_fsync(fd);
}
int fdatasync(int fd)
{
    NEXT(fdatasync);
    count(1);
    return next_fdatasync(fd);
}
int rename(const char *from, const char *to)
{
    NEXT(rename);
    // A rename counts when either end is under root, so moves into root and out of it both count.
    count(underRoot(AT_FDCWD, from) || underRoot(AT_FDCWD, to));
    return next_rename(from, to);
}
int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    NEXT(renameat);
    count(underRoot(fromDir, from) || underRoot(toDir, to));
    return next_renameat(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    NEXT(renameat2);
    count(underRoot(fromDir, from) || underRoot(toDir, to));
    return next_renameat2(fromDir, from, toDir, to, flags);
}
int link(const char *from, const char *to)
{
    NEXT(link);
    // Only the new name is checked, since a link leaves the old one unchanged.
    count(underRoot(AT_FDCWD, to));
    return next_link(from, to);
}
int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    NEXT(linkat);
    count(underRoot(toDir, to));
    return next_linkat(fromDir, from, toDir, to, flags);
}
int unlink(const char *path)
{
    NEXT(unlink);
    count(underRoot(AT_FDCWD, path));
    return next_unlink(path);
}
int unlinkat(int dirfd, const char *path, int flags)
{
    NEXT(unlinkat);
    count(underRoot(dirfd, path));
    return next_unlinkat(dirfd, path, flags);
}
int mkdir(const char *path, mode_t mode)
{
    NEXT(mkdir);
    count(underRoot(AT_FDCWD, path));
    return next_mkdir(path, mode);
}
int mkdirat(int dirfd, const char *path, mode_t mode)
{
    NEXT(mkdirat);
    count(underRoot(dirfd, path));
    return next_mkdirat(dirfd, path, mode);
}
int rmdir(const char *path)
{
    NEXT(rmdir);
    count(underRoot(AT_FDCWD, path));
    return next_rmdir(path);
}
