/*
 * Tests the new-mail check. NewMail::inboxFiles takes a set of the inbox's file names, and
 * NewMail::since compares the inbox with such a set, counting the message files added since and
 * listing the senders it could read. A second test switches the notify-new-mail preference off and
 * on and checks that the other lines of its settings file survive. Each test builds its own
 * StoreFixture data directory.
 */
#include "app/store/NewMail.h"
#include "tests/support/StoreFixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestNewMail : public QObject
{
    Q_OBJECT

private slots:
    void arrivedAreTheFilesAddedSinceWithTheirSenders();
    void preferenceKeepsOtherLines();
};

void TestNewMail::arrivedAreTheFilesAddedSinceWithTheirSenders()
{
    StoreFixture store;
    QVERIFY(store.isValid());
    const QString inbox = store.folder(MessageFolder::Inbox);
    QVERIFY(StoreFixture::writeFile(inbox + u"/0.html"_s, StoreFixture::message("anna@x.test|Anna0", "old")));
    const QSet<QString> before = NewMail::inboxFiles(store.data());
    QCOMPARE(before, QSet<QString>{u"0.html"_s});

    QVERIFY(StoreFixture::writeFile(inbox + u"/10.html"_s, StoreFixture::message("|ben@x.test|Ben0", "new")));
    QVERIFY(StoreFixture::writeFile(inbox + u"/2.html"_s, StoreFixture::message("|cleo@x.test|0", "new")));
    // Unreadable as a message: counted, no sender.
    QVERIFY(StoreFixture::writeFile(inbox + u"/3.html"_s, QByteArray()));
    QVERIFY(QDir().mkpath(inbox + u"/10"_s));

    // Only the three new .html files count; the directory named 10 does not.
    const NewMail::Arrived arrived = NewMail::since(store.data(), before);
    QCOMPARE(arrived.count, 3);
    // In number order; a sender without a name is named by the address.
    QCOMPARE(arrived.senders, (QStringList{u"cleo@x.test"_s, u"Ben"_s}));

    // Measured against a fresh snapshot, nothing is new.
    QCOMPARE(NewMail::since(store.data(), NewMail::inboxFiles(store.data())).count, 0);
}

void TestNewMail::preferenceKeepsOtherLines()
{
    StoreFixture store;
    QVERIFY(store.isValid());
    // With no preference written yet, notification is on.
    QVERIFY(Preferences::notifyNewMail(store.data()));
    const QString path = store.data().settingsFile(Preferences::File);
    // The settings file already holds another line, with CRLF endings, before the preference is
    // first written.
    QVERIFY(StoreFixture::writeFile(path, "remote-images=a@b\r\n"));

    Preferences::setNotifyNewMail(store.data(), false);
    QVERIFY(!Preferences::notifyNewMail(store.data()));
    Preferences::setNotifyNewMail(store.data(), true);
    QVERIFY(Preferences::notifyNewMail(store.data()));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The other line stays first. The preference is appended with the same CRLF ending, and after
    // off then on it appears once with the value 1.
    QCOMPARE(file.readAll(), QByteArray("remote-images=a@b\r\nnotify-new-mail=1\r\n"));
}

QTEST_GUILESS_MAIN(TestNewMail)
#include "tst_newmail.moc"
