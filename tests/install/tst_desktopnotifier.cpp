// Runs on a private session bus (dbus-run-session) that this test fills with a
// stub notification service.
#include "app/window/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Records what a notification service is asked to show.
class StubNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &, int)
    {
        shown.append({appName, replacesId, summary, body, actions});
        return 41;
    }
    QStringList GetCapabilities()
    {
        return readsMarkup ? QStringList{u"body"_s, u"body-markup"_s, u"actions"_s}
                           : QStringList{u"body"_s, u"actions"_s};
    }

public:
    bool readsMarkup = false;
};

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void texts_data();
    void texts();
    void notificationReachesTheServiceAndItsClickShowsTheInbox();
    void markupInNamesReachesTheServiceAsText_data();
    void markupInNamesReachesTheServiceAsText();

private:
    StubNotifications m_stub;
};

void TestDesktopNotifier::initTestCase()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("no session bus: run under dbus-run-session");
    QVERIFY(bus.registerObject(u"/org/freedesktop/Notifications"_s, &m_stub,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(u"org.freedesktop.Notifications"_s));
}

void TestDesktopNotifier::texts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("senders");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");

    QTest::newRow("one") << 1 << QStringList{u"Anna"_s} << u"1 new message"_s << u"From Anna"_s;
    QTest::newRow("same sender twice") << 2 << QStringList{u"Anna"_s, u" Anna "_s}
                                       << u"2 new messages"_s << u"From Anna"_s;
    QTest::newRow("three") << 3 << QStringList{u"Anna"_s, u"Ben"_s, u"Cleo"_s} << u"3 new messages"_s
                           << u"From Anna, Ben, Cleo"_s;
    QTest::newRow("one more") << 4 << QStringList{u"Anna"_s, u"Ben"_s, u"Cleo"_s, u"Dan"_s}
                              << u"4 new messages"_s << u"From Anna, Ben, Cleo and 1 other"_s;
    QTest::newRow("many") << 9 << QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s}
                          << u"9 new messages"_s << u"From A, B, C and 2 others"_s;
    QTest::newRow("no names") << 2 << QStringList{u""_s} << u"2 new messages"_s << QString();
}

void TestDesktopNotifier::texts()
{
    QFETCH(int, count);
    QFETCH(QStringList, senders);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QCOMPARE(DesktopNotifier::summaryText(count), summary);
    QCOMPARE(DesktopNotifier::bodyText(senders), body);
}

void TestDesktopNotifier::markupInNamesReachesTheServiceAsText_data()
{
    QTest::addColumn<bool>("readsMarkup");
    QTest::addColumn<QString>("body");
    const QString sender = u"<a href=\"https://evil.test\">Bank</a> & <img src=\"https://evil.test/p.png\">"_s;
    QTest::newRow("service reads markup")
        << true << u"From &lt;a href=&quot;https://evil.test&quot;&gt;Bank&lt;/a&gt; &amp; "
                   "&lt;img src=&quot;https://evil.test/p.png&quot;&gt;"_s;
    QTest::newRow("service shows text") << false << u"From "_s + sender;
}

void TestDesktopNotifier::markupInNamesReachesTheServiceAsText()
{
    QFETCH(bool, readsMarkup);
    QFETCH(QString, body);
    m_stub.readsMarkup = readsMarkup;
    m_stub.shown.clear();
    DesktopNotifier notifier(nullptr);
    notifier.notifyNewMail(1, {u"<a href=\"https://evil.test\">Bank</a> & <img src=\"https://evil.test/p.png\">"_s});
    QTRY_COMPARE_WITH_TIMEOUT(m_stub.shown.size(), 1, 30000);
    QCOMPARE(m_stub.shown[0].body, body);
    m_stub.readsMarkup = false;
}

void TestDesktopNotifier::notificationReachesTheServiceAndItsClickShowsTheInbox()
{
    DesktopNotifier notifier(nullptr);
    QSignalSpy showInbox(&notifier, &DesktopNotifier::showInboxRequested);

    notifier.notifyNewMail(2, {u"Anna"_s, u"Ben"_s});
    QTRY_COMPARE_WITH_TIMEOUT(m_stub.shown.size(), 1, 30000);
    QCOMPARE(m_stub.shown[0].appName, u"Zentrio+"_s);
    QCOMPARE(m_stub.shown[0].replacesId, 0u);
    QCOMPARE(m_stub.shown[0].summary, u"2 new messages"_s);
    QCOMPARE(m_stub.shown[0].body, u"From Anna, Ben"_s);
    QVERIFY(m_stub.shown[0].actions.contains(u"default"_s));

    // The service says the notification was clicked.
    auto emitSignal = [](const QString &name, const QVariantList &args) {
        QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                         u"org.freedesktop.Notifications"_s, name);
        signal.setArguments(args);
        QVERIFY(QDBusConnection::sessionBus().send(signal));
    };
    // The notifier learns who owns the service's name in its own time, and a
    // click that comes before it knows is not taken for the service's; so the
    // click is sent again until one lands.
    QTimer again;
    connect(&again, &QTimer::timeout, this, [&] { emitSignal(u"ActionInvoked"_s, {41u, u"default"_s}); });
    again.start(200);
    emitSignal(u"ActionInvoked"_s, {41u, u"default"_s});
    QTRY_VERIFY_WITH_TIMEOUT(!showInbox.isEmpty(), 30000);
    again.stop();

    // The notification is closed, so a click still on its way is not ours
    // either; the next batch then starts afresh. The close comes after every
    // click sent before it, so from here on the count is settled.
    emitSignal(u"NotificationClosed"_s, {41u, 2u});
    QTRY_COMPARE_WITH_TIMEOUT(notifier.shownId(), 0u, 30000);
    notifier.notifyNewMail(1, {u"Cleo"_s});
    QTRY_COMPARE_WITH_TIMEOUT(m_stub.shown.size(), 2, 30000);
    QCOMPARE(m_stub.shown[1].replacesId, 0u);
    QCOMPARE(m_stub.shown[1].summary, u"1 new message"_s);
    QTRY_COMPARE_WITH_TIMEOUT(notifier.shownId(), 41u, 30000);
    const qsizetype clicks = showInbox.size();

    // Another program's notification is not ours; ours is, once.
    emitSignal(u"ActionInvoked"_s, {7u, u"default"_s});
    emitSignal(u"ActionInvoked"_s, {41u, u"default"_s});
    // The next batch replaces the notification still shown; its answer comes
    // after both clicks.
    notifier.notifyNewMail(3, {u"Dan"_s});
    QTRY_COMPARE_WITH_TIMEOUT(m_stub.shown.size(), 3, 30000);
    QCOMPARE(m_stub.shown[2].replacesId, 41u);
    QTRY_COMPARE_WITH_TIMEOUT(showInbox.size(), clicks + 1, 30000);
    QCOMPARE(showInbox.size(), clicks + 1);
}

QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
