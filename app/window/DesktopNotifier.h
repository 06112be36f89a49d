#pragma once

#include <QObject>
#include <QStringList>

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

    QSystemTrayIcon *m_trayIcon = nullptr;
    uint m_shownId = 0;
    bool m_listening = false;
};
