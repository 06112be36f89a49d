#include "common/FileOps.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include <system_error>

#if defined(Q_OS_WIN)
#  include <qt_windows.h>
#else
#  include <cstdio>
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace FileOps {

namespace {

QString directoryOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

#if !defined(Q_OS_WIN)
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool isDirectory(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Where renameat2 is refused: a file gets its new name as a hard link, which
// never replaces, and then loses its old one.
bool linkThenUnlink(const QString &from, const QString &to)
{
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    if (::link(source.constData(), target.constData()) != 0) {
        if (errno == EEXIST)
            return false;
        throw FileError(to, systemText(errno));
    }
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        throw FileError(from, systemText(error));
    }
    return true;
}

// A directory cannot be linked: it claims the name as an empty directory, which
// only one writer can create, and is then renamed over its own claim.
bool claimThenRenameDirectory(const QString &from, const QString &to)
{
    const QByteArray target = encoded(to);
    if (::mkdir(target.constData(), 0700) != 0) {
        if (errno == EEXIST)
            return false;
        throw FileError(to, systemText(errno));
    }
    if (::rename(encoded(from).constData(), target.constData()) != 0) {
        const int error = errno;
        ::rmdir(target.constData());
        throw FileError(to, systemText(error));
    }
    return true;
}
#endif

} // namespace

#if !defined(Q_OS_WIN)
bool refusedByFileSystem(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP
        || error == EPERM;
}
#endif

QString systemText(int errorNumber)
{
    return QString::fromStdString(std::generic_category().message(errorNumber));
}

FileError nameTaken(const QString &path)
{
    return FileError(path, systemText(EEXIST));
}

StagedFile::StagedFile(const QString &directory, const QString &shownPath)
{
    constexpr int Attempts = 100;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        m_path = directory + QStringLiteral("/.zentrio-")
            + QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".part");
        m_file.setFileName(m_path);
        // Unbuffered: every write reaches the system at once, so a full disk
        // shows up at the write that hits it.
        m_shownPath = shownPath.isEmpty() ? m_path : shownPath;
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            // Before any byte is written: the open honoured the umask, which
            // may let the group or others read.
            if (!m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                const QString text = m_file.errorString();
                m_file.close();
                QFile::remove(m_path);
                fail(text);
            }
            return;
        }
        if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
            fail(m_file.errorString());
    }
    fail(m_file.errorString());
}

void StagedFile::fail(const QString &systemText) const
{
    throw FileError(m_shownPath, systemText);
}

StagedFile::~StagedFile()
{
    if (m_placed)
        return;
    m_file.close();
    QFile::remove(m_path);
}

void StagedFile::write(const QByteArray &bytes)
{
    constexpr qint64 Chunk = 64 * 1024;
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = m_file.write(bytes.constData() + done, qMin(Chunk, bytes.size() - done));
        if (written <= 0)
            fail(m_file.error() != QFileDevice::NoError ? m_file.errorString() : systemText(ENOSPC));
        done += written;
    }
}

void StagedFile::copyFrom(const QString &source)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw FileError(source, in.errorString());
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            throw FileError(source, in.errorString());
        if (n == 0)
            break;
        write(QByteArray::fromRawData(buffer.constData(), n));
    }
    // Kept where the file system can keep them; a copy without them is still whole.
    m_file.setPermissions(in.permissions()
                          & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    m_file.setFileTime(in.fileTime(QFileDevice::FileModificationTime),
                       QFileDevice::FileModificationTime);
}

void StagedFile::finish(Sync sync)
{
    m_sync = sync;
    if (!m_file.flush())
        fail(m_file.errorString());
#if !defined(Q_OS_WIN)
    // The content must reach the disk before the name does, or a power cut
    // could leave the name with an empty or cut file.
    if (sync != Sync::None && ::fdatasync(m_file.handle()) != 0)
        fail(systemText(errno));
#endif
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        fail(m_file.errorString());
}

bool StagedFile::placeNew(const QString &path)
{
    if (!renameNoReplace(m_path, path))
        return false;
    m_placed = true;
    if (m_sync == Sync::ContentAndName)
        syncDirectory(directoryOf(path));
    return true;
}

void StagedFile::placeOver(const QString &path)
{
#if defined(Q_OS_WIN)
    if (!MoveFileExW(reinterpret_cast<const wchar_t *>(m_path.utf16()),
                     reinterpret_cast<const wchar_t *>(path.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw FileError(path, QStringLiteral("Cannot move the file into place (system error %1)")
                                  .arg(GetLastError()));
#else
    if (::rename(encoded(m_path).constData(), encoded(path).constData()) != 0)
        throw FileError(path, systemText(errno));
#endif
    m_placed = true;
    if (m_sync == Sync::ContentAndName)
        syncDirectory(directoryOf(path));
}

bool createNew(const QString &path, const QByteArray &bytes, Sync sync)
{
    StagedFile staged(directoryOf(path), path);
    staged.write(bytes);
    staged.finish(sync);
    return staged.placeNew(path);
}

bool copyNew(const QString &from, const QString &to, Sync sync, Copying copying, bool *linked)
{
    if (linked)
        *linked = false;
#if !defined(Q_OS_WIN)
    if (copying == Copying::LinkWhenPossible) {
        const QByteArray source = encoded(from);
        const QByteArray target = encoded(to);
        if (::link(source.constData(), target.constData()) == 0) {
            if (linked)
                *linked = true;
            if (sync == Sync::ContentAndName)
                syncDirectory(directoryOf(to));
            return true;
        }
        if (errno == EEXIST)
            return false;
        // Another file system, or one without links: copy, which reports any
        // failure that is not the link's own.
    }
#else
    Q_UNUSED(copying);
#endif
    // Copying a large file only to find the name taken would be wasted; the
    // placing below decides all the same.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return false;
    StagedFile staged(directoryOf(to), to);
    staged.copyFrom(from);
    staged.finish(sync);
    return staged.placeNew(to);
}

bool renameNoReplace(const QString &from, const QString &to)
{
#if defined(Q_OS_WIN)
    // Without MOVEFILE_REPLACE_EXISTING the system never replaces.
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                    reinterpret_cast<const wchar_t *>(to.utf16()), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return false;
    throw FileError(to, QStringLiteral("Cannot rename %1 (system error %2)").arg(from).arg(code));
#else
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    const int error = errno;
    if (error == EEXIST || error == ENOTEMPTY)
        return false;
    if (!refusedByFileSystem(error))
        throw FileError(error == ENOENT && !QFileInfo::exists(from) ? from : to, systemText(error));
    return isDirectory(source) ? claimThenRenameDirectory(from, to) : linkThenUnlink(from, to);
#endif
}

void moveOver(const QString &from, const QString &to, Sync sync)
{
    if (sync != Sync::None)
        syncFile(from);
#if defined(Q_OS_WIN)
    const bool moved = MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                                   reinterpret_cast<const wchar_t *>(to.utf16()),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    const bool otherDevice = !moved && GetLastError() == ERROR_NOT_SAME_DEVICE;
    if (!moved && !otherDevice)
        throw FileError(to, QStringLiteral("Cannot move %1 here (system error %2)").arg(from).arg(GetLastError()));
#else
    const bool moved = ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
    const int error = errno;
    if (!moved && error != EXDEV)
        throw FileError(error == ENOENT && !QFileInfo::exists(from) ? from : to, systemText(error));
#endif
    if (moved) {
        if (sync == Sync::ContentAndName)
            syncDirectory(directoryOf(to));
        return;
    }
    StagedFile copy(directoryOf(to), to);
    copy.copyFrom(from);
    copy.finish(sync);
    copy.placeOver(to);
    QFile::remove(from);
}

void makePrivateFolder(const QString &path)
{
    constexpr QFileDevice::Permissions OwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString target = QFileInfo(path).absoluteFilePath();
    // The folders that are missing, outermost first; those above stay as
    // they are (the user's home is not ours to change).
    QStringList missing;
    for (QString at = target; !at.isEmpty() && !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : missing) {
#if defined(Q_OS_WIN)
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            throw FileError(folder, QStringLiteral("The folder cannot be created"));
#else
        if (::mkdir(encoded(folder).constData(), 0700) != 0 && errno != EEXIST)
            throw FileError(folder, systemText(errno));
#endif
        QFile::setPermissions(folder, OwnerOnly);
    }
    if (!QFileInfo(target).isDir())
        throw FileError(target, QStringLiteral("The folder cannot be created"));
    if (!QFile::setPermissions(target, OwnerOnly))
        throw FileError(target, QStringLiteral("The folder cannot be made private"));
}

void syncFile(const QString &path)
{
#if !defined(Q_OS_WIN)
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(path, systemText(errno));
    const int result = ::fdatasync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0)
        throw FileError(path, systemText(error));
#else
    Q_UNUSED(path);
#endif
}

void syncDirectory(const QString &path)
{
#if !defined(Q_OS_WIN)
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(path, systemText(errno));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; their names are as safe as
    // they get.
    if (result != 0 && error != EINVAL)
        throw FileError(path, systemText(error));
#else
    Q_UNUSED(path);
#endif
}

namespace {

// Runs work on every path, on a few threads at once. A sync or a removal that
// waits for the disk leaves the disk idle between requests when they come one
// after the other; issued together, the file system gathers the syncs into
// one journal commit and the disk takes the requests side by side. Returns
// the first failure's error after all have run.
void runTogether(const QStringList &paths, const std::function<void(const QString &)> &work)
{
    std::atomic<qsizetype> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto worker = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            try {
                work(paths.at(i));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    constexpr qsizetype MaxThreads = 8;
    const qsizetype threads = std::min(MaxThreads, paths.size()) - 1;
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(std::max<qsizetype>(threads, 0)));
    for (qsizetype t = 0; t < threads; ++t)
        helpers.emplace_back(worker);
    worker();
    for (std::thread &helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

SyncBatch::SyncBatch(const QString &onFileSystem)
{
#if defined(Q_OS_LINUX)
    if (!onFileSystem.isEmpty())
        m_fileSystem = ::open(encoded(onFileSystem).constData(), O_RDONLY | O_CLOEXEC);
#else
    Q_UNUSED(onFileSystem);
#endif
}

SyncBatch::~SyncBatch()
{
#if !defined(Q_OS_WIN)
    if (m_fileSystem >= 0)
        ::close(m_fileSystem);
#endif
}

namespace {

#if defined(Q_OS_LINUX)
// Whether every path lies on the file system of the descriptor. A path that
// cannot be looked at is synced on its own, which then reports why.
bool allOnFileSystem(int fileSystem, const QStringList &paths)
{
    struct stat own;
    if (::fstat(fileSystem, &own) != 0)
        return false;
    for (const QString &path : paths) {
        struct stat s;
        if (::stat(encoded(path).constData(), &s) != 0 || s.st_dev != own.st_dev)
            return false;
    }
    return true;
}
#endif

} // namespace

void SyncBatch::sync()
{
#if defined(Q_OS_LINUX)
    // The descriptor was opened before the batch's files were written, so
    // syncfs reports a failed write-back of any of them, as their own syncs
    // would.
    if (m_fileSystem >= 0 && !isEmpty() && allOnFileSystem(m_fileSystem, m_toLookAt)) {
        const QString shown = m_files.isEmpty() ? m_directories.constFirst() : m_files.constFirst();
        m_files.clear();
        m_directories.clear();
        m_toLookAt.clear();
        if (::syncfs(m_fileSystem) != 0)
            throw FileError(shown, systemText(errno));
        return;
    }
#endif
    QStringList all;
    all.reserve(m_files.size() + m_directories.size());
    all << m_files << m_directories;
    const qsizetype fileCount = m_files.size();
    m_files.clear();
    m_directories.clear();
    m_toLookAt.clear();
    if (all.isEmpty())
        return;
    // Files and directories are told apart by where they stand in the list.
    QHash<QString, bool> isFile;
    for (qsizetype i = 0; i < all.size(); ++i)
        isFile.insert(all.at(i), i < fileCount);
    runTogether(all, [&](const QString &path) {
        if (isFile.value(path))
            syncFile(path);
        else
            syncDirectory(path);
    });
}

void removeEmptyDirectories(const QStringList &paths)
{
    runTogether(paths, [](const QString &path) { QDir().rmdir(path); });
}

} // namespace FileOps
