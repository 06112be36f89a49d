#pragma once

#include <QString>

// The progress window's texts during a mail check, so that the run, the
// driver's window and the tests use the same words.
namespace MailCheckTexts {

inline const QString ServerSearch = QStringLiteral("Server search");
inline const QString Autorisation = QStringLiteral("Autorisation");
inline const QString NavigateToInbox = QStringLiteral("Navigate to \"Inbox\"");
inline const QString Logout = QStringLiteral("Logout");
inline const QString ProcessStopped = QStringLiteral("The process is stopped!");
inline const QString AutorisationError = QStringLiteral("Autorisation error!");
inline const QString NoAccount = QStringLiteral("Account record is not created");
inline const QString CreateAccountFirst = QStringLiteral("Please first create account!");
inline const QString MailDelivery = QStringLiteral("Mail delivery");
inline const QString CounterNone = QStringLiteral("none");

inline const QString LoadingMessage = QStringLiteral("Loading message...");
inline const QString LoadingAttachment = QStringLiteral("Loading attachment...");
inline const QString AttachmentNotSaved = QStringLiteral("Attachment is not saved!");
inline const QString MarkUnread = QStringLiteral("Mark delivered messages as unread");
inline const QString DeleteMessages = QStringLiteral("Delete messages");
inline const QString CounterDone = QStringLiteral("done");
inline const QString MessageNotLoaded = QStringLiteral("Message is not loaded!");
inline const QString PageNotFinished = QStringLiteral("The service's page did not finish loading");
inline const QString BoxesNotDistinct =
    QStringLiteral("Messages that cannot be told apart on the inbox page were not marked or deleted");

inline const QString BoxesNotAsChosen = QStringLiteral(
    "The inbox page did not tick exactly the chosen messages: nothing was marked or deleted");

// Chosen messages that the inbox page shown for the action no longer holds
// (or holds only beside a twin); they stay on the service.
inline QString notFoundOnPage(int count)
{
    return count == 1 ? QStringLiteral("1 chosen message was not found on the inbox page; it stays on the server")
                      : QString::number(count)
                            + QStringLiteral(" chosen messages were not found on the inbox page; they stay on the server");
}

// The inbox could not be read to its end: nothing is forgotten and the
// messages not read are left for the next check.
inline const QString InboxNotReadWhole =
    QStringLiteral("The inbox could not be read to its end; the rest is left for the next check");

// "1 message could not be fetched; it stays on the server" and its plural.
inline QString notFetched(int count)
{
    return count == 1 ? QStringLiteral("1 message could not be fetched; it stays on the server")
                      : QString::number(count)
                            + QStringLiteral(" messages could not be fetched; they stay on the server");
}

// "1 message was stored without all its attachments; it stays on the server"
// and its plural.
inline QString storedIncomplete(int count)
{
    return count == 1
               ? QStringLiteral("1 message was stored without all its attachments; it stays on the server")
               : QString::number(count)
                     + QStringLiteral(" messages were stored without all their attachments; they stay on the server");
}

// "Loading image(<name>)".
inline QString loadingImage(const QString &fileName)
{
    return QStringLiteral("Loading image(") + fileName + u')';
}

// "<k>  from <m>": the download counter.
inline QString downloadCounter(int current, int total)
{
    return QString::number(current) + QStringLiteral("  from ") + QString::number(total);
}

// "Batch 2 of 3": which share of a long inbox is being worked on.
inline QString batch(int current, int total)
{
    return QStringLiteral("Batch ") + QString::number(current) + QStringLiteral(" of ") + QString::number(total);
}

// The inbox page's own action could not run (its page function is missing,
// say); the page's words follow.
inline QString pageActionFailed(const QString &error)
{
    return QStringLiteral("The service's inbox page could not mark the messages as unread: ") + error;
}

// "Reading inbox page 2".
inline QString readingInboxPage(int page)
{
    return QStringLiteral("Reading inbox page ") + QString::number(page);
}

} // namespace MailCheckTexts
