#pragma once

#include "common/Settings.h"

#include <QList>
#include <QString>

// A message as the compose window holds it when it is sent or saved.
struct OutgoingMessage
{
    enum class Importance { None, High, Low };

    QString From; // the account name chosen in the From field
    QString To;
    QString Cc;
    QString Bcc;
    QString Subject;
    Importance Priority = Importance::None;
    // As the body editor holds it; a line break may be "\n" or CR LF.
    QString Body;
    // The attached files' absolute paths, in the order listed.
    QStringList Attachments;
};

namespace Outgoing {

// The checks that sending and saving share, in their order.
enum class Check { Passed, NoAddress, NoAccount };
Check check(const OutgoingMessage &message);
// A draft is a half-written message: it needs an account to be saved under,
// not a recipient.
Check checkDraft(const OutgoingMessage &message);

QString noAddressNotice();
QString noAccountNotice();
// The account chosen in the From field is no longer in "accounts.txt".
QString unknownAccountNotice(const QString &name);
// A mail check holds the driver: the message waits for its end.
QString queuedNotice(const QString &to);
// The service took the message, but its copy could not be filed in Sent.
QString sentButNotFiledNotice(const QString &reason, bool keptAsDraft);
// The account sits beyond the driver's tables.
QString accountBeyondCapacityNotice(const QString &name);
// No driver was loaded; the mail check says the same.
QString driverUnavailableNotice();

// The position of the first account of that name, or -1.
int findAccount(const QList<AccountEntry> &accounts, const QString &name);

// "HIGH", "LOW" or "NONE".
QString importanceText(OutgoingMessage::Importance importance);

// The body with every line break written CR LF, no line end added after the
// last line.
QString bodyWithCrLf(const QString &body);
// The body's lines; an empty body has none.
QStringList bodyLines(const QString &body);

// A text meant for one line of a file: line breaks would start new lines and
// shift every line after them, so they become blanks.
QString singleLine(const QString &text);

} // namespace Outgoing
