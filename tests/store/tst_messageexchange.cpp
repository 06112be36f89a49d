#include "common/FileError.h"
#include "app/store/MessageExchange.h"
#include "tests/support/TestFiles.h"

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

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

static QByteArray message(const QString &number)
{
    return messageBytes({{}, {}, {}, QStringLiteral("|a@x|A0"), QStringLiteral("Message ") + number},
                        QStringLiteral("<img src=\"%1/a.png\"><IMG SRC=\"%1/b.png\"><img src='%1/c.png'>"
                                       "<img src=\"%1%1/other.png\">\r\n")
                            .arg(number));
}

void TestMessageExchange::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestMessageExchange::exchangesFilesDirectoriesAndImageReferences()
{
    for (const char *n : {"3", "7"}) {
        const QString number = QString::fromLatin1(n);
        QVERIFY(TestFiles::write(path(number + QStringLiteral(".html")), message(number)));
        QVERIFY(QDir(m_dir->path()).mkpath(number));
        QVERIFY(TestFiles::write(path(number + QStringLiteral("/a.png")), "image of " + QByteArray(n)));
    }

    MessageExchange::exchange(m_dir->path(), QStringLiteral("3.html"), QStringLiteral("7.html"));

    const QByteArray formerThree = readFixture(path(QStringLiteral("7.html")));
    QVERIFY2(formerThree.contains("Message 3"), formerThree.constData());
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
    QVERIFY(QFileInfo(path(QStringLiteral("0"))).isDir());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("1"))));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
}

void TestMessageExchange::exchangeWithItselfChangesNothing()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("4.html")), message(QStringLiteral("4"))));
    MessageExchange::exchange(m_dir->path(), QStringLiteral("4.html"), QStringLiteral("4.html"));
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

    MessageExchange::exchange(m_dir->path(), QStringLiteral("0.html"), QStringLiteral("2.html"));

    QVERIFY(readFixture(path(QStringLiteral("1.html"))).contains("Message 5"));
    QVERIFY(QFileInfo(path(QStringLiteral("1"))).isDir());
    QVERIFY(readFixture(path(QStringLiteral("0.html"))).contains("Message 2"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("tamp.html"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("tamp"))));
}

QTEST_GUILESS_MAIN(TestMessageExchange)
#include "tst_messageexchange.moc"
