#pragma once

#include "common/DataDirectory.h"
#include "app/store/FolderCounts.h"

#include <QString>

class QLibrary;

// The main program's one shared state record, owned by the main window and
// read and written directly by the list, the viewer, the message operations
// and the composer.
//
// Row numbers count the list's header as row 0, so 1 is the first message;
// MessageListModel::toModelRow converts.
struct MainWindowState
{
    ::DataDirectory DataDirectory;
    // The row whose message the viewer shows; 0 when none is shown.
    int CurrentRow = 0;
    // The list's first visible row, restored after the list is rebuilt.
    int RememberedTopRow = 1;
    // The column of the last click into the list.
    int ClickedColumn = 0;
    // When off, the viewer refuses the next page load and turns it back on.
    bool AllowNavigation = true;
    ::FolderCounts FolderCounts{};
    // On while a mail check or a send runs.
    bool Busy = false;
    // On from the Exit command until the main window next becomes active.
    bool ExitRequested = false;
    // On once the update check has downloaded a new web-mail driver.
    bool UpdatePending = false;
    bool FirstPaintDone = false;
    // The web-mail driver as loaded by name; null while not loaded.
    QLibrary *DriverHandle = nullptr;
    // The draft that the compose window is editing.
    QString EditedDraftName;
};
