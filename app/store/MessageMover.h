#pragma once

#include "common/DataDirectory.h"
#include "common/FileOps.h"
#include "app/store/MessageRow.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

// Moves, deletes and erases stored messages, and empties the Removed folder.
//
// A move never loses a message, whatever happens half-way: the message is first
// copied whole into a hidden staging directory of the target folder (attachment
// files, then the message file with its image references re-pointed), the
// staging directory becomes the message directory <N>/, and only then does
// <N>.html appear, by a rename that never replaces a file. The source is
// removed after that, once the copy is on the disk, and was never changed
// before it. A number that another writer takes meanwhile is never shared: the
// copy is taken back and goes to the next free number. So a failure before the
// commit leaves the source untouched and the target without a trace; a source
// that cannot be removed after it leaves the message in both folders and is
// reported; and a crash at any moment leaves every message whole in its source
// folder, its target folder or both (at worst a hidden ".moving-*" directory of
// copies stays behind in the target). Files are given second names (hard
// links) where the file system allows, so attachments are not copied.
//
// Messages move in batches: the batch's copies are all staged and put on the
// disk by one sync, then all given their names; those names go to the disk by
// the next sync, which also puts the next batch's copies there. Only then do
// the batch's sources go. Each sync runs on a thread of its own while the
// batch after it is staged and the sources of the batch before it are set
// aside; only the naming waits for it. A sync waits for the disk, so one per
// batch instead of two or three per message is most of a large move's time;
// the price is that a crash may leave up to a batch of messages in both
// folders. The sources go by being set aside into a hidden directory of their
// folder (the message directory with all its files in one rename, when it
// holds nothing else); with a Disposal they are taken off the disk in the
// background, since freeing their space may wait for the disk once per file.
// The folders are opened once per command and every file is reached through
// them.
//
// The store keeps no state of its own; what the window does around the
// commands (questions, listings, the read timer, the command states) is in
// MessageOperationsController.
//
// Every operation throws FileError when a file cannot be read or written; the
// messages handled before stay in their new places.
class Disposal;

class MessageMover
{
public:
    // The points of a move at which a test may interrupt it.
    enum class Step {
        StagingCreated,
        AttachmentStaged,        // once per attachment file
        MessageStaged,
        DirectoryCommitted,
        MessageCommitted,        // the message is now whole in the target, on the disk
        SourceMessageRemoved,
        SourceAttachmentRemoved, // once per attachment file
        SourceDirectoryRemoved,
    };
    using StepHook = std::function<void(Step)>;

    struct MovedMessage
    {
        QString fileName;  // in the source folder
        int newNumber = -1; // in the target folder; -1 when erased
    };
    // Called after each message, so the caller can keep the window live.
    using AfterEachMessage = std::function<void(const MovedMessage &)>;

    explicit MessageMover(DataDirectory dataDirectory);

    // Moves message <fileName> from one folder to another and returns its new
    // number: the smallest N for which the target holds no "<N>.html" in any
    // letter case. A name may end in ".html" in any letter case.
    int moveMessage(MessageFolder source, MessageFolder target, const QString &fileName);

    // The move command: every marked row, top to bottom, as the rows stand now
    // (the callback may let the list change meanwhile; it is not looked at again).
    QList<MovedMessage> moveMarked(MessageFolder source, MessageFolder target,
                                   const QList<MessageRow> &rows,
                                   const AfterEachMessage &afterEach = {});

    // The delete command: outside Removed the marked messages move into Removed;
    // inside Removed they are erased.
    QList<MovedMessage> deleteMarked(MessageFolder chosen, const QList<MessageRow> &rows,
                                     const AfterEachMessage &afterEach = {});

    // Erases a message of Removed: its file, the plain files of its message
    // directory and the directory when that leaves it empty.
    void eraseMessage(const QString &fileName);

    // Erases every plain file of Removed and, for each, the message directory of
    // the same number. Directories whose file is already gone stay. Returns the
    // names of the erased files.
    QStringList clearRemoved();

    // Test seam: called at each step of a move; an exception thrown from it
    // interrupts the move there, as a failure of that step would.
    void setStepHook(StepHook hook) { m_stepHook = std::move(hook); }

    // Where the sources set aside by a move are removed once the command has
    // ended (so that freeing their space never competes with the command for
    // the disk); without one they are removed before the command returns.
    void setDisposal(Disposal *disposal) { m_disposal = disposal; }

    // Whether the list holds a message (and not only the empty row of an empty folder).
    static bool listHoldsMessage(const QList<MessageRow> &rows);
    // The names of the marked rows' message files, top to bottom.
    static QStringList markedFileNames(const QList<MessageRow> &rows);
    // The row to select after a delete: the old one, or the new last row when
    // the list became shorter than that. Rows count from 0; -1 for an empty list.
    static int currentRowAfterDelete(int currentRow, int rowCount);

    // Messages staged, synced and committed together: the first batch of a
    // command; each later one is twice the one before, up to LargestBatch, so
    // a large move syncs less often while its first messages still leave soon.
    static constexpr int BatchSize = 128;
    static constexpr int LargestBatch = 512;

private:
    struct Folders; // the source and the target, opened once per command

    struct SourceMessage
    {
        QString fileName; // in the source folder
        QString number;
        QStringList attachments; // the plain files of its directory
        bool hasDirectory = false;
        bool directoryIsLink = false;  // a link to a directory elsewhere: its files are copied, never removed
        bool onlyAttachments = true; // its directory holds nothing else
    };

    // One message on its way: staged in the target, then committed there.
    struct Pending
    {
        SourceMessage message;
        int number = -1;  // in the target folder
        QString stagingName; // in the target folder
        QStringList stagedFiles; // written anew, so to be synced; in the target folder
        bool directoryCommitted = false; // the staging directory became <number>/
        bool joinedDirectory = false;    // its files went into an existing <number>/
        QStringList mergedIntoTarget;    // those files, in the target folder
    };

    // Messages staged, synced and named together.
    using Batch = std::vector<Pending>;

    // Moves the messages batch by batch; numbers are looked for from 0 on,
    // in taken when the target's numbers were looked up once for the whole
    // command, else one by one.
    QList<MovedMessage> moveNames(MessageFolder source, MessageFolder target, const QStringList &names,
                                  const AfterEachMessage &afterEach, const QSet<int> *taken);
    // Stages the named messages into the batch from nextCandidate on, which is
    // left past the last number given; what is written anew is added to sync.
    // A failure is kept in failure and ends the batch before its message.
    void stageBatch(const Folders &folders, const QStringList &names, int &nextCandidate,
                    const QSet<int> *taken, FileOps::SyncBatch &sync, Batch &batch,
                    std::exception_ptr &failure) const;
    // Gives the batch's copies their names; the directories whose names are to
    // be synced are added to sync. False after a failure, which is kept in
    // failure; the batch then holds only the messages committed before it.
    bool commitBatch(const Folders &folders, Batch &batch, int &nextCandidate, FileOps::SyncBatch &sync,
                     std::exception_ptr &failure) const;
    // Lets the committed messages' sources go, in order, reporting each; the
    // directory they were set aside in is added to bins.
    void removeSources(const Folders &folders, const Batch &batch, QList<MovedMessage> &moved,
                       const AfterEachMessage &afterEach, QStringList &bins) const;
    // Copies the message into a new staging directory of the target, its
    // image references pointing at pending.number; the data is not synced.
    // Throws FileError, leaving nothing.
    void stage(const Folders &folders, Pending &pending) const;
    static void addStaged(FileOps::SyncBatch &sync, const Folders &folders, const Pending &pending);
    // Gives the staged copy its names in the target. False when another writer
    // took the number first; nothing of the copy is left then. Throws,
    // leaving nothing.
    bool commit(const Folders &folders, Pending &pending) const;
    // Removes what the copy left in the target.
    static void takeBack(const Folders &folders, const Pending &pending);
    static void takeBackAll(const Folders &folders, Batch &batch, size_t from = 0);
    // Removes the copies of messages already given their names, whose
    // sources are still in place.
    static void takeBackNamed(const Folders &folders, Batch &batch);
    // Stages, syncs and commits one message on its own, from pending.number
    // on, until a number is free at the commit.
    void commitAlone(const Folders &folders, Pending &pending) const;
    // Removes the source's file, and its directory unless that holds more than
    // the attachments, by setting them aside into bin (a directory of the
    // source folder) when there is one; a directory that stays in place is
    // added to inPlace, to be removed when empty.
    void removeSource(const Folders &folders, const Pending &pending, const QString &bin,
                      QStringList &inPlace) const;
    void step(Step s) const;

    DataDirectory m_dataDirectory;
    StepHook m_stepHook;
    Disposal *m_disposal = nullptr;
};
