#pragma once

class ComposeWindow;
class MainWindow;

// The main window's New message and Reply: they fill the compose window, show
// it until it closes, and bring the lists up to date, since a send or a save
// may have added a message to Sent or Drafts.
namespace ComposeCommands {

// Empty fields; chosen again while the window is open (from the tray menu),
// it brings the window to the front with what the user typed.
void newMessage(MainWindow &main, ComposeWindow &compose);

// Fills the window from the marked row and quotes the message shown in the
// viewer. In Drafts the draft is opened for editing: its own subject and text,
// saved over its own file.
void reply(MainWindow &main, ComposeWindow &compose);

// How long the shown message's text may take to come from the viewer.
inline constexpr int ShownTextLimitMilliseconds = 10000;

} // namespace ComposeCommands
