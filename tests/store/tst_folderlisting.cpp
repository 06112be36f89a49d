#include "app/store/FolderCounts.h"
#include "app/store/FolderLister.h"
#include "common/FileError.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestFolderListing : public QObject
{
    Q_OBJECT

private slots:
    void listsInTextOrderWithRowsFromTheHeader();
    void oddEntries_data();
    void oddEntries();
    void countsReadAndUnread();
    void countOnlyLeavesRowsAlone();
    void missingFolderIsEmpty();
    void unreadableFileEndsTheListingKeepingEarlierRows();
    void recountSkipsTheEmptyRow();
    void statusText();
};

void TestFolderListing::listsInTextOrderWithRowsFromTheHeader()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"2", "10", "0", "1"}) {
        const QString n = QString::fromLatin1(name);
        QVERIFY(TestFiles::write(dir.filePath(n + QStringLiteral(".html")),
                     messageBytes({QStringLiteral("   "), QStringLiteral("a.pdf|"), QStringLiteral(" "),
                                   QStringLiteral("|box@x.test|Box ") + n + QStringLiteral("0"),
                                   QStringLiteral("Subject > ") + n, QStringLiteral("Mar 3"),
                                   QStringLiteral("2KB")},
                                  QStringLiteral("<p>body</p>"))));
    }
    QList<MessageRow> rows;
    const FolderCount count = FolderLister(dir.path()).list(ListMode::Full, &rows);
    QCOMPARE(rows.size(), 4);
    QStringList order;
    for (const MessageRow &row : rows)
        order << rowFileName(row);
    QCOMPARE(order, QStringList({QStringLiteral("0.html"), QStringLiteral("1.html"),
                                 QStringLiteral("10.html"), QStringLiteral("2.html")}));
    const MessageRow expected{QStringLiteral("   10.html"), QStringLiteral("a.pdf|"), QStringLiteral(" "),
                              QStringLiteral("|box@x.test|Box 100"), QStringLiteral("Subject > 10"),
                              QStringLiteral("Mar 3"), QStringLiteral("2KB")};
    QCOMPARE(rows.at(2), expected);
    QCOMPARE(count, (FolderCount{4, 0}));
}

void TestFolderListing::oddEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("unread");

    QTest::newRow("three lines") << QStringLiteral("3.html") << QByteArray("<!>\r\n<!>\r\n<! >\r\n")
                                 << true << QString() << false;
    QTest::newRow("empty file") << QStringLiteral("4.html") << QByteArray() << true << QString() << false;
    QTest::newRow("line 4 without bar")
        << QStringLiteral("5.html") << messageBytes({{}, {}, {}, QStringLiteral("nobody1"), QStringLiteral("S")})
        << true << QStringLiteral("S") << false;
    QTest::newRow("unread marker only")
        << QStringLiteral("6.html") << messageBytes({{}, {}, {}, QStringLiteral("|"), QStringLiteral("T")})
        << true << QStringLiteral("T") << true;
    // Copied from a system that does not tell cases apart: still a message,
    // which the operations accept and the numbering counts.
    QTest::newRow("upper-case suffix")
        << QStringLiteral("5.HTML") << messageBytes({{}, {}, {}, QStringLiteral("|a|b0"), QStringLiteral("U")})
        << true << QStringLiteral("U") << true;
    QTest::newRow("not html") << QStringLiteral("7.txt") << messageBytes({{}, {}, {}, QStringLiteral("|a|b0")})
                              << false << QString() << false;
    QTest::newRow("hidden") << QStringLiteral(".8.html") << messageBytes({{}, {}, {}, QStringLiteral("|a|b0")})
                            << false << QString() << false;
}

void TestFolderListing::oddEntries()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, listed);
    QFETCH(QString, subject);
    QFETCH(bool, unread);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(TestFiles::write(dir.filePath(name), bytes));
    // A message directory that happens to end in ".html" is never a message.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("9.html")));

    QList<MessageRow> rows;
    const FolderCount count = FolderLister(dir.path()).list(ListMode::Full, &rows);
    QCOMPARE(rows.size(), listed ? 1 : 0);
    QCOMPARE(count.total(), listed ? 1 : 0);
    if (!listed)
        return;
    QCOMPARE(rowFileName(rows.first()), name);
    QCOMPARE(rows.first()[MessageColumn::Subject], subject);
    QCOMPARE(count.Unread, unread ? 1 : 0);
}

void TestFolderListing::countsReadAndUnread()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList correspondents = {QStringLiteral("|a@x|A0"), QStringLiteral("b@x|B1"),
                                        QStringLiteral("|c@x|C0"), QStringLiteral("d|e|f1")};
    for (int i = 0; i < correspondents.size(); ++i)
        QVERIFY(TestFiles::write(dir.filePath(QStringLiteral("%1.html").arg(i)),
                     messageBytes({{}, {}, {}, correspondents.at(i), QStringLiteral("s")})));
    QCOMPARE(FolderLister(dir.path()).list(ListMode::CountOnly, nullptr), (FolderCount{2, 2}));
}

void TestFolderListing::countOnlyLeavesRowsAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(TestFiles::write(dir.filePath(QStringLiteral("0.html")), messageBytes({{}, {}, {}, QStringLiteral("|a|b0")})));
    QList<MessageRow> rows{MessageRow{QStringLiteral("keep.html")}};
    FolderLister(dir.path()).list(ListMode::CountOnly, &rows);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rowFileName(rows.first()), QStringLiteral("keep.html"));
}

void TestFolderListing::missingFolderIsEmpty()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<MessageRow> rows;
    QCOMPARE(FolderLister(dir.filePath(QStringLiteral("nothing"))).list(ListMode::Full, &rows), FolderCount{});
    QVERIFY(rows.isEmpty());
}

void TestFolderListing::unreadableFileEndsTheListingKeepingEarlierRows()
{
    if (::geteuid() == 0)
        QSKIP("file permissions do not stop the superuser");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"0.html", "1.html", "2.html"})
        QVERIFY(TestFiles::write(dir.filePath(QString::fromLatin1(name)), messageBytes({{}, {}, {}, QStringLiteral("a|b1")})));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("1.html")), QFileDevice::Permissions{}));
    QList<MessageRow> rows;
    QVERIFY_THROWS_EXCEPTION(FileError, FolderLister(dir.path()).list(ListMode::Full, &rows));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rowFileName(rows.first()), QStringLiteral("0.html"));
}

void TestFolderListing::recountSkipsTheEmptyRow()
{
    QCOMPARE(countRows({MessageRow{}}), FolderCount{});
    const QList<MessageRow> rows{
        MessageRow{QStringLiteral("0.html"), {}, {}, QStringLiteral("|a|b0")},
        MessageRow{QStringLiteral(" 1.html"), {}, {}, QStringLiteral("a|b1"), {}, {}, QStringLiteral("|1KB")},
        MessageRow{QStringLiteral("2.html"), {}, {}, QString()},
    };
    QCOMPARE(countRows(rows), (FolderCount{1, 2}));
}

void TestFolderListing::statusText()
{
    QCOMPARE(folderStatusText(FolderCount{}), QStringLiteral(" Messages 0, not read 0"));
    QCOMPARE(folderStatusText(FolderCount{12, 40}), QStringLiteral(" Messages 52, not read 12"));
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
