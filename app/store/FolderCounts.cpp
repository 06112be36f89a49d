/*
 * Counts read and unread rows by the unread marking of the correspondent column. It also formats
 * the status line from a count and maps each folder to its caption in the tree.
 */
#include "app/store/FolderCounts.h"

#include "common/MessageFile.h"

FolderCount countRows(const QList<MessageRow> &rows)
{
    FolderCount count;
    for (const MessageRow &row : rows) {
        // A row without a file name is the empty folder's placeholder.
        if (rowFileName(row).isEmpty())
            continue;
        if (MessageFile::isUnread(row[MessageColumn::Correspondent]))
            ++count.Unread;
        else
            ++count.Read;
    }
    return count;
}

QString folderStatusText(const FolderCount &count)
{
    return QStringLiteral(" Messages %1, not read %2").arg(count.total()).arg(count.Unread);
}

QString folderCaption(MessageFolder folder)
{
    switch (folder) {
    case MessageFolder::Inbox:
        return QStringLiteral("Inbox");
    case MessageFolder::Sent:
        return QStringLiteral("Sent");
    case MessageFolder::Drafts:
        return QStringLiteral("Drafts");
    case MessageFolder::Removed:
        return QStringLiteral("Trash");
    }
    // Reached only for a value outside the four named folders; the caption is then empty.
    return {};
}
