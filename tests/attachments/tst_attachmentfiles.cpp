/*
 * Tests the helpers that parse a bar-separated list of attachment names, copy the listed files out
 * of a message folder, and empty a staging folder. Each test builds its folders in a fresh
 * temporary directory, then checks exactly which files end up in the target. Copying must skip
 * missing names, never overwrite existing files, and refuse every name or link that would reach
 * outside the message folder.
 */
#include "app/store/AttachmentFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class AttachmentFilesTest : public QObject
{
    Q_OBJECT

private:
    static QStringList filesIn(const QString &path)
    {
        // Hidden files are included and the list is sorted by name, so stray dot files also fail
        // the comparisons.
        return QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << "" << QStringList();
        QTest::newRow("two") << "a.pdf|b.doc|" << QStringList{ u"a.pdf"_s, u"b.doc"_s };
        // Only names followed by a bar are taken, so the unterminated "b.doc" is dropped.
        QTest::newRow("last without bar ignored") << "a.pdf|b.doc" << QStringList{ u"a.pdf"_s };
        // Parsing keeps duplicates; `copyInto` is left to deal with them.
        QTest::newRow("same name twice") << "a|a|" << QStringList{ u"a"_s, u"a"_s };
    }
    void names()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, names);
        QCOMPARE(AttachmentFiles::names(list), names);
    }

    void copiesListedAndNeverOverwrites()
    {
        QTemporaryDir root;
        const QString message = root.filePath(QStringLiteral("INBOX/3"));
        const QString target = root.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(message) && QDir().mkpath(target));
        QVERIFY(TestFiles::write(message + QStringLiteral("/a.pdf"), "A"));
        QVERIFY(TestFiles::write(message + QStringLiteral("/b.doc"), "B"));
        QVERIFY(TestFiles::write(message + QStringLiteral("/unlisted.txt"), "U"));
        QVERIFY(TestFiles::write(target + QStringLiteral("/b.doc"), "mine"));

        const QStringList copied = AttachmentFiles::copyInto(
            message, AttachmentFiles::names(QStringLiteral("a.pdf|b.doc|missing.zip|a.pdf|")), target);
        // "b.doc" already exists in the target, "missing.zip" does not exist, "unlisted.txt" was
        // never asked for, and the second "a.pdf" is not reported again.
        QCOMPARE(copied, QStringList{ QStringLiteral("a.pdf") });
        QCOMPARE(readFixture(target + QStringLiteral("/a.pdf")), QByteArray("A"));
        // The existing file keeps its own content rather than the message's copy.
        QCOMPARE(readFixture(target + QStringLiteral("/b.doc")), QByteArray("mine"));
        QCOMPARE(filesIn(target), (QStringList{ QStringLiteral("a.pdf"), QStringLiteral("b.doc") }));
    }

    void hostileNamesStayInside()
    {
        QTemporaryDir root;
        const QString message = root.filePath(QStringLiteral("INBOX/3"));
        const QString target = root.filePath(QStringLiteral("out/target"));
        QVERIFY(QDir().mkpath(message) && QDir().mkpath(target));
        QVERIFY(TestFiles::write(root.filePath(QStringLiteral("secret.txt")), "S"));
        QVERIFY(TestFiles::write(root.filePath(QStringLiteral("INBOX/3.html")), "M"));
        // The link lies inside the message folder but points outside it, so a copy would leak the
        // secret file.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("secret.txt")), message + QStringLiteral("/link.txt")));

        const QStringList hostile = {
            QStringLiteral("../../secret.txt"), QStringLiteral("../3.html"), QStringLiteral(".."),
            QStringLiteral("/etc/passwd"), QStringLiteral("a\\b"), QString(), QStringLiteral("link.txt"),
        };
        // Every name is refused: parent steps, a sibling file, "..", an absolute path, a
        // backslash, an empty name and the outside link.
        QVERIFY(AttachmentFiles::copyInto(message, hostile, target).isEmpty());
        QVERIFY(filesIn(target).isEmpty());
        // The parent of the target must stay empty too, which catches names that climb one level
        // out of it.
        QVERIFY(filesIn(root.filePath(QStringLiteral("out"))).isEmpty());
        QCOMPARE(readFixture(root.filePath(QStringLiteral("secret.txt"))), QByteArray("S"));
    }

    void stagingFolderShowsOnlyTheLastMessage()
    {
        QTemporaryDir root;
        const QString staging = root.filePath(QStringLiteral("ATTACHMENTS"));
        const QString one = root.filePath(QStringLiteral("1"));
        const QString two = root.filePath(QStringLiteral("2"));
        // The "sub" folder under `two` is not listed, so it must not appear in staging.
        QVERIFY(QDir().mkpath(staging) && QDir().mkpath(one) && QDir().mkpath(two + QStringLiteral("/sub")));
        QVERIFY(TestFiles::write(one + QStringLiteral("/x.txt"), "1"));
        QVERIFY(TestFiles::write(two + QStringLiteral("/y.txt"), "2"));
        QVERIFY(TestFiles::write(root.filePath(QStringLiteral("keep.txt")), "K"));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("keep.txt")), staging + QStringLiteral("/link")));

        AttachmentFiles::emptyFolder(staging);
        AttachmentFiles::copyInto(one, { QStringLiteral("x.txt") }, staging);
        AttachmentFiles::emptyFolder(staging);
        AttachmentFiles::copyInto(two, { QStringLiteral("y.txt") }, staging);
        // The second emptying removed the earlier "x.txt", so only the last message's file is
        // left.
        QCOMPARE(filesIn(staging), QStringList{ QStringLiteral("y.txt") });
        // Emptying removed the link, not what it pointed to.
        QCOMPARE(readFixture(root.filePath(QStringLiteral("keep.txt"))), QByteArray("K"));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(AttachmentFilesTest)
#include "tst_attachmentfiles.moc"
