#pragma once

#include "common/FileError.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// Putting files in place without ever replacing one. A new file is written
// completely under a hidden name beside its destination and then given its
// name by an operation that refuses to replace anything, so the destination
// shows the file whole or not at all, and of two writers that want the same
// name exactly one gets it: the name is decided by the system at that moment,
// never by an earlier look at the folder. Every failure throws FileError with
// the path and the system's text, and leaves neither a cut file under the
// destination's name nor a hidden file behind.
namespace FileOps {

enum class Sync {
    // Content and name may still sit in the system's cache: copies that can
    // be made again.
    None,
    // The content is on the disk before the name appears. For several names in
    // one directory, the caller then syncs the directory once (syncDirectory).
    Content,
    // Content and name are both on the disk when the call returns.
    ContentAndName,
};

enum class Copying {
    Copy,
    // A second name for the same file (a hard link) where the file system
    // allows: nothing is copied. Only for files that no one changes in place.
    LinkWhenPossible,
};

// A file being written under a hidden name (".zentrio-<random>.part": no
// listing takes it for a message) in its destination's directory. Removed on
// destruction unless it was placed. It is created owner-only (0600) whatever
// the process's umask: what it holds is the user's mail and settings.
class StagedFile
{
public:
    // Creates the hidden file in directory. Failures are reported under
    // shownPath when given (the destination, which means more to the user than
    // the hidden name). Throws FileError.
    explicit StagedFile(const QString &directory, const QString &shownPath = {});
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    QString path() const { return m_path; }

    // Appends the bytes; every write is checked, so a full disk is an error
    // rather than a short file.
    void write(const QByteArray &bytes);
    // Appends the whole content of source and takes over its modification
    // time and its owner's permissions (never the group's or others').
    void copyFrom(const QString &source);
    // Flushes and closes; with Sync::Content or more the data is on the disk
    // when this returns.
    void finish(Sync sync);

    // Gives the finished file the name path unless that name exists (a file,
    // a directory or a link). False when it exists; the file then stays
    // staged and may be placed under another name.
    bool placeNew(const QString &path);
    // Gives the finished file the name path, replacing a file of that name in
    // one step.
    void placeOver(const QString &path);

private:
    [[noreturn]] void fail(const QString &systemText) const;

    QFile m_file;
    QString m_path;
    QString m_shownPath;
    Sync m_sync = Sync::None;
    bool m_placed = false;
};

// Creates path with exactly these bytes. False when the name exists; it is
// then left untouched.
[[nodiscard]] bool createNew(const QString &path, const QByteArray &bytes, Sync sync);

// Copies from's content, permissions and modification time to the name to.
// False when that name exists; it is then left untouched. linked, when
// given, tells whether the copy is a second name for from's file (whose data
// is then as durable as from's, whatever sync says).
[[nodiscard]] bool copyNew(const QString &from, const QString &to, Sync sync,
                           Copying copying = Copying::Copy, bool *linked = nullptr);

// Renames a file or a directory unless the new name exists. False when it
// exists; nothing changed then. On file systems that refuse the kernel's
// no-replace rename, a file is linked under the new name and its old name
// removed, a directory claims the new name as an empty directory first.
[[nodiscard]] bool renameNoReplace(const QString &from, const QString &to);

// Moves a complete file over to (which it replaces in one step). Across file
// systems the file is copied beside to first. On failure to is untouched and
// from stays.
void moveOver(const QString &from, const QString &to, Sync sync);

// Creates the folder, and any missing folder above it, owner-only (0700)
// whatever the process's umask; an existing folder at path is made owner-only
// too. Throws FileError.
void makePrivateFolder(const QString &path);

// Puts a file's data, or a directory's names, on the disk.
void syncFile(const QString &path);
void syncDirectory(const QString &path);

// Files and directories to be put on the disk together: the way to make a
// batch of copies durable at once. Where the system can sync a whole file
// system and every path lies on the one given at construction, that is done
// once (one journal commit instead of one wait per file); otherwise their
// syncs are issued side by side, so the file system commits them together.
class SyncBatch
{
public:
    // onFileSystem: a path on the file system the batch's files will be
    // written to, given before they are written, so that a failure to write
    // any of them back is reported by the sync. Without it every path is
    // synced on its own.
    explicit SyncBatch(const QString &onFileSystem = {});
    ~SyncBatch();
    SyncBatch(const SyncBatch &) = delete;
    SyncBatch &operator=(const SyncBatch &) = delete;

    void addFile(const QString &path)
    {
        m_files.append(path);
        m_toLookAt.append(path);
    }
    void addDirectory(const QString &path)
    {
        m_directories.append(path);
        m_toLookAt.append(path);
    }
    // A file or directory the caller made inside the path given at
    // construction. A new entry is never a mount point, so it lies on that
    // path's file system, and the whole-file-system sync needs no look at it.
    void addCreatedFile(const QString &path) { m_files.append(path); }
    void addCreatedDirectory(const QString &path) { m_directories.append(path); }
    bool isEmpty() const { return m_files.isEmpty() && m_directories.isEmpty(); }

    // When this returns, every added file's data and every added directory's
    // names are on the disk; the batch is then empty. Throws FileError (the
    // first failure, after every sync was tried).
    void sync();

private:
    QStringList m_files;
    QStringList m_directories;
    QStringList m_toLookAt; // those not known to lie on m_fileSystem
    int m_fileSystem = -1; // an open descriptor on the file system, or -1
};

// Removes each directory that is empty; one that still holds something, or
// cannot be removed, stays. Side by side: on file systems that hand freed
// space back to the disk at once, each removal waits for the disk.
void removeEmptyDirectories(const QStringList &paths);

// The system's text for an error number ("No space left on device").
QString systemText(int errorNumber);
#if !defined(Q_OS_WIN)
// The file system cannot do this kind of operation at all (a rename that
// never replaces, a hard link), as opposed to refusing it for this file.
bool refusedByFileSystem(int error);
#endif
// The error for a name that exists where a new one was to go.
FileError nameTaken(const QString &path);

} // namespace FileOps
