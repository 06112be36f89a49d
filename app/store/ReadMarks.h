#pragma once

#include "app/store/MessageRow.h"

#include <QList>
#include <QString>

#include <functional>

// "Mark as read" and "Mark as unread" over the marked rows of the message list.
// Each marked message's file is rewritten (its flag line from the row's flag
// cell, its line 4 turned read or unread), and the row's correspondent cell
// follows the file, so the list need not be listed again.
//
// A file that cannot be read or written throws FileError: files rewritten
// before it stay rewritten, and their cells already show it when the caller
// passed a CellChanged. (The window then recounts the folder from the list in
// any case, failure or not: see MessageOperationsController.)
namespace ReadMarks {

// Called right after a row's file was rewritten with a new state, with the
// row's index and its new correspondent cell: a window holding the rows in a
// model copies the cell there (MessageListModel::setCell), so the model keeps up
// with the files also when a later file fails.
using CellChanged = std::function<void(int row, const QString &correspondent)>;

// Returns the number of rows whose state changed.
int markRead(const QString &folderPath, QList<MessageRow> &rows, const CellChanged &changed = {});
int markUnread(const QString &folderPath, QList<MessageRow> &rows, const CellChanged &changed = {});

} // namespace ReadMarks
