#pragma once

#include "MessageRow.h"

#include <QList>
#include <QString>

// "Mark as read" and "Mark as unread" over the marked rows of the message list.
// Each marked message's file is rewritten (its flag line from the row's flag
// cell, its line 4 turned read or unread), and the row's correspondent cell
// follows the file, so the list need not be listed again.
//
// What the window does around them: Mark as read stops the read timer first
// (Mark as unread does not); afterwards both run Recount from the list, which
// recomputes the status bar and the chosen folder's counts from the
// correspondent cells and repaints the folder tree. Rows keep their order,
// their markers and the current row.
//
// A file that cannot be read or written throws FileError: files rewritten
// before it stay rewritten and their cells already show it; the recount is then
// not run.
namespace ReadMarks {

// Returns the number of rows whose state changed.
int markRead(const QString &folderPath, QList<MessageRow> &rows);
int markUnread(const QString &folderPath, QList<MessageRow> &rows);

} // namespace ReadMarks
