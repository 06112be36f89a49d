#pragma once

#include <QString>

// The progress window's texts during the download, so that the run and its
// tests use the same words.
namespace MailCheckTexts {

inline const QString LoadingMessage = QStringLiteral("Loading message...");
inline const QString LoadingAttachment = QStringLiteral("Loading attachment...");
inline const QString AttachmentNotSaved = QStringLiteral("Attachment is not saved!");
inline const QString MarkUnread = QStringLiteral("Mark delivered messages as unread");
inline const QString DeleteMessages = QStringLiteral("Delete messages");
inline const QString CounterDone = QStringLiteral("done");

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

} // namespace MailCheckTexts
