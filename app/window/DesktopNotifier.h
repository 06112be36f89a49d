#pragma once

#include <QObject>
#include <QStringList>

#include <optional>

class QSystemTrayIcon;

// Tells the user about new mail while the window is out of sight: a desktop
// notification through the freedesktop notification service on the session
// bus, or, where no such service answers, a balloon of the notification-area
// icon. A click on either asks for the Inbox.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(QSystemTrayIcon *trayIcon, QObject *parent = nullptr);

    // The texts for a number of new messages and their senders' names.
    static QString summaryText(int count);
    static QString bodyText(const QStringList &senders);
    // The body as a notification service reads it: a service that takes
    // markup in the body gets the text escaped, so that a sender's name or
    // address never becomes a link, an image or hidden text.
    static QString bodyForService(const QString &body, bool serviceReadsMarkup);

    void notifyNewMail(int count, const QStringList &senders);
    // The service's number for our notification still on screen; 0 when none.
    uint shownId() const { return m_shownId; }

signals:
    void showInboxRequested();

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void showInTray(const QString &summary, const QString &body);
    void sendNotification(const QString &summary, const QString &body);

    QSystemTrayIcon *m_trayIcon = nullptr;
    uint m_shownId = 0;
    bool m_listening = false;
    // Whether the service reads the body as markup, once it has said.
    std::optional<bool> m_serviceReadsMarkup;
};
