#pragma once

#include "common/DataDirectory.h"
#include "app/store/MessageRow.h"

#include <QList>
#include <QString>

#include <array>

// A folder's read and unread messages, as the folder tree paints them.
struct FolderCount
{
    int Unread = 0;
    int Read = 0;

    int total() const { return Unread + Read; }
    bool operator==(const FolderCount &) const = default;
};

// One entry per MessageFolder, indexed by its number.
using FolderCounts = std::array<FolderCount, MessageFolderCount>;

// Counts the rows of a message list as they stand. The empty row that stands
// for an empty folder holds no message and is not counted.
FolderCount countRows(const QList<MessageRow> &rows);

// " Messages <total>, not read <unread>", the status bar after a listing.
QString folderStatusText(const FolderCount &count);

// "Inbox", "Sent", "Drafts", "Trash": the captions of the folder tree.
QString folderCaption(MessageFolder folder);
