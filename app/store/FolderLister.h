#pragma once

#include "app/store/FolderCounts.h"
#include "app/store/MessageRow.h"

#include <QList>
#include <QString>
#include <QStringList>

enum class ListMode { Full, CountOnly };

// Reads a message folder: every plain "*.html" file (the suffix in any letter
// case, as MessageFile names them), in the text order of the names (the order users of the original file system see: 0, 1, 10, 2), one
// header read per file.
class FolderLister
{
public:
    explicit FolderLister(QString folderPath);

    // The message files' names, sorted as text. Directories, hidden files and
    // anything not ending in ".html" (any case) are skipped; a missing folder has none.
    QStringList messageFileNames() const;

    // Lists the folder. In Full mode every message's row is appended to rows as
    // soon as its header is read, so that when a file cannot be opened (FileError)
    // the rows listed before it stay with the caller. The counts are only
    // returned from a listing that completed.
    FolderCount list(ListMode mode, QList<MessageRow> *rows) const;

    // The row a message file's header fills.
    static MessageRow rowFor(const QString &fileName, const QString &folderPath);

private:
    QString m_folderPath;
};
