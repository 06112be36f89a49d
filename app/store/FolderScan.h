#pragma once

#include <QList>
#include <QString>

// What tells a file's versions apart without reading it. The change time moves
// with every write and rename, and a file written anew under its name (every
// rewrite of this program) is another file: so two messages that exchanged
// their names, or a file edited in place with its modification time set back,
// still differ from what was seen before.
struct FileStamp
{
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds since the epoch
    qint64 changed = 0;  // nanoseconds since the epoch
    quint64 file = 0;    // the file's identity on its device; 0 where the system cannot tell

    bool operator==(const FileStamp &) const = default;
};

struct ScannedFile
{
    QString name;
    FileStamp stamp;
};

// A message folder's message files with their stamps, as one listing of the
// directory and one status call per file, without opening any of them.
struct FolderScan
{
    // The folder's own identity (device and inode), so that what was learnt
    // about one folder is never taken for another's; 0 when it is missing.
    quint64 folder = 0;
    // The system clock when the scan began, in nanoseconds since the epoch.
    qint64 time = 0;
    // Every plain "*.html" file (the suffix in any letter case), hidden files
    // and everything else left out, sorted as text.
    QList<ScannedFile> files;

    // time: when the scan begins, as the system clock tells.
    static FolderScan of(const QString &folderPath, qint64 time = currentTime());
    static qint64 currentTime();

    // The folder's own identity (as in a scan) and the stamp of its list of
    // names: creating, removing or renaming a file in it changes the times;
    // rewriting a file in place does not. A missing folder has identity 0.
    struct Folder
    {
        quint64 identity = 0;
        qint64 modified = 0; // nanoseconds since the epoch
        qint64 changed = 0;  // nanoseconds since the epoch
    };
    static Folder folderOf(const QString &folderPath);
    // The folder as the scan found it.
    Folder self;
};
