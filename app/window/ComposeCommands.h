#pragma once

class ComposeWindow;
class MainWindow;

// The main window's New message, Reply, Forward and Edit draft: they fill the
// compose window and show it. The window holds nothing while it is open;
// afterCompose() brings the lists up to date once it has closed, since a send
// or a save may have added a message to Sent or Drafts.
namespace ComposeCommands {

// Empty fields; chosen again while the window is open (from the tray menu),
// it brings the window to the front with what the user typed.
void newMessage(MainWindow &main, ComposeWindow &compose);

// Fills the window from the marked row and quotes the message shown in the
// viewer: To, Subject and the From account from the row, Cc, Bcc, the
// importance and the attachments empty. In Drafts the draft is opened for
// editing instead (editDraft).
void reply(MainWindow &main, ComposeWindow &compose);

// A new message with "Fwd: " before the marked message's subject, its text
// quoted as a reply quotes it, and its attachments attached (their files
// stay where they are; the message copies them when it is saved or sent).
void forward(MainWindow &main, ComposeWindow &compose);

// Opens the marked draft of Drafts for editing: its recipients, account,
// subject, text and attachments as stored, saved over its own file.
void editDraft(MainWindow &main, ComposeWindow &compose);

// Once the compose window has closed: the counts of Sent and Drafts, Sent or
// Drafts listed again when they are the listed folder (any other list keeps
// its marks), the tree repainted. Waits for a file command that runs, as a
// mail check does.
void afterCompose(MainWindow &main);

// How long the shown message's text may take to come from the viewer.
inline constexpr int ShownTextLimitMilliseconds = 10000;

} // namespace ComposeCommands
