#pragma once

#include "common/DataDirectory.h"
#include "app/store/MessageRow.h"
#include "app/window/MessageListController.h"

#include <QObject>

#include <memory>

#include <functional>

class Disposal;
class QWidget;

// The commands that rewrite message files from the list: Move to, Delete,
// Clear (the Trash), Mark as read and unread, the read timer's mark, the
// reorder buttons and the flag cycle; and "List by", which rearranges the rows
// those commands work on. The store does the work on the files; this keeps the
// list, the counts, the enabled commands, the header strip and the viewer in
// step with it.
//
// Only one of these commands runs at a time. A move or a delete lets the
// window paint between two messages, and the delete's question runs an event
// loop of its own, so a timer or a nested loop could otherwise start a second
// command on files that are moving underneath the first (a reorder would make
// the move take an unmarked message; a read mark would bring back a file the
// move has just removed). While one runs the others are refused without a
// word, except the read timer's mark, which is carried out after it when the
// same message is still on screen. fileCommandEnded() tells others (the mail
// check) that they may start now.
class MessageOperationsController : public QObject
{
    Q_OBJECT

public:
    // Binds the commands' actions, the reorder buttons, the viewer's read
    // timer and the list's flag cycle. The widgets' window asks the questions.
    MessageOperationsController(const DataDirectory &dataDirectory, const ListWidgets &widgets,
                                MessageListController *list, QObject *parent = nullptr);
    ~MessageOperationsController() override;

    bool fileCommandRunning() const { return m_fileCommandRunning; }

    // Move to <target>: the marked messages of the listed folder, top to bottom.
    // Afterwards both folders are counted and the message that now stands at
    // the user's row (or the new last row) is shown.
    void moveMarkedTo(MessageFolder target);
    // Asks "Do you want to delete message?"; outside the Trash the marked
    // messages move there, in it they are erased.
    void deleteMarked();
    // Asks "Do you want to clear removed messages?"; then the Trash is shown as
    // if opened afresh, whatever was listed before.
    void clearTrash();
    // Rewrite the marked messages' files and cells, then recount from the list;
    // the rows keep their order, markers and current row. Mark as read stops the
    // read timer; after Mark as unread a running timer still turns its message
    // read.
    void markMarkedRead();
    void markMarkedUnread();
    // The read timer fired: the message on screen turns read, if it is still
    // the one at the current row.
    void markShownMessageRead();
    // The shown message and the one at the target row change places on disk
    // and in the list; the current row follows the shown message.
    void exchangeWithRow(int target);
    // The flag of the message at the row cycles none, green, red. Returns
    // false when its file is gone, so the selection ends there.
    bool cycleFlag(int row);
    // "List by": the rows are rearranged in the model only; the shown message
    // stays current at its new place and is not loaded again.
    void sortByAddress();
    void sortByDate();

signals:
    // A command of this controller has ended (also by an error), after the
    // window was brought up to date with the files.
    void fileCommandEnded();

private:
    // Runs a command that writes message files unless another one runs;
    // returns whether it ran. Exceptions pass through; the guard is lifted
    // all the same.
    bool runExclusive(const std::function<void()> &command);
    void afterFileCommand();
    void reselectAfterChange(int shownRow);
    void rearrangeRows(void (*sort)(QList<MessageRow> &));
    void keepWindowLive();

    DataDirectory m_dataDirectory;
    ListWidgets m_widgets;
    MessageListController *m_list;
    // Takes the moved messages' sources off the disk after the commands.
    std::unique_ptr<Disposal> m_disposal;
    bool m_fileCommandRunning = false;
    // The message file on screen when the read timer fired during a command.
    QString m_deferredReadMark;
};
