#pragma once

// What the main window's parts still share: the driver runs one call at a
// time, so the mail check and the composer's send mark the run here, and the
// Exit command is refused while it is on. Every other part of the window keeps
// its own state behind its own interface.
struct MainWindowState
{
    // On while a mail check or a send runs.
    bool Busy = false;
};
