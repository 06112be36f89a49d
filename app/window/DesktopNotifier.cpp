/*
 * Announces new mail through the freedesktop notification service on the session bus. It falls
 * back to a tray balloon when that service is absent or a Notify call fails. notifyNewMail
 * subscribes once to the service's signals and asks once whether bodies are read as markup.
 * sendNotification then sends Notify asynchronously and keeps the returned id in m_shownId, so
 * later batches replace the notice on screen. Body clicks and tray balloon clicks both emit
 * showInboxRequested.
 */
#include "app/window/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notification's body invokes.
const QString DefaultAction = QStringLiteral("default");
// Senders beyond this many are only counted in the body.
constexpr int ShownSenders = 3;

} // namespace

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *trayIcon, QObject *parent)
    : QObject(parent)
    , m_trayIcon(trayIcon)
{
    // A null tray icon is allowed; showInTray then does nothing.
    if (m_trayIcon)
        connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::showInboxRequested);
}

QString DesktopNotifier::summaryText(int count)
{
    return count == 1 ? QStringLiteral("1 new message") : QStringLiteral("%1 new messages").arg(count);
}

QString DesktopNotifier::bodyText(const QStringList &senders)
{
    // Names are trimmed, blanks dropped and duplicates kept once in first-seen order: ["a", " a ",
    // "b", "c", "d", "e"] gives "From a, b, c and 2 others".
    QStringList names;
    for (const QString &sender : senders) {
        const QString name = sender.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    if (names.isEmpty())
        return {};
    if (names.size() <= ShownSenders)
        return QStringLiteral("From ") + names.join(QStringLiteral(", "));
    const int others = int(names.size()) - ShownSenders;
    return QStringLiteral("From %1 and %2 other%3")
        .arg(names.mid(0, ShownSenders).join(QStringLiteral(", ")))
        .arg(others)
        .arg(others == 1 ? QString() : QStringLiteral("s"));
}

QString DesktopNotifier::bodyForService(const QString &body, bool serviceReadsMarkup)
{
    // Escaping turns <, > and & into entities, so a sender name cannot be read as markup.
    return serviceReadsMarkup ? body.toHtmlEscaped() : body;
}

void DesktopNotifier::notifyNewMail(int count, const QStringList &senders)
{
    if (count <= 0)
        return;
    const QString summary = summaryText(count);
    const QString body = bodyText(senders);

    QDBusConnection bus = QDBusConnection::sessionBus();
    // value() makes this registration check a blocking bus call; a missing bus, interface or
    // service sends the notice to the tray.
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(Service).value()) {
        showInTray(summary, body);
        return;
    }
    // The flag keeps the signals from being connected again, which would run each slot twice per
    // signal.
    if (!m_listening) {
        bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
        m_listening = true;
    }

    if (m_serviceReadsMarkup.has_value()) {
        sendNotification(summary, body);
        return;
    }
    // The service is asked once whether it reads markup; asynchronously, as
    // the notification itself.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher *w) {
                const QDBusPendingReply<QStringList> reply = *w;
                w->deleteLater();
                // A service that does not answer is taken to read markup:
                // escaped text shown raw is only ugly, markup shown is harm.
                m_serviceReadsMarkup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
                sendNotification(summary, body);
            });
}

void DesktopNotifier::sendNotification(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Notify takes the application name, the id to replace (0 for a new one), icon, summary, body,
    // action key and label pairs, hints, and -1 to leave the timeout to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("email.arrived")},
                            {QStringLiteral("desktop-entry"), QStringLiteral("org.zentrio.Zentrio")}};
    // A later batch replaces the notification still on screen rather than
    // piling up one per check.
    call << QStringLiteral("Zentrio+") << m_shownId << QStringLiteral("org.zentrio.Zentrio") << summary
         << bodyForService(body, m_serviceReadsMarkup.value_or(true)) << QStringList{DefaultAction, QStringLiteral("Show Inbox")}
         << hints << qint32(-1);
    // Asynchronous: a notification service that hangs must not hold the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher *w) {
                const QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                if (reply.isError())
                    showInTray(summary, body);
                else
                    m_shownId = reply.value();
            });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    // The service signals actions for every application's notifications; only a body click on the
    // one shown here counts, and 0 means none is shown.
    if (id == m_shownId && m_shownId != 0 && actionKey == DefaultAction)
        emit showInboxRequested();
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    // With the id cleared, the next Notify creates a new notification instead of replacing a
    // closed one.
    if (id == m_shownId)
        m_shownId = 0;
}

void DesktopNotifier::showInTray(const QString &summary, const QString &body)
{
    // Without a visible tray icon on a platform that supports balloons, the notice is dropped.
    if (m_trayIcon && m_trayIcon->isVisible() && QSystemTrayIcon::supportsMessages())
        m_trayIcon->showMessage(summary, body, QSystemTrayIcon::Information);
}
