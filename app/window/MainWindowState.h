#pragma once

#include "common/DataDirectory.h"
#include "app/store/FolderCounts.h"

#include <QString>

// The main program's one shared state record, owned by the main window and
// read and written directly by the list, the viewer, the message operations,
// the mail check and the composer. The driver, and whether a call of it runs
// (`Busy`), are DriverLibrary's.
//
// Row numbers count the list's header as row 0, so 1 is the first message;
// MessageListModel::toModelRow converts.
struct MainWindowState
{
    ::DataDirectory DataDirectory;
    // The list's current row: the message chosen last, which the viewer shows
    // (a relisting that keeps the page may have put another message there;
    // "List by" moves the row along with the message). 0 when none is chosen.
    int CurrentRow = 0;
    // The list's first visible row, restored after the list is rebuilt.
    int RememberedTopRow = 1;
    // The column of the last click into the list.
    int ClickedColumn = 0;
    // When off, the viewer refuses the next page load and turns it back on.
    bool AllowNavigation = true;
    ::FolderCounts FolderCounts{};
    // On from the Exit command until the main window next becomes active.
    bool ExitRequested = false;
    // On once the update check has downloaded a new web-mail driver.
    bool UpdatePending = false;
    bool FirstPaintDone = false;
    // The draft that the compose window is editing.
    QString EditedDraftName;
};
