#pragma once

#include "driver/pages/DriverPage.h"

#include <QList>
#include <QString>

#include <chrono>

struct DriverSession;

// The progress window's texts during a send, so that the run and the tests
// use the same words.
namespace SendTexts {

inline const QString SendingMessage = QStringLiteral("Sending message");
inline const QString SendMessage = QStringLiteral("Send message");
inline const QString Error = QStringLiteral("error");
inline const QString NoSuchAccount =
    QStringLiteral("The account to send from is not in the account list; nothing was sent");
inline const QString NoComposeForm =
    QStringLiteral("The service's compose page has changed: no compose form found; nothing was sent");
inline const QString NoSendButton =
    QStringLiteral("The service's page has no send button; nothing was sent");
// The compose page could not be opened because the service's page function
// failed; the page's own words follow.
inline QString composeNotOpened(const QString &error)
{
    return QStringLiteral("The service's page could not open a new message; nothing was sent: ") + error;
}
inline const QString ComposeFormAgain =
    QStringLiteral("The service did not take the message; it was not sent");
inline const QString LookBeforeSendingAgain =
    QStringLiteral(". Look in the service's sent folder before sending it again");
inline const QString NoAnswer =
    QStringLiteral("The service did not answer the send in time: the message may have been sent")
    + LookBeforeSendingAgain;
inline const QString MayHaveBeenSent =
    QStringLiteral("The send was stopped after the message was handed to the service: it may have been sent")
    + LookBeforeSendingAgain;
inline const QString NotKnownSent =
    QStringLiteral("The service's answer does not say that the message went: it is not known to be sent")
    + LookBeforeSendingAgain;
// The compose form lacks a field the message needs; nothing was sent.
inline QString missingField(const QString &name)
{
    return QStringLiteral("The service's compose page has no \"") + name
        + QStringLiteral("\" field; nothing was sent");
}

// The files the message carries: what stops a send before the service is
// reached, and what the service's pages made of them.
inline const QString NoFileInput =
    QStringLiteral("This service's compose page takes no attachments; nothing was sent");
inline QString attachmentListUnusable(const QString &problem)
{
    return problem + QStringLiteral(" Nothing was sent.");
}
inline const QString AttachmentListStays =
    QStringLiteral("The list of attachments could not be removed after reading; nothing was sent");
inline QString attachmentUnreadable(const QString &path, const QString &why)
{
    return QStringLiteral("The attachment \"") + path + QStringLiteral("\" cannot be read (") + why
         + QStringLiteral("); nothing was sent");
}
inline QString attachmentsTooLarge(const QString &path, qint64 megabytes)
{
    return QStringLiteral("The attachments come to more than %1 MB with \"").arg(megabytes) + path
         + QStringLiteral("\", more than a service's page takes; nothing was sent");
}
inline QString tooManyAttachments(qsizetype inputs)
{
    return QStringLiteral("The service's compose page takes at most ")
         + (inputs == 1 ? QStringLiteral("one attachment") : QStringLiteral("%1 attachments").arg(inputs))
         + QStringLiteral("; nothing was sent");
}
inline QString attachmentRefused(const QString &name)
{
    return QStringLiteral("The service's compose page did not take the attachment \"") + name
         + QStringLiteral("\"; nothing was sent");
}
inline QString attachmentNotShown(const QString &name)
{
    return QStringLiteral("The service's answer does not show the attachment \"") + name
         + QStringLiteral("\": the message is not known to be sent with it") + LookBeforeSendingAgain;
}

// "The message was not sent: <why>", when the service answered the send
// with an error.
inline QString serviceError(const QString &why)
{
    return QStringLiteral("The message was not sent: ") + why;
}

// The message shown when the service writes mail in its rich-text editor,
// which the driver cannot fill.
inline QString switchOffRichText(const QString &homePage)
{
    return QStringLiteral("Please open ") + homePage
           + QStringLiteral(" ->\"Today\" ->\"New message\" ->\"Tools\" and switch off Rich-Text Editor");
}

} // namespace SendTexts

// One send over the session: the owed sign-out, the account's sign-in, the
// message of the hand-off file written into the service's compose page and
// sent, and the sign-out. It reports success only when the service's answer
// says the message went, since the program files its copy in Sent on that
// word alone.
class SendRun
{
public:
    // The service's own markers and scripts on its compose page.
    static inline const QString ComposeScript = QStringLiteral("G(\"/cgi-bin/compose?\")");
    static inline const QString RichTextMarker = QStringLiteral("rte___10000003.asp");
    static inline const QString SendImage = QStringLiteral("i.p.send.gif");
    static inline const QString HighImportanceScript = QStringLiteral("Mail(\"High\")");
    static inline const QString LowImportanceScript = QStringLiteral("Mail(\"Low\")");
    // Where the compose form stands on the service's own page.
    static constexpr int ComposeFormIndex = 2;
    // Every file of a message travels through the page's script in memory;
    // beyond this many bytes in all no service's page takes them anyway.
    static constexpr qint64 MostAttachedBytes = 100LL * 1024 * 1024;
    // A page that uploads files as soon as they are chosen is given this
    // long, and a second more for every so many bytes, to list them.
    static constexpr std::chrono::milliseconds UploadGrace{10000};
    static constexpr qint64 UploadBytesPerSecond = 100 * 1024;

    explicit SendRun(DriverSession &session) : m_session(session) {}

    // Sends the message of "s_m.txt", with the files its list names (see
    // common/OutgoingAttachments.h), from the account at this position of the
    // account table. The list is taken (read and removed) and every file it
    // names read whole before the service is reached: a list that cannot be
    // used or a file that cannot be read sends nothing and says why. True
    // when the service said the message went, and named every file. False
    // when the account does not exist or cannot be signed in, the service
    // refused or did not take the message, or "Stop" was pressed. Throws FileError
    // when the hand-off file cannot be read and PageError when a page cannot
    // be worked; the account is signed out first.
    bool run(int accountIndex);

    // Opens the compose page of the signed-in account, fills it with the
    // hand-off file's message and sends it. True only when the page that
    // followed the send is neither an error nor the compose form again.
    bool SendViaComposePage(const QString &handOffPath);

private:
    // The form that holds the compose fields: the third form when it does, as
    // on the service's own page, else the first one that does; -1 when none.
    int composeForm();
    // Sets every element of the form named so (INPUT, or TEXTAREA for the
    // text) to the value.
    void fillNamed(int form, const QString &tagName, const QString &name, const QString &value);
    // True when the page that followed the send says the message went: a
    // signed-in page of the service without a login form, not the compose
    // form again, carrying the confirmation text when one is configured.
    bool sendAccepted();
    // Whether any form of the page asks for a password.
    bool hasPasswordField();
    // Takes the list of attachments and reads its files; false, with the
    // reason in the status line, when nothing may be sent.
    bool takeAttachments();
    // Gives the compose form's file inputs, found by their type, the
    // message's files: all to one input that takes several, else one to each
    // input. False, with m_failure set, when the form cannot take them all.
    bool attachFiles(int form, const QList<PageElement> &fields);
    // Waits until the page lists every one of the files it uploaded by
    // itself; the first one it does not list, or empty.
    QString waitForUpload(const QList<PageFile> &files);
    // Every attachment is named on the page that followed the send.
    bool attachmentsShown();
    // The page's text names the file.
    static bool namedIn(const QString &text, QString name);

    DriverSession &m_session;
    // The files the message carries, read before the sign-in.
    QList<PageFile> m_attachments;
    // Why the service did not take the message, when it did not and no
    // message box said so.
    QString m_failure;
    // The send was clicked: from here on an interrupted send may have gone.
    bool m_handedOver = false;
};
