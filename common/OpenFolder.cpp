/*
 * Implements OpenFolder in one of two ways chosen at build time. Outside Windows, the object holds
 * a directory descriptor, and every operation passes it with an entry name to the *at system
 * calls. Errors go through fail into a FileError carrying pathOf(name) and the system's text.
 * Descriptor and writeAll give the file operations scoped closing and complete writes. On Windows
 * only the path is kept, and each call builds pathOf(name) and hands it to Qt or FileOps. In both
 * builds, a name that is already taken yields false rather than an exception.
 */
#include "common/OpenFolder.h"

#include "common/FileOps.h"

#include <QRandomGenerator>

#include <cerrno>
#include <utility>

#if defined(Q_OS_WIN)
#  include "common/TextFile.h"
#  include <QDir>
#  include <QFile>
#  include <QFileInfo>
#else
#  include <QFile>
#  include <dirent.h>
#  include <fcntl.h>
#  include <stdio.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

// Appends six characters drawn from the 62 letters and digits; sizeof letters counts the
// terminating NUL, so subtracting one keeps it out of reach. With prefix "x" a result looks like
// "xA3b9Qz".
QString randomName(const QString &prefix)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = prefix;
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return name;
}

// Number of random names makeHiddenFolder tries before giving up with EEXIST.
constexpr int NameAttempts = 100;

#if !defined(Q_OS_WIN)
// Converts to the local file name encoding the system calls expect; callers keep the returned
// array in a local so the constData() pointer stays valid through the call.
QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// Closes a descriptor on every way out of a scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so that one descriptor is never closed twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    // Closes now and returns the system's error, or 0: some file systems
    // report a failed write only here.
    int close()
    {
        const int result = ::close(m_fd);
        // The descriptor is marked closed even when close failed, so the destructor never closes
        // it a second time.
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Writes every byte or returns the system's error (a full disk is an error,
// never a short file).
int writeAll(int fd, const char *data, qsizetype size)
{
    // Loops because write may store fewer bytes than asked; EINTR retries the same remaining
    // chunk.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A zero return with bytes still left would loop forever, so it is reported as a full
        // disk.
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= n;
    }
    return 0;
}

#endif

} // namespace

#if !defined(Q_OS_WIN)

OpenFolder::OpenFolder(const QString &path)
    : m_path(path)
{
    // O_DIRECTORY makes a plain file fail with ENOTDIR instead of opening; O_CLOEXEC keeps the
    // descriptor out of child processes.
    m_fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        throw FileError(path, FileOps::systemText(errno));
}

OpenFolder::~OpenFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OpenFolder::OpenFolder(OpenFolder &&other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)), m_listed(other.m_listed)
{
}

OpenFolder &OpenFolder::operator=(OpenFolder &&other) noexcept
{
    // Without the self check, the descriptor would be closed and then kept as if still open.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_listed = other.m_listed;
    }
    return *this;
}

bool OpenFolder::isOpen() const
{
    return m_fd >= 0;
}

void OpenFolder::fail(const QString &name, int error) const
{
    throw FileError(pathOf(name), FileOps::systemText(error));
}

OpenFolder OpenFolder::openSubfolder(const QString &name, Kind *kind) const
{
    OpenFolder sub;
    sub.m_path = pathOf(name);
    const QByteArray n = encoded(name);
    *kind = Kind::Folder;
    // O_NOFOLLOW makes a symbolic link fail (the code accepts ELOOP or ENOTDIR), so a real folder
    // is recognised on the first try; kind is already Folder if this or a later step throws.
    sub.m_fd = ::openat(m_fd, n.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (sub.m_fd >= 0)
        return sub;
    if (errno == ENOENT) {
        *kind = Kind::None;
        return sub;
    }
    // ENOTDIR and ELOOP mean the entry exists but is not itself a folder; any other error throws.
    if (errno != ENOTDIR && errno != ELOOP)
        fail(name, errno);
    // Not a folder itself; perhaps a link to one.
    sub.m_fd = ::openat(m_fd, n.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sub.m_fd >= 0) {
        *kind = Kind::Link;
        return sub;
    }
    // Here ENOTDIR or ELOOP means a plain file, a link to something other than a folder, or a link
    // loop; all of them yield None with an unopened result.
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
        fail(name, errno);
    *kind = Kind::None;
    return sub;
}

QStringList OpenFolder::plainFiles(bool *nothingElse) const
{
    *nothingElse = true;
    QStringList files;
    auto take = [&](const char *name, unsigned char type) {
        // The entries "." and ".." are skipped silently; any other name starting with a dot is not
        // listed and marks the folder as holding something else.
        if (name[0] == '.') {
            if (!(name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                *nothingElse = false;
            return;
        }
        bool plain = type == DT_REG;
        // Some file systems leave the type unknown, so fstatat decides without following links; a
        // failing fstatat counts as not plain.
        if (type == DT_UNKNOWN) {
            struct stat status;
            plain = ::fstatat(m_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
        }
        if (plain)
            files.append(QFile::decodeName(name));
        else
            *nothingElse = false;
    };
#if defined(Q_OS_LINUX)
    // Straight from the folder's own descriptor: a directory stream would
    // look at the descriptor three more times for every message directory.
    if (m_listed && ::lseek(m_fd, 0, SEEK_SET) != 0)
        throw FileError(m_path, FileOps::systemText(errno));
    // Set before reading, so a later call rewinds even if this one throws partway through.
    m_listed = true;
    // getdents64 fills the buffer with whole records of varying size; the inner loop walks them by
    // d_reclen, and the alignment makes the cast to dirent64 valid.
    alignas(dirent64) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError(m_path, FileOps::systemText(errno));
        if (n == 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            take(entry->d_name, entry->d_type);
            at += entry->d_reclen;
        }
    }
#else
    // The stream owns the descriptor it reads, so it gets one of its own.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only a successful fdopendir takes over fd, so on failure it is closed here, with errno saved
    // first.
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw FileError(m_path, FileOps::systemText(error));
    }
    // readdir returns null both at the end and on an error; only a changed errno tells the two
    // apart.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        take(entry->d_name, entry->d_type);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw FileError(m_path, FileOps::systemText(error));
#endif
    // Sorted so the result does not depend on the order the directory returns entries in.
    files.sort();
    return files;
}

QByteArray OpenFolder::readFile(const QString &name) const
{
    Descriptor file(::openat(m_fd, encoded(name).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        fail(name, errno);
    // The buffer starts at 16 KiB and doubles whenever it is full. A 40 KiB file grows the buffer
    // to 32 KiB, then to 64 KiB, and is then truncated to 40 KiB.
    QByteArray bytes(16 * 1024, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        if (size == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(file.get(), bytes.data() + size, size_t(bytes.size() - size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(name, errno);
        }
        if (n == 0)
            break;
        size += n;
    }
    bytes.truncate(size);
    return bytes;
}

QString OpenFolder::makeHiddenFolder(const QString &prefix) const
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QString name = randomName(prefix);
        // Mode 0700, further limited by the umask, keeps the folder owner-only.
        if (::mkdirat(m_fd, encoded(name).constData(), 0700) == 0)
            return name;
        // EEXIST is a name collision and leads to another name; any other error throws.
        if (errno != EEXIST)
            fail(name, errno);
    }
    // fail never returns, so after the last attempt the function ends by throwing EEXIST under the
    // prefix's path.
    fail(prefix, EEXIST);
}

bool OpenFolder::createFile(const QString &name, const QByteArray &bytes) const
{
    const QByteArray n = encoded(name);
    // O_EXCL fails on any existing entry, a link included, so nothing is ever replaced.
    Descriptor file(::openat(m_fd, n.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        if (errno == EEXIST)
            return false;
        fail(name, errno);
    }
    // The creation honoured the umask, which may have taken the owner's own
    // rights; what the file holds is the user's mail.
    int error = ::fchmod(file.get(), 0600) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(file.get(), bytes.constData(), bytes.size());
    // The steps are chained so only the first failure is reported: the write runs only if fchmod
    // worked, close always runs, and close's error counts only when nothing failed before it.
    if (const int closed = file.close(); error == 0)
        error = closed;
    if (error != 0) {
        ::unlinkat(m_fd, n.constData(), 0);
        fail(name, error);
    }
    return true;
}

bool OpenFolder::linkOrCopy(const QString &name, const OpenFolder &to, const QString &toName, bool *linked) const
{
    *linked = false;
    const QByteArray source = encoded(name);
    const QByteArray target = encoded(toName);
    // With flags 0, linkat does not follow a symbolic link at the source.
    if (::linkat(m_fd, source.constData(), to.m_fd, target.constData(), 0) == 0) {
        *linked = true;
        return true;
    }
    // EEXIST from the link means the target name is taken; every other link failure falls through
    // to copying.
    if (errno == EEXIST)
        return false;
    // Another file system, or one without links: copy, which reports any
    // failure that is not the link's own.
    Descriptor in(::openat(m_fd, source.constData(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    // errno comes from whichever of openat and fstat failed.
    if (in.get() < 0 || ::fstat(in.get(), &status) != 0)
        fail(name, errno);
    Descriptor out(::openat(to.m_fd, target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        if (errno == EEXIST)
            return false;
        to.fail(toName, errno);
    }
    int error = 0;
    // Decides whose path a copy error is thrown under: the source for a read failure, the target
    // for a write or close failure.
    bool readFailed = false;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    while (error == 0) {
        const ssize_t n = ::read(in.get(), buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            readFailed = true;
        } else if (n == 0) {
            break;
        } else {
            error = writeAll(out.get(), buffer.constData(), n);
        }
    }
    if (error == 0) {
        // Kept where the file system can keep them; a copy without them is
        // still whole. Never the group's or others' rights.
        ::fchmod(out.get(), status.st_mode & 0700);
        // The access time is left as created, and the modification time is taken from the source.
        const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        ::futimens(out.get(), times);
        error = out.close();
    }
    if (error != 0) {
        ::unlinkat(to.m_fd, target.constData(), 0);
        if (readFailed)
            fail(name, error);
        to.fail(toName, error);
    }
    return true;
}

bool OpenFolder::renameNoReplace(const QString &name, const OpenFolder &to, const QString &toName) const
{
    const QByteArray source = encoded(name);
    const QByteArray target = encoded(toName);
    // RENAME_NOREPLACE makes the system refuse an existing target in the same step as the rename.
    if (::renameat2(m_fd, source.constData(), to.m_fd, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    const int error = errno;
    // ENOTEMPTY is also treated as a taken name.
    if (error == EEXIST || error == ENOTEMPTY)
        return false;
    struct stat status;
    // Checks whether the source exists and whether it is a folder; if it is missing, the rename's
    // original error is thrown under the source's path.
    if (::fstatat(m_fd, source.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        fail(name, error); // the entry to rename is missing
    // Only errors that FileOps::refusedByFileSystem accepts lead to the fallback; any other error
    // throws under the target's path.
    if (!FileOps::refusedByFileSystem(error))
        to.fail(toName, error);
    if (S_ISDIR(status.st_mode)) {
        // A folder cannot be linked: it claims the name as an empty folder,
        // which only one writer can create, and is then renamed over its
        // own claim.
        if (::mkdirat(to.m_fd, target.constData(), 0700) != 0) {
            if (errno == EEXIST)
                return false;
            to.fail(toName, errno);
        }
        if (::renameat(m_fd, source.constData(), to.m_fd, target.constData()) != 0) {
            const int renameError = errno;
            ::unlinkat(to.m_fd, target.constData(), AT_REMOVEDIR);
            to.fail(toName, renameError);
        }
        return true;
    }
    // A file gets its new name as a hard link, which never replaces, and then
    // loses its old one.
    if (::linkat(m_fd, source.constData(), to.m_fd, target.constData(), 0) != 0) {
        if (errno == EEXIST)
            return false;
        to.fail(toName, errno);
    }
    // If the old name cannot be dropped, the new link is removed so the file keeps only its old
    // name.
    if (::unlinkat(m_fd, source.constData(), 0) != 0) {
        const int unlinkError = errno;
        ::unlinkat(to.m_fd, target.constData(), 0);
        fail(name, unlinkError);
    }
    return true;
}

void OpenFolder::removeFile(const QString &name) const
{
    if (::unlinkat(m_fd, encoded(name).constData(), 0) != 0)
        fail(name, errno);
}

bool OpenFolder::tryRemoveFile(const QString &name) const
{
    // Every failure, a missing file included, gives false and no error text.
    return ::unlinkat(m_fd, encoded(name).constData(), 0) == 0;
}

#else // Q_OS_WIN: the same operations by path.

OpenFolder::OpenFolder(const QString &path)
    : m_path(path)
{
    // Only checks that a folder exists; nothing is held, so a later rename above it changes where
    // the calls go.
    if (!QFileInfo(path).isDir())
        throw FileError(path, QStringLiteral("The folder cannot be opened"));
}

OpenFolder::~OpenFolder() = default;
OpenFolder::OpenFolder(OpenFolder &&other) noexcept = default;
OpenFolder &OpenFolder::operator=(OpenFolder &&other) noexcept = default;

bool OpenFolder::isOpen() const
{
    // A default-constructed result from openSubfolder has an empty path, which marks it as not
    // open.
    return !m_path.isEmpty();
}

void OpenFolder::fail(const QString &name, int error) const
{
    throw FileError(pathOf(name), FileOps::systemText(error));
}

OpenFolder OpenFolder::openSubfolder(const QString &name, Kind *kind) const
{
    OpenFolder sub;
    const QFileInfo info(pathOf(name));
    *kind = !info.isDir() ? Kind::None : info.isSymLink() ? Kind::Link : Kind::Folder;
    if (*kind != Kind::None)
        sub.m_path = pathOf(name);
    return sub;
}

QStringList OpenFolder::plainFiles(bool *nothingElse) const
{
    QStringList files;
    *nothingElse = true;
    const QFileInfoList entries =
        QDir(m_path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().startsWith(u'.') && entry.isFile() && !entry.isSymLink())
            files.append(entry.fileName());
        else
            *nothingElse = false;
    }
    return files;
}

QByteArray OpenFolder::readFile(const QString &name) const
{
    return TextFile::readBytes(pathOf(name));
}

QString OpenFolder::makeHiddenFolder(const QString &prefix) const
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QString name = randomName(prefix);
        if (QDir(m_path).mkdir(name))
            return name;
        // A failed mkdir with the name still free is not a collision, so it throws instead of
        // retrying.
        if (!QFileInfo::exists(pathOf(name)))
            throw FileError(pathOf(name), QStringLiteral("The folder cannot be created"));
    }
    fail(prefix, EEXIST);
}

bool OpenFolder::createFile(const QString &name, const QByteArray &bytes) const
{
    return FileOps::createNew(pathOf(name), bytes, FileOps::Sync::None);
}

bool OpenFolder::linkOrCopy(const QString &name, const OpenFolder &to, const QString &toName, bool *linked) const
{
    return FileOps::copyNew(pathOf(name), to.pathOf(toName), FileOps::Sync::None,
                            FileOps::Copying::LinkWhenPossible, linked);
}

bool OpenFolder::renameNoReplace(const QString &name, const OpenFolder &to, const QString &toName) const
{
    return FileOps::renameNoReplace(pathOf(name), to.pathOf(toName));
}

void OpenFolder::removeFile(const QString &name) const
{
    QFile file(pathOf(name));
    if (!file.remove())
        throw FileError(pathOf(name), file.errorString());
}

bool OpenFolder::tryRemoveFile(const QString &name) const
{
    return QFile::remove(pathOf(name));
}

#endif
