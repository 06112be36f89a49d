#include "common/FileError.h"
#include "app/store/Disposal.h"
#include "app/store/MessageMover.h"
#include "tests/support/StoreFixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

const QString html = QStringLiteral(".html");

// A downloaded message 5 with two files in its directory and image references
// of every spelling, some of them into other directories; the body holds a
// byte that is not UTF-8, which must travel unchanged.
const QByteArray body5 = "<img src=\"5/a.png\"><IMG SRC=\"5/b.gif\"><img src='5/a.png'>"
                         "<img Src=\"5/b.gif\"><img src=\"55/x.png\"><img src=\"15/y.png\">caf\xe9\r\n"
                         "last line without end";
const QByteArray repointedBody0 = "<img src=\"0/a.png\"><IMG src=\"0/b.gif\"><img src='0/a.png'>"
                                  "<img src=\"0/b.gif\"><img src=\"55/x.png\"><img src=\"15/y.png\">caf\xe9\r\n"
                                  "last line without end";
const QMap<QString, QByteArray> files5 = {{QStringLiteral("a.png"), QByteArray("PNG\0\x01", 5)},
                                          {QStringLiteral("b.gif"), QByteArray("GIF89a")}};

// Whether the folder holds message <number> whole: its file with these bytes
// and exactly these files in its directory.
bool holdsWhole(const QString &folder, int number, const QByteArray &bytes,
                const QMap<QString, QByteArray> &files)
{
    const QString n = QString::number(number);
    if (StoreFixture::readFile(folder + u'/' + n + html) != bytes)
        return false;
    const auto dir = StoreFixture::snapshot(folder + u'/' + n);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (dir.value(it.key()) != it.value())
            return false;
    }
    return true;
}

} // namespace

class TestMessageMover : public QObject
{
    Q_OBJECT

private slots:
    void moveTakesNextFreeNumberAndRepointsImages();
    void markedRowsMoveInListOrder();
    void deleteMovesIntoRemovedThenErases();
    void clearLeavesDirectoriesWithoutFile();
    void upperCaseNamesAreMessagesToo();
    void failedMoveLeavesEverythingAsItWas_data();
    void failedMoveLeavesEverythingAsItWas();
    void leftoverDirectoryWithSameFilesIsJoined();
    void largeMoveSkipsTakenNumbersAndLeavesNoSource_data();
    void largeMoveSkipsTakenNumbersAndLeavesNoSource();
    void failureInLaterBatchStopsAtItsMessage();
    void sourceThatStaysStopsTheMoveAndTakesBackTheNextBatch();
    void linkedDirectoryIsCopiedAndLeftAlone();
    void interruptedMoveLosesNothing();
    void crashedMoveLosesNothing();
};

void TestMessageMover::moveTakesNextFreeNumberAndRepointsImages()
{
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString inbox = fx.folder(MessageFolder::Inbox);
    const QString sent = fx.folder(MessageFolder::Sent);
    const QByteArray original = StoreFixture::message("|me@x|Me0", body5, "   ");
    QVERIFY(StoreFixture::addMessage(inbox, 5, original, files5));
    for (const int n : {0, 1, 3})
        QVERIFY(StoreFixture::addMessage(sent, n, StoreFixture::message("s@x|S1", "sent")));
    const auto sentBefore = StoreFixture::snapshot(sent);

    MessageMover mover(fx.data());
    // Column 0 holds the importance before the name.
    const MessageRow row = StoreFixture::row(QStringLiteral("   5.html"));
    const auto moved = mover.moveMarked(MessageFolder::Inbox, MessageFolder::Sent, {row});

    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first().fileName, QStringLiteral("5.html"));
    QCOMPARE(moved.first().newNumber, 2);
    // Header untouched (still unread, still high), references re-pointed, every other byte kept.
    QVERIFY(holdsWhole(sent, 2, StoreFixture::message("|me@x|Me0", QByteArray(repointedBody0).replace("0/", "2/"), "   "),
                       files5));
    QCOMPARE(StoreFixture::snapshot(inbox), (QMap<QString, QByteArray>()));
    auto expectedSent = sentBefore;
    expectedSent.insert(QStringLiteral("2.html"), StoreFixture::readFile(sent + QStringLiteral("/2.html")));
    expectedSent.insert(QStringLiteral("2/"), {});
    for (auto it = files5.cbegin(); it != files5.cend(); ++it)
        expectedSent.insert(QStringLiteral("2/") + it.key(), it.value());
    QCOMPARE(StoreFixture::snapshot(sent), expectedSent); // no staging left behind
}

void TestMessageMover::markedRowsMoveInListOrder()
{
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString drafts = fx.folder(MessageFolder::Drafts);
    const QString removed = fx.folder(MessageFolder::Removed);
    // A draft has no message directory; a move gives it an empty one.
    QVERIFY(StoreFixture::addMessage(drafts, 7, StoreFixture::message("|to@x|Acc0", "seven")));
    QVERIFY(StoreFixture::addMessage(drafts, 8, StoreFixture::message("|to@x|Acc0", "eight")));
    QVERIFY(StoreFixture::addMessage(drafts, 9, StoreFixture::message("|to@x|Acc0", "nine")));
    for (const int n : {0, 1, 3})
        QVERIFY(StoreFixture::addMessage(removed, n, StoreFixture::message("r@x|R1", "old")));

    QList<MessageRow> rows = {StoreFixture::row(QStringLiteral("9.html")),
                              StoreFixture::row(QStringLiteral("8.html"), {}, false),
                              StoreFixture::row(QStringLiteral("7.html"))};
    QStringList seen;
    MessageMover mover(fx.data());
    mover.moveMarked(MessageFolder::Drafts, MessageFolder::Removed, rows,
                     [&](const MessageMover::MovedMessage &m) {
                         seen << m.fileName + u'>' + QString::number(m.newNumber);
                         rows.clear(); // the list may change meanwhile; the move goes on as begun
                     });

    QCOMPARE(seen, (QStringList{QStringLiteral("9.html>2"), QStringLiteral("7.html>4")}));
    QVERIFY(StoreFixture::readFile(removed + QStringLiteral("/2.html")).endsWith("nine"));
    QVERIFY(StoreFixture::readFile(removed + QStringLiteral("/4.html")).endsWith("seven"));
    QVERIFY(QFileInfo(removed + QStringLiteral("/2")).isDir());
    QVERIFY(QFileInfo(removed + QStringLiteral("/4")).isDir());
    QCOMPARE(QDir(drafts).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("8.html")});
}

void TestMessageMover::deleteMovesIntoRemovedThenErases()
{
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString inbox = fx.folder(MessageFolder::Inbox);
    const QString removed = fx.folder(MessageFolder::Removed);
    QVERIFY(StoreFixture::addMessage(inbox, 5, StoreFixture::message("|me@x|Me0", body5), files5));
    QVERIFY(StoreFixture::addMessage(removed, 1, StoreFixture::message("k@x|K1", "kept")));
    MessageMover mover(fx.data());

    const auto first = mover.deleteMarked(MessageFolder::Inbox, {StoreFixture::row(QStringLiteral("5.html"))});
    QCOMPARE(first.first().newNumber, 0);
    QVERIFY(holdsWhole(removed, 0, StoreFixture::message("|me@x|Me0", repointedBody0), files5));
    QVERIFY(!QFile::exists(inbox + QStringLiteral("/5.html")));

    const auto second = mover.deleteMarked(MessageFolder::Removed, {StoreFixture::row(QStringLiteral("0.html")),
                                                                    StoreFixture::row(QStringLiteral("1.html"), {}, false)});
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first().newNumber, -1);
    QCOMPARE(QDir(removed).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("1.html")});
}

void TestMessageMover::clearLeavesDirectoriesWithoutFile()
{
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString removed = fx.folder(MessageFolder::Removed);
    QVERIFY(StoreFixture::addMessage(removed, 12, StoreFixture::message("a@x|A1", "x"),
                                     {{QStringLiteral("doc.pdf"), "pdf"}}));
    QVERIFY(QDir().mkpath(removed + QStringLiteral("/40")));
    QVERIFY(StoreFixture::writeFile(removed + QStringLiteral("/40/keep.txt"), "orphan"));

    MessageMover mover(fx.data());
    QCOMPARE(mover.clearRemoved(), QStringList{QStringLiteral("12.html")});
    QCOMPARE(StoreFixture::snapshot(removed),
             (QMap<QString, QByteArray>{{QStringLiteral("40/"), {}},
                                        {QStringLiteral("40/keep.txt"), "orphan"}}));
    QVERIFY(!MessageMover::listHoldsMessage({MessageRow{}}));
}

void TestMessageMover::upperCaseNamesAreMessagesToo()
{
    StoreFixture fx;
    const QString inbox = fx.folder(MessageFolder::Inbox);
    const QString sent = fx.folder(MessageFolder::Sent);
    const QString removed = fx.folder(MessageFolder::Removed);
    QVERIFY(StoreFixture::addMessage(inbox, 5, StoreFixture::message("|me@x|Me0", body5), files5));
    QVERIFY(QFile::rename(inbox + QStringLiteral("/5.html"), inbox + QStringLiteral("/5.HTML")));
    // Numbers 0 and 1 of Sent are taken, whatever the case of their names.
    QVERIFY(StoreFixture::writeFile(sent + QStringLiteral("/0.HTML"), StoreFixture::message("s@x|S1", "zero")));
    QVERIFY(StoreFixture::writeFile(sent + QStringLiteral("/1.Html"), StoreFixture::message("s@x|S1", "one")));

    MessageMover mover(fx.data());
    const auto moved = mover.moveMarked(MessageFolder::Inbox, MessageFolder::Sent,
                                        {StoreFixture::row(QStringLiteral("5.HTML"))});
    QCOMPARE(moved.first().newNumber, 2);
    QVERIFY(holdsWhole(sent, 2, StoreFixture::message("|me@x|Me0", QByteArray(repointedBody0).replace("0/", "2/")),
                       files5));
    QCOMPARE(StoreFixture::snapshot(inbox), (QMap<QString, QByteArray>()));
    QCOMPARE(StoreFixture::readFile(sent + QStringLiteral("/0.HTML")), StoreFixture::message("s@x|S1", "zero"));

    // Deleted, it goes to Removed and is erased from there like any message.
    QVERIFY(StoreFixture::writeFile(removed + QStringLiteral("/0.HTML"), StoreFixture::message("r@x|R1", "old")));
    const auto deleted = mover.deleteMarked(MessageFolder::Sent, {StoreFixture::row(QStringLiteral("0.HTML"))});
    QCOMPARE(deleted.first().newNumber, 1);
    QCOMPARE(StoreFixture::readFile(removed + QStringLiteral("/1.html")), StoreFixture::message("s@x|S1", "zero"));
    mover.deleteMarked(MessageFolder::Removed, {StoreFixture::row(QStringLiteral("0.HTML"))});
    QCOMPARE(QDir(removed).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("1"), QStringLiteral("1.html")}));
}

void TestMessageMover::failedMoveLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("target folder missing") << QStringLiteral("no target folder");
    QTest::newRow("other file of same name in leftover directory") << QStringLiteral("clash");
    QTest::newRow("source file missing") << QStringLiteral("no source");
}

void TestMessageMover::failedMoveLeavesEverythingAsItWas()
{
    QFETCH(QString, obstacle);
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString inbox = fx.folder(MessageFolder::Inbox);
    const QString sent = fx.folder(MessageFolder::Sent);
    QVERIFY(StoreFixture::addMessage(inbox, 5, StoreFixture::message("|me@x|Me0", body5), files5));
    if (obstacle == QStringLiteral("no target folder")) {
        QVERIFY(QDir(sent).removeRecursively());
    } else if (obstacle == QStringLiteral("clash")) {
        // A directory 0/ without 0.html, holding a different a.png: never replaced.
        QVERIFY(QDir().mkpath(sent + QStringLiteral("/0")));
        QVERIFY(StoreFixture::writeFile(sent + QStringLiteral("/0/a.png"), "someone else's"));
    }
    const QString name = obstacle == QStringLiteral("no source") ? QStringLiteral("6.html")
                                                                  : QStringLiteral("5.html");
    const auto inboxBefore = StoreFixture::snapshot(inbox);
    const auto sentBefore = StoreFixture::snapshot(sent);

    MessageMover mover(fx.data());
    QVERIFY_THROWS_EXCEPTION(FileError, mover.moveMessage(MessageFolder::Inbox, MessageFolder::Sent, name));
    QCOMPARE(StoreFixture::snapshot(inbox), inboxBefore);
    QCOMPARE(StoreFixture::snapshot(sent), sentBefore);
}

void TestMessageMover::leftoverDirectoryWithSameFilesIsJoined()
{
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString inbox = fx.folder(MessageFolder::Inbox);
    const QString sent = fx.folder(MessageFolder::Sent);
    QVERIFY(StoreFixture::addMessage(inbox, 5, StoreFixture::message("|me@x|Me0", body5), files5));
    // What an interrupted earlier move of the same message leaves behind.
    QVERIFY(QDir().mkpath(sent + QStringLiteral("/0")));
    QVERIFY(StoreFixture::writeFile(sent + QStringLiteral("/0/a.png"), files5.value(QStringLiteral("a.png"))));

    MessageMover mover(fx.data());
    QCOMPARE(mover.moveMessage(MessageFolder::Inbox, MessageFolder::Sent, QStringLiteral("5.html")), 0);
    QVERIFY(holdsWhole(sent, 0, StoreFixture::message("|me@x|Me0", repointedBody0), files5));
    QCOMPARE(StoreFixture::snapshot(sent).size(), 4); // 0.html, 0/, 0/a.png, 0/b.gif
    QCOMPARE(StoreFixture::snapshot(inbox).size(), 0);
}

void TestMessageMover::largeMoveSkipsTakenNumbersAndLeavesNoSource_data()
{
    QTest::addColumn<bool>("inBackground");
    QTest::newRow("sources removed by the move") << false;
    QTest::newRow("sources removed in the background") << true;
}

// A command over many messages looks the target's numbers up once and lets
// the sources go by setting them aside: the new numbers skip every spelling
// in use, every message arrives whole, and of the sources nothing stays but
// what never was the message's (a subdirectory of its directory).
void TestMessageMover::largeMoveSkipsTakenNumbersAndLeavesNoSource()
{
    QFETCH(bool, inBackground);
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString inbox = fx.folder(MessageFolder::Inbox);
    const QString sent = fx.folder(MessageFolder::Sent);
    auto bytesOf = [](int number) {
        const QByteArray n = QByteArray::number(number);
        return StoreFixture::message("|me@x|Me0", "<img src=\"" + n + "/a.png\"><img src=\"" + n + "/b.gif\">");
    };
    constexpr int Count = MessageMover::BatchSize + 3;
    QList<MessageRow> rows;
    for (int n = 0; n < Count; ++n) {
        QVERIFY(StoreFixture::addMessage(inbox, n, bytesOf(n), files5));
        rows << StoreFixture::row(QString::number(n) + html);
    }
    QVERIFY(QDir().mkpath(inbox + QStringLiteral("/7/notes")));
    QVERIFY(StoreFixture::writeFile(inbox + QStringLiteral("/7/notes/n.txt"), "kept"));
    for (const char *taken : {"0.HTML", "2.Html", "3.html"})
        QVERIFY(StoreFixture::writeFile(sent + u'/' + QLatin1StringView(taken), StoreFixture::message("s@x|S1", "")));

    Disposal disposal;
    MessageMover mover(fx.data());
    if (inBackground)
        mover.setDisposal(&disposal);
    const auto moved = mover.moveMarked(MessageFolder::Inbox, MessageFolder::Sent, rows);
    disposal.wait();

    QCOMPARE(moved.size(), Count);
    int expected = 1;
    for (int i = 0; i < Count; ++i, ++expected) {
        while (expected == 2 || expected == 3)
            ++expected;
        QCOMPARE(moved.at(i).fileName, QString::number(i) + html);
        QCOMPARE(moved.at(i).newNumber, expected);
        QVERIFY2(holdsWhole(sent, expected, bytesOf(expected), files5), qPrintable(QString::number(i)));
    }
    QCOMPARE(StoreFixture::snapshot(inbox),
             (QMap<QString, QByteArray>{{QStringLiteral("7/"), {}},
                                        {QStringLiteral("7/notes/"), {}},
                                        {QStringLiteral("7/notes/n.txt"), "kept"}}));
}

// A failure in a later batch, staged while the batch before it is being
// named, stops the command at its message: every message before it moves
// whole, those after it stay untouched, and no staging or set-aside
// directory stays behind in either folder.
void TestMessageMover::failureInLaterBatchStopsAtItsMessage()
{
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString inbox = fx.folder(MessageFolder::Inbox);
    const QString sent = fx.folder(MessageFolder::Sent);
    // Message <tag>, its image references pointing into directory <number>.
    auto bytesOf = [](int number, int tag) {
        return StoreFixture::message("|me@x|Me0", "<img src=\"" + QByteArray::number(number) + "/a.png\">"
                                                      + QByteArray::number(tag));
    };
    constexpr int Count = MessageMover::BatchSize + 5;
    constexpr int Missing = MessageMover::BatchSize + 2; // listed, but gone from the folder
    QList<MessageRow> rows;
    for (int n = 0; n < Count; ++n) {
        if (n != Missing)
            QVERIFY(StoreFixture::addMessage(inbox, n, bytesOf(n, n), files5));
        rows << StoreFixture::row(QString::number(n) + html);
    }
    // Number 0 is taken, so every message is re-pointed on its way.
    QVERIFY(StoreFixture::writeFile(sent + QStringLiteral("/0.html"), StoreFixture::message("s@x|S1", "")));
    QMap<QString, QByteArray> untouched;
    const auto inboxBefore = StoreFixture::snapshot(inbox);
    for (auto it = inboxBefore.cbegin(); it != inboxBefore.cend(); ++it) {
        if (it.key().split(u'/').first().split(u'.').first().toInt() > Missing)
            untouched.insert(it.key(), it.value());
    }

    QStringList seen;
    MessageMover mover(fx.data());
    QVERIFY_THROWS_EXCEPTION(FileError, mover.moveMarked(MessageFolder::Inbox, MessageFolder::Sent, rows,
                                                         [&](const MessageMover::MovedMessage &m) {
                                                             seen << m.fileName;
                                                         }));

    QCOMPARE(seen.size(), Missing);
    for (int n = 0; n < Missing; ++n) {
        QCOMPARE(seen.at(n), QString::number(n) + html);
        QVERIFY2(holdsWhole(sent, n + 1, bytesOf(n + 1, n), files5), qPrintable(QString::number(n)));
    }
    QCOMPARE(StoreFixture::snapshot(inbox), untouched);
    QCOMPARE(StoreFixture::snapshot(sent).size(), 1 + 4 * Missing); // n.html, n/, n/a.png, n/b.gif
    for (const QString &folder : {inbox, sent})
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(
                     QRegularExpression(QStringLiteral("^\\."))),
                 QStringList());
}

// The sources of a batch are set aside while the next batch gets its names.
// A source that cannot be set aside stops the command there: the messages
// before it have moved, it and the rest of its batch are whole in both
// folders (their copies were named and on the disk first), and the next
// batch, named meanwhile, is taken back out of the target.
void TestMessageMover::sourceThatStaysStopsTheMoveAndTakesBackTheNextBatch()
{
    StoreFixture fx;
    QVERIFY(fx.isValid());
    const QString inbox = fx.folder(MessageFolder::Inbox);
    const QString sent = fx.folder(MessageFolder::Sent);
    auto bytesOf = [](int number) {
        return StoreFixture::message("|me@x|Me0", "<img src=\"" + QByteArray::number(number) + "/a.png\">");
    };
    constexpr int Count = MessageMover::BatchSize + 5;
    constexpr int Stays = 3; // the source that cannot be set aside
    QList<MessageRow> rows;
    for (int n = 0; n < Count; ++n) {
        QVERIFY(StoreFixture::addMessage(inbox, n, bytesOf(n), files5));
        rows << StoreFixture::row(QString::number(n) + html);
    }
    const auto inboxBefore = StoreFixture::snapshot(inbox);

    QStringList seen;
    MessageMover mover(fx.data());
    int sourcesReached = 0;
    mover.setStepHook([&](MessageMover::Step s) {
        if (s == MessageMover::Step::MessageCommitted && sourcesReached++ == Stays)
            throw FileError(inbox + QStringLiteral("/3.html"), QStringLiteral("Permission denied"));
    });
    QVERIFY_THROWS_EXCEPTION(FileError, mover.moveMarked(MessageFolder::Inbox, MessageFolder::Sent, rows,
                                                         [&](const MessageMover::MovedMessage &m) {
                                                             seen << m.fileName;
                                                         }));

    QCOMPARE(seen, (QStringList{QStringLiteral("0.html"), QStringLiteral("1.html"), QStringLiteral("2.html")}));
    for (int n = 0; n < MessageMover::BatchSize; ++n)
        QVERIFY2(holdsWhole(sent, n, bytesOf(n), files5), qPrintable(QString::number(n)));
    QMap<QString, QByteArray> left = inboxBefore;
    for (auto it = inboxBefore.cbegin(); it != inboxBefore.cend(); ++it) {
        if (it.key().split(u'/').first().split(u'.').first().toInt() < Stays)
            left.remove(it.key());
    }
    QCOMPARE(StoreFixture::snapshot(inbox), left);
    QCOMPARE(StoreFixture::snapshot(sent).size(), 4 * MessageMover::BatchSize); // n.html, n/, n/a.png, n/b.gif
    for (const QString &folder : {inbox, sent})
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(
                     QRegularExpression(QStringLiteral("^\\."))),
                 QStringList());
}

// A message directory that is a link leads to files that are not the
// folder's: they travel with the message as copies and stay where they are.
void TestMessageMover::linkedDirectoryIsCopiedAndLeftAlone()
{
    StoreFixture fx;
    QTemporaryDir elsewhere;
    QVERIFY(fx.isValid() && elsewhere.isValid());
    const QString inbox = fx.folder(MessageFolder::Inbox);
    const QString sent = fx.folder(MessageFolder::Sent);
    for (auto it = files5.cbegin(); it != files5.cend(); ++it)
        QVERIFY(StoreFixture::writeFile(elsewhere.filePath(it.key()), it.value()));
    QVERIFY(StoreFixture::addMessage(inbox, 5, StoreFixture::message("|me@x|Me0", body5)));
    QVERIFY(QFile::link(elsewhere.path(), inbox + QStringLiteral("/5")));

    MessageMover mover(fx.data());
    QCOMPARE(mover.moveMessage(MessageFolder::Inbox, MessageFolder::Sent, QStringLiteral("5.html")), 0);
    QVERIFY(holdsWhole(sent, 0, StoreFixture::message("|me@x|Me0", repointedBody0), files5));
    QVERIFY(!QFileInfo(sent + QStringLiteral("/0")).isSymLink());
    QVERIFY(!QFile::exists(inbox + QStringLiteral("/5.html")));
    QCOMPARE(StoreFixture::snapshot(elsewhere.path()), files5);
}

// The hook throws at its k-th call, for every k until the move runs through.
// Before the message is committed to the target, a failure must leave both
// folders exactly as they were; after it, the message is whole in the target.
void TestMessageMover::interruptedMoveLosesNothing()
{
    const QByteArray source = StoreFixture::message("|me@x|Me0", body5);
    const QByteArray target = StoreFixture::message("|me@x|Me0", repointedBody0);
    bool committed = false;
    int k = 0;
    for (;; ++k) {
        StoreFixture fx;
        QVERIFY(fx.isValid());
        const QString inbox = fx.folder(MessageFolder::Inbox);
        const QString sent = fx.folder(MessageFolder::Sent);
        QVERIFY(StoreFixture::addMessage(inbox, 5, source, files5));
        const auto inboxBefore = StoreFixture::snapshot(inbox);

        MessageMover mover(fx.data());
        int calls = 0;
        MessageMover::Step stepReached{};
        mover.setStepHook([&](MessageMover::Step s) {
            if (calls++ == k) {
                stepReached = s;
                throw std::runtime_error("interrupted");
            }
        });
        try {
            mover.moveMessage(MessageFolder::Inbox, MessageFolder::Sent, QStringLiteral("5.html"));
            break; // ran through: every step was interrupted once
        } catch (const std::runtime_error &) {
        }
        if (stepReached == MessageMover::Step::MessageCommitted)
            committed = true;
        if (!committed) {
            QVERIFY2(StoreFixture::snapshot(inbox) == inboxBefore, qPrintable(QString::number(k)));
            QVERIFY2(StoreFixture::snapshot(sent).isEmpty(), qPrintable(QString::number(k)));
        } else {
            QVERIFY2(holdsWhole(sent, 0, target, files5), qPrintable(QString::number(k)));
        }
    }
    QVERIFY(committed);
    QCOMPARE(k, 10); // staging, 2 files, message, directory, commit, source file, 2 files, directory
}

// A crash (the process ends at step k, no clean-up runs) may leave a duplicate
// but never a message that is missing or incomplete wherever its file is.
void TestMessageMover::crashedMoveLosesNothing()
{
#ifndef Q_OS_UNIX
    QSKIP("needs fork()");
#else
    const QByteArray source = StoreFixture::message("|me@x|Me0", body5);
    const QByteArray target = StoreFixture::message("|me@x|Me0", repointedBody0);
    for (int k = 0;; ++k) {
        StoreFixture fx;
        QVERIFY(fx.isValid());
        const QString inbox = fx.folder(MessageFolder::Inbox);
        const QString sent = fx.folder(MessageFolder::Sent);
        QVERIFY(StoreFixture::addMessage(inbox, 5, source, files5));

        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            MessageMover mover(fx.data());
            int calls = 0;
            mover.setStepHook([&](MessageMover::Step) {
                if (calls++ == k)
                    _exit(0);
            });
            try {
                mover.moveMessage(MessageFolder::Inbox, MessageFolder::Sent, QStringLiteral("5.html"));
            } catch (...) {
                _exit(2);
            }
            _exit(1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QVERIFY(WEXITSTATUS(status) != 2);

        const bool inSource = QFile::exists(inbox + QStringLiteral("/5.html"));
        const bool inTarget = QFile::exists(sent + QStringLiteral("/0.html"));
        const QByteArray where = "crash at step " + QByteArray::number(k);
        QVERIFY2(inSource || inTarget, where.constData());
        if (inSource)
            QVERIFY2(holdsWhole(inbox, 5, source, files5), where.constData());
        if (inTarget)
            QVERIFY2(holdsWhole(sent, 0, target, files5), where.constData());
        if (WEXITSTATUS(status) == 1)
            break;
    }
#endif
}

QTEST_GUILESS_MAIN(TestMessageMover)
#include "tst_messagemover.moc"
