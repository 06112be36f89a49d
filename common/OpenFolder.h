#pragma once

#include "common/FileError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>


// A folder opened once for many operations on the entries in it. Each call
// names an entry relative to the open folder ("name" or "sub/name" below
// it), so the system does not walk the folder's path again for every file,
// and a folder above that is renamed meanwhile cannot send the calls
// elsewhere. Meant for commands over many files, where looking up the same
// path for every call costs more than the work itself.
//
// The rules of FileOps hold: nothing is ever replaced; a call that finds its
// new name taken returns false and changes nothing; every other failure
// throws FileError with the entry's path and the system's text. Unlike
// FileOps, nothing here syncs, and a file is written under its final name:
// these calls are for folders no one else looks into (a staging folder of
// one's own), whose contents the caller syncs and names at once.
class OpenFolder
{
public:
    // Opens the folder at path. Throws FileError.
    explicit OpenFolder(const QString &path);
    ~OpenFolder();
    OpenFolder(OpenFolder &&other) noexcept;
    OpenFolder &operator=(OpenFolder &&other) noexcept;
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    enum class Kind {
        None,   // no such entry, or not a folder
        Folder,
        Link,   // a symbolic link to a folder, opened through the link
    };
    // Opens the subfolder name. kind tells what was found; the result is
    // open only when it is not None. Throws FileError for any other failure.
    OpenFolder openSubfolder(const QString &name, Kind *kind) const;

    bool isOpen() const;
    QString path() const { return m_path; }
    QString pathOf(const QString &name) const { return m_path + u'/' + name; }

    // The names of the plain files, not hidden and not links; nothingElse
    // tells whether the folder holds anything besides them.
    QStringList plainFiles(bool *nothingElse) const;

    // A file's whole content.
    QByteArray readFile(const QString &name) const;

    // Makes a new owner-only folder named prefix followed by six random
    // letters and digits, and returns its name.
    QString makeHiddenFolder(const QString &prefix) const;

    // Creates the file name, owner-only, with exactly these bytes; a file left
    // cut by a failure is removed. False when the name exists.
    [[nodiscard]] bool createFile(const QString &name, const QByteArray &bytes) const;

    // Gives the file name a second name toName in the folder to (a hard link)
    // where the file system allows, else copies its content, owner's
    // permissions and modification time there. linked tells which. False
    // when toName exists.
    [[nodiscard]] bool linkOrCopy(const QString &name, const OpenFolder &to, const QString &toName,
                                  bool *linked) const;

    // Renames the file or folder name to toName in the folder to unless that
    // exists, as FileOps::renameNoReplace does.
    [[nodiscard]] bool renameNoReplace(const QString &name, const OpenFolder &to, const QString &toName) const;

    // Removes a file. Throws FileError.
    void removeFile(const QString &name) const;
    // Removes a file if it can; false when it could not.
    bool tryRemoveFile(const QString &name) const;

private:
    OpenFolder() = default;
    [[noreturn]] void fail(const QString &name, int error) const;

    QString m_path;
#if !defined(Q_OS_WIN)
    int m_fd = -1;
    mutable bool m_listed = false; // the descriptor's position is past the start
#endif
};
