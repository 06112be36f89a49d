#pragma once

#include "common/DataDirectory.h"
#include "app/store/FolderCounts.h"
#include "app/store/FolderLister.h"
#include "app/store/MessageRow.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

class FolderTree;
class HeaderStrip;
class MainCommands;
class MessageListModel;
class MessageListView;
class MessageViewer;
class QLabel;
class QuickFilterEdit;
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
    // The quick filter above the list and its count in the status bar
    // ("12 of 4,318"); a window may do without them.
    QuickFilterEdit *filterEdit = nullptr;
    QLabel *filterCount = nullptr;
};

// Lists folders into the message list, keeps the counts, and carries out what
// the user does in the list: choosing a row and marking rows. It writes no
// message file: a click into the flag column hands the flag cycle to the
// message operations. It owns the user's place in the list (the current row,
// the first visible row kept across a relisting, the column of the last
// click) and the folders' counts; the other parts ask it. Rows are list rows:
// row 0 is the list's header, so 1 is the first message
// (MessageListModel::toModelRow converts).
class MessageListController : public QObject
{
    Q_OBJECT

public:
    MessageListController(const DataDirectory &dataDirectory, const ListWidgets &widgets,
                          QObject *parent = nullptr);
    // Waits for the look at the folders that the start left running.
    ~MessageListController() override;

    // The folder whose messages the list holds. File operations use it, not
    // the tree's selection, which a right click moves without listing.
    MessageFolder listedFolder() const { return m_listedFolder; }
    QString listedFolderPath() const;
    // The list row of the last row.
    int lastRow() const;
    // The current row: the message chosen last, which the viewer shows (a
    // relisting follows it to its new row, or chooses none when it is gone).
    // 0 when none is chosen.
    int currentRow() const { return m_currentRow; }
    // The shown message now stands at another row (the rows were reordered
    // under it), or at none (0): the commands act on that row from now on.
    // Nothing is selected or loaded.
    void setCurrentRow(int row) { m_currentRow = row; }
    // The row at currentRow(), when it holds a message; null otherwise.
    const MessageRow *currentMessageRow() const;
    // The column of the last click into the list.
    int clickedColumn() const { return m_clickedColumn; }
    // Keeps the list's first visible row, to scroll back to after the next
    // full relisting.
    void rememberTopRow();
    int rememberedTopRow() const { return m_rememberedTopRow; }

    // The folders' counts as last listed, indexed by MessageFolder.
    const FolderCounts &folderCounts() const { return m_folderCounts; }

    // Full: rebuilds the list from the folder's files and restores the
    // user's place; CountOnly: counts only. Both update the counts and the
    // status bar. Throws FileError; the rows listed before the failing file
    // stay, the counts stay as they were.
    void listFolder(MessageFolder folder, ListMode mode);
    // The start's listing: the Inbox's list and every folder's counts. A
    // folder whose header cache vouches for it is listed from the cache
    // alone, so the window shows without a look at each file; its files are
    // then looked at on a thread of their own (lookAtFilesListedFromCache),
    // and a folder that another program changed in place meanwhile is listed
    // again.
    // inboxCache: the Inbox's cache as read ahead (FolderLister::readCacheAhead).
    void listFoldersAtStart(std::future<FolderLister::CacheSnapshot> inboxCache = {});
    // Starts that look, and the decoding of the list's rows that the start
    // left to the background; once the window has been painted, so that
    // neither competes with the window's start, and at the latest a moment
    // after the start's listing. Later calls do nothing.
    void lookAtFilesListedFromCache();
    // The start's look has compared every folder it was given (or had none
    // to compare); the relistings it asked for are queued on this thread.
    bool startLookDone() const { return m_toLookAt.isEmpty() && (!m_startLook.joinable() || m_lookDone); }
    // Whether a command that relists the folders itself is running: a
    // relisting the start's look asks for waits for it.
    void setCommandRunning(std::function<bool()> running) { m_commandRunning = std::move(running); }
    // Counts the list's rows as they stand, for the listed folder.
    void recountFromList();

    // Lists the folder selected in the tree and gives the list the keyboard.
    void openFolder();

    // Why a row is chosen: the user's own clicks and keys cycle the flag when
    // they land in the flag column; the program's reselection never does.
    enum class Origin { User, Program };
    void selectRow(int row, int column, bool controlDown, Origin origin);
    // Makes the row current; runs selectRow only when the current row changes.
    void makeCurrentRow(int row);
    void markAll();

    int markedRowCount() const;

    // The quick filter: the list shows the rows that hold every typed word.
    // A row it hides is unmarked, so every command keeps acting on messages
    // the user sees; when the shown message is hidden the viewer goes blank.
    // The reorder buttons are disabled meanwhile: exchanging a message with
    // its shown neighbour would swap it with a hidden one between them.
    void setFilterText(const QString &text);
    bool isFiltering() const;

    // Opens the folder and chooses its message, as a click on its row would,
    // clearing the quick filter when it hides the message. False when the
    // folder holds no such file any more.
    bool showMessage(MessageFolder folder, const QString &fileName);

    // What the folder tree menu and the list menu enable as they open.
    void prepareTreeMenu();
    void prepareListMenu();

    // Cycles the flag of the message at a list row when the user's click lands
    // in the flag column; false ends the selection there (the file is gone).
    using FlagCycle = std::function<bool(int row)>;
    void setFlagCycle(FlagCycle cycle) { m_flagCycle = std::move(cycle); }

signals:
    // The list, the counts or the status bar changed.
    void countsChanged();

private:
    void showTreeMenu(const QPoint &globalPos);
    void showListMenu(const QPoint &globalPos);
    void restorePlace();
    // The file name of the message at the current row; empty when there is none.
    QString currentFileName() const;
    // Makes the row of the named message file the current row; when it is
    // no longer listed, none.
    void followFile(const QString &fileName);
    void setMarked(int modelRow, bool marked);
    void applyReplyRule();
    void hideMessageParts();
    void showFilterCount();
    void dropHiddenRows();
    void setCount(MessageFolder folder, const FolderCount &count);
    void showListed(MessageFolder folder, const FolderCount &count, ListMode mode);
    void relistChangedFolder(MessageFolder folder);

    DataDirectory m_dataDirectory;
    ListWidgets m_widgets;
    int m_currentRow = 0;
    int m_rememberedTopRow = 1;
    int m_clickedColumn = 0;
    FolderCounts m_folderCounts{};
    MessageFolder m_listedFolder = MessageFolder::Inbox;
    FlagCycle m_flagCycle;
    std::function<bool()> m_commandRunning;
    struct Look
    {
        MessageFolder folder;
        QString path;
        QString cache;
    };
    QList<Look> m_toLookAt;
    std::atomic<bool> m_stopLooking{false};
    std::atomic<bool> m_lookDone{false};
    std::thread m_startLook;
};
