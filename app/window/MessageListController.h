#pragma once

#include "common/DataDirectory.h"
#include "app/store/FolderLister.h"
#include "app/store/MessageRow.h"

#include <QObject>

struct MainWindowState;
class FolderTree;
class HeaderStrip;
class MainCommands;
class MessageListModel;
class MessageListView;
class MessageViewer;
class QLabel;
class ReorderButtons;

// The parts of the main window that listing and selection work on.
struct ListWidgets
{
    MessageListModel *model = nullptr;
    MessageListView *view = nullptr;
    FolderTree *tree = nullptr;
    HeaderStrip *headerStrip = nullptr;
    MessageViewer *viewer = nullptr;
    MainCommands *commands = nullptr;
    ReorderButtons *reorderButtons = nullptr;
    QLabel *folderTitle = nullptr;
    QLabel *statusText = nullptr;
};

// Lists folders into the message list, keeps the counts, and carries out what
// the user does in the list: choosing a row, marking rows, cycling a flag and
// reordering messages. Rows are list rows: 1 is the first message.
class MessageListController : public QObject
{
    Q_OBJECT

public:
    MessageListController(MainWindowState &state, const ListWidgets &widgets,
                          QObject *parent = nullptr);

    // The folder whose messages the list holds. File operations use it, not
    // the tree's selection, which a right click moves without listing.
    MessageFolder listedFolder() const { return m_listedFolder; }
    QString listedFolderPath() const;
    // The list row of the last row.
    int lastRow() const;

    // Full: rebuilds the list from the folder's files and restores the
    // user's place; CountOnly: counts only. Both update the counts and the
    // status bar. Throws FileError; the rows listed before the failing file
    // stay, the counts stay as they were.
    void listFolder(MessageFolder folder, ListMode mode);
    // Counts the list's rows as they stand, for the listed folder.
    void recountFromList();

    // Lists the folder selected in the tree.
    void openFolder();

    // Why a row is chosen: the user's own clicks and keys cycle the flag when
    // they land in the flag column; the program's reselection never does.
    enum class Origin { User, Program };
    void selectRow(int row, int column, bool controlDown, Origin origin);
    // Makes the row current; runs selectRow only when the current row changes.
    void makeCurrentRow(int row);
    void markAll();
    void exchangeWithRow(int target);

    int markedRowCount() const;

signals:
    // The list, the counts or the status bar changed.
    void countsChanged();

private:
    void restorePlace();
    void setMarked(int modelRow, bool marked);
    void applyReplyRule();
    void hideMessageParts();

    MainWindowState &m_state;
    ListWidgets m_widgets;
    MessageFolder m_listedFolder = MessageFolder::Inbox;
};
