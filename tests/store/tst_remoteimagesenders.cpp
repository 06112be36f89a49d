/*
 * Tests RemoteImageSenders, a list of sender addresses kept one per line in a file. allow() writes
 * the file at once, and a new instance built on the same path sees what an earlier one allowed. A
 * second test puts a folder where the file belongs. Reading it then allows nobody, and writing
 * reports the failure as a FileError.
 */
#include "app/store/RemoteImageSenders.h"
#include "common/FileError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestRemoteImageSenders : public QObject
{
    Q_OBJECT

private slots:
    void remembersSendersAcrossInstances();
    void unreadableFileAllowsNobodyAndWritingReportsIt();
};

namespace {
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker text tells a missing file apart from an empty one when a comparison fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

void TestRemoteImageSenders::remembersSendersAcrossInstances()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(RemoteImageSenders::FileName);
    RemoteImageSenders senders(path);
    QVERIFY(!senders.allows(QStringLiteral("ann@zentrio.test")));
    QVERIFY(!senders.allows(QString()));

    // Blanks are trimmed and case is folded, so the next call adds nothing.
    senders.allow(QStringLiteral(" Ann@Zentrio.test "));
    senders.allow(QStringLiteral("ann@zentrio.test")); // once only
    // The empty address is skipped and never reaches the file.
    senders.allow(QString());
    senders.allow(QStringLiteral("bob@zentrio.test"));
    // Each address is stored once, lowercased, in the order first allowed, each line ended by
    // CRLF.
    QCOMPARE(contentOf(path), QByteArray("ann@zentrio.test\r\nbob@zentrio.test\r\n"));

    // Another instance, as after a restart, reads the same file.
    const RemoteImageSenders again(path);
    // Matching ignores case, so a differently cased address is still allowed.
    QVERIFY(again.allows(QStringLiteral("ANN@zentrio.test")));
    QVERIFY(again.allows(QStringLiteral("bob@zentrio.test")));
    QVERIFY(!again.allows(QStringLiteral("cy@zentrio.test")));
    // No temporary file stays beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{RemoteImageSenders::FileName});
}

void TestRemoteImageSenders::unreadableFileAllowsNobodyAndWritingReportsIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder in the file's place can be neither read nor replaced.
    const QString path = dir.filePath(RemoteImageSenders::FileName);
    QVERIFY(QDir(dir.path()).mkdir(RemoteImageSenders::FileName));
    RemoteImageSenders senders(path);
    QVERIFY(!senders.allows(QStringLiteral("ann@zentrio.test")));
    // The failed read leaves allows() answering no, while allow() throws instead of returning
    // quietly.
    QVERIFY_THROWS_EXCEPTION(FileError, senders.allow(QStringLiteral("ann@zentrio.test")));
}

QTEST_GUILESS_MAIN(TestRemoteImageSenders)
#include "tst_remoteimagesenders.moc"
