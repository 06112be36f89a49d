/*
 * Runs MessageExchange against real files in a temporary directory and checks that exchanging two
 * messages swaps their .html files, moves each image directory with its message and rewrites the
 * image references to the new number. init replaces m_dir before every test, so each test builds
 * its own files and no test sees another's. The other cases cover a message without a directory, a
 * message exchanged with itself, a failed rename that must leave both messages as they were, and a
 * leftover tamp.html and tamp directory that the exchange takes in. The last case checks how
 * finishInterrupted settles an exchange cut off at each of several stages.
 */
#include "common/FileError.h"
#include "app/store/MessageExchange.h"
#include "common/MessageFile.h"
#include "tests/support/TestFiles.h"
#include "tests/support/StoreFixture.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestMessageExchange : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void exchangesFilesDirectoriesAndImageReferences();
    void messageWithoutDirectory();
    void exchangeWithItselfChangesNothing();
    void failedRenameRestoresBothMessages();
    void leftoverFromACutOffExchangeIsAdopted();
    void cutOffExchangeIsSettledAtNextStart_data();
    void cutOffExchangeIsSettledAtNextStart();

private:
    // Resolves a name inside the current test's temporary directory, so it is only usable after
    // init has run.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // QTemporaryDir removes its directory when destroyed, so replacing this pointer in init
    // deletes the previous test's files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

static QByteArray message(const QString &number)
{
    // The references use three spellings: double quotes, upper-case IMG SRC and single quotes. The
    // fourth repeats the number, so for "3" it points at 33/other.png. That path contains "3/"
    // only inside "33/", so a plain text replacement would wrongly turn it into 37/.
    return messageBytes({{}, {}, {}, QStringLiteral("|a@x|A0"), QStringLiteral("Message ") + number},
                        QStringLiteral("<img src=\"%1/a.png\"><IMG SRC=\"%1/b.png\"><img src='%1/c.png'>"
                                       "<img src=\"%1%1/other.png\">\r\n")
                            .arg(number));
}

void TestMessageExchange::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Every path below depends on this directory, so the test stops at once if it could not be
    // created.
    QVERIFY(m_dir->isValid());
}

void TestMessageExchange::exchangesFilesDirectoriesAndImageReferences()
{
    // Each a.png names its owner, so after the exchange the test can tell which image directory
    // went where.
    for (const char *n : {"3", "7"}) {
        const QString number = QString::fromLatin1(n);
        QVERIFY(TestFiles::write(path(number + QStringLiteral(".html")), message(number)));
        QVERIFY(QDir(m_dir->path()).mkpath(number));
        QVERIFY(TestFiles::write(path(number + QStringLiteral("/a.png")), "image of " + QByteArray(n)));
    }

    MessageExchange::exchange(m_dir->path(), QStringLiteral("3.html"), QStringLiteral("7.html"));

    const QByteArray formerThree = readFixture(path(QStringLiteral("7.html")));
    QVERIFY2(formerThree.contains("Message 3"), formerThree.constData());
    // The upper-case SRC is expected back as lower-case src after the rewrite, while the IMG tag
    // keeps its case.
    QVERIFY(formerThree.contains("<img src=\"7/a.png\"><IMG src=\"7/b.png\"><img src='7/c.png'>"));
    // "33/" is another directory and stays as it was.
    QVERIFY(formerThree.contains("src=\"33/other.png\""));
    const QByteArray formerSeven = readFixture(path(QStringLiteral("3.html")));
    QVERIFY(formerSeven.contains("Message 7"));
    QVERIFY(formerSeven.contains("<img src=\"3/a.png\""));
    QCOMPARE(readFixture(path(QStringLiteral("7/a.png"))), QByteArray("image of 3"));
    QCOMPARE(readFixture(path(QStringLiteral("3/a.png"))), QByteArray("image of 7"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("tamp.html"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("tamp"))));
}

void TestMessageExchange::messageWithoutDirectory()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("0.html")), message(QStringLiteral("0"))));
    QVERIFY(TestFiles::write(path(QStringLiteral("1.html")), message(QStringLiteral("1"))));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("1")));

    MessageExchange::exchange(m_dir->path(), QStringLiteral("0.html"), QStringLiteral("1.html"));

    QVERIFY(readFixture(path(QStringLiteral("1.html"))).contains("Message 0"));
    QVERIFY(readFixture(path(QStringLiteral("0.html"))).contains("Message 1"));
    // Only message 1 had a directory, and it now belongs to the message named 0. The count of
    // three entries (0.html, 1.html, 0) rules out any stray file or working name.
    QVERIFY(QFileInfo(path(QStringLiteral("0"))).isDir());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("1"))));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
}

void TestMessageExchange::exchangeWithItselfChangesNothing()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("4.html")), message(QStringLiteral("4"))));
    MessageExchange::exchange(m_dir->path(), QStringLiteral("4.html"), QStringLiteral("4.html"));
    // Compared byte for byte, so exchanging a name with itself must not even rewrite the
    // references.
    QCOMPARE(readFixture(path(QStringLiteral("4.html"))), message(QStringLiteral("4")));
}

void TestMessageExchange::failedRenameRestoresBothMessages()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("3.html")), message(QStringLiteral("3"))));
    QVERIFY(TestFiles::write(path(QStringLiteral("7.html")), message(QStringLiteral("7"))));
    // A plain file where message 3's directory would go blocks message 7's
    // directory from taking that name.
    QVERIFY(TestFiles::write(path(QStringLiteral("3")), "not a directory"));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("7")));

    // The file named 3 makes the rename fail. The checks below require both .html files unchanged
    // byte for byte, directory 7 still in place and no working names left.
    QVERIFY_THROWS_EXCEPTION(FileError, MessageExchange::exchange(m_dir->path(), QStringLiteral("3.html"),
                                                                  QStringLiteral("7.html")));

    QCOMPARE(readFixture(path(QStringLiteral("3.html"))), message(QStringLiteral("3")));
    QCOMPARE(readFixture(path(QStringLiteral("7.html"))), message(QStringLiteral("7")));
    QVERIFY(QFileInfo(path(QStringLiteral("7"))).isDir());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("tamp.html"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("tamp"))));
}

void TestMessageExchange::leftoverFromACutOffExchangeIsAdopted()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("0.html")), message(QStringLiteral("0"))));
    QVERIFY(TestFiles::write(path(QStringLiteral("2.html")), message(QStringLiteral("2"))));
    QVERIFY(TestFiles::write(path(QStringLiteral("tamp.html")), message(QStringLiteral("5"))));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("tamp")));

    // tamp.html, holding message 5, and the tamp directory are already present when the exchange
    // of 0 and 2 starts. Afterwards the leftover must appear as 1.html with directory 1.
    MessageExchange::exchange(m_dir->path(), QStringLiteral("0.html"), QStringLiteral("2.html"));

    QVERIFY(readFixture(path(QStringLiteral("1.html"))).contains("Message 5"));
    QVERIFY(QFileInfo(path(QStringLiteral("1"))).isDir());
    QVERIFY(readFixture(path(QStringLiteral("0.html"))).contains("Message 2"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("tamp.html"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("tamp"))));
}

void TestMessageExchange::cutOffExchangeIsSettledAtNextStart_data()
{
    // How far the exchange of 3 and 7 came before the program died.
    QTest::addColumn<bool>("decided");
    QTest::addColumn<int>("placed"); // steps of the carrying out already done
    QTest::newRow("prepared, not decided") << false << 0;
    QTest::newRow("decided, nothing placed") << true << 0;
    QTest::newRow("decided, first directory set aside") << true << 1;
    QTest::newRow("decided, first directory placed") << true << 2;
    QTest::newRow("decided, both directories and one file placed") << true << 5;
}

// What an exchange leaves on disk when it is cut off at each stage: the next
// start (finishInterrupted) either leaves both messages as they were or
// completes the exchange; both messages always end whole with their images.
void TestMessageExchange::cutOffExchangeIsSettledAtNextStart()
{
    QFETCH(bool, decided);
    QFETCH(int, placed);
    const QString folder = m_dir->path();
    for (const char *n : {"3", "7"}) {
        const QString number = QString::fromLatin1(n);
        WRITE_FIXTURE(path(number + QStringLiteral(".html")), message(number));
        QVERIFY(QDir(folder).mkpath(number));
        WRITE_FIXTURE(path(number + QStringLiteral("/a.png")), "image of " + QByteArray(n));
    }
    // The prepared state: the new files and directories under hidden names.
    WRITE_FIXTURE(path(QStringLiteral(".exchange-first.html")),
                 MessageFile::repointedText(QString::fromLatin1(message(QStringLiteral("7"))), QStringLiteral("7"),
                                            QStringLiteral("3")).toLatin1());
    WRITE_FIXTURE(path(QStringLiteral(".exchange-second.html")),
                 MessageFile::repointedText(QString::fromLatin1(message(QStringLiteral("3"))), QStringLiteral("3"),
                                            QStringLiteral("7")).toLatin1());
    QVERIFY(QDir(folder).mkpath(QStringLiteral(".exchange-first")));
    WRITE_FIXTURE(path(QStringLiteral(".exchange-first/a.png")), "image of 7");
    QVERIFY(QDir(folder).mkpath(QStringLiteral(".exchange-second")));
    WRITE_FIXTURE(path(QStringLiteral(".exchange-second/a.png")), "image of 3");
    // The outcome depends on .exchange.txt: with it the exchange must be completed, and without it
    // both messages must stay as they were.
    if (decided)
        WRITE_FIXTURE(path(QStringLiteral(".exchange.txt")), "3\r\n7\r\n1\r\n1\r\n");
    // The moves of the carrying out in their order; the first placed entries are replayed here.
    // For example, placed 2 renames 3 to .exchange-old-first and then .exchange-first to 3.
    const QList<std::pair<QString, QString>> steps = {
        {QStringLiteral("3"), QStringLiteral(".exchange-old-first")},
        {QStringLiteral(".exchange-first"), QStringLiteral("3")},
        {QStringLiteral("7"), QStringLiteral(".exchange-old-second")},
        {QStringLiteral(".exchange-second"), QStringLiteral("7")},
        {QStringLiteral(".exchange-first.html"), QStringLiteral("3.html")},
    };
    for (int i = 0; i < placed; ++i) {
        // A rename fails onto an existing file. Only the fifth step's target, 3.html, exists, so
        // for the other steps the remove has no effect.
        QFile::remove(path(steps.at(i).second));
        QVERIFY(QDir(folder).rename(steps.at(i).first, steps.at(i).second));
    }

    MessageExchange::finishInterrupted(folder);

    // A decided exchange ends swapped, so 3.html must hold message 7 and still point at 3/;
    // otherwise each message keeps its own.
    const QString three = decided ? QStringLiteral("7") : QStringLiteral("3");
    const QString seven = decided ? QStringLiteral("3") : QStringLiteral("7");
    QVERIFY(readFixture(path(QStringLiteral("3.html"))).contains("Message " + three.toLatin1()));
    QVERIFY(readFixture(path(QStringLiteral("3.html"))).contains("src=\"3/a.png\""));
    QCOMPARE(readFixture(path(QStringLiteral("3/a.png"))), "image of " + three.toLatin1());
    QVERIFY(readFixture(path(QStringLiteral("7.html"))).contains("Message " + seven.toLatin1()));
    QVERIFY(readFixture(path(QStringLiteral("7.html"))).contains("src=\"7/a.png\""));
    QCOMPARE(readFixture(path(QStringLiteral("7/a.png"))), "image of " + seven.toLatin1());
    // Nothing hidden is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("3"), QStringLiteral("3.html"), QStringLiteral("7"), QStringLiteral("7.html")}));
}

QTEST_GUILESS_MAIN(TestMessageExchange)
#include "tst_messageexchange.moc"
