/*
 * Checks an outgoing message before it is sent or saved, words the notices the compose window
 * shows, and prepares text for files. bodyLines() splits the body on any kind of line break.
 * bodyWithCrLf() rejoins those lines with CR LF, and singleLine() turns line breaks into blanks.
 */
#include "app/compose/OutgoingMessage.h"

#include "common/TextFile.h"

namespace Outgoing {

Check check(const OutgoingMessage &message)
{
    // Example: a To of "@" alone fails, while "x@y" passes. The address is checked before the
    // account, so a message missing both reports the address.
    if (!message.To.contains(u'@') || message.To.size() == 1)
        return Check::NoAddress;
    if (message.From.isEmpty())
        return Check::NoAccount;
    return Check::Passed;
}

Check checkDraft(const OutgoingMessage &message)
{
    // Unlike check(), this accepts an empty To.
    return message.From.isEmpty() ? Check::NoAccount : Check::Passed;
}

QString noAddressNotice()
{
    return QStringLiteral("Please indicate email address!");
}

QString noAccountNotice()
{
    return QStringLiteral("Please create account!");
}

QString unknownAccountNotice(const QString &name)
{
    return QStringLiteral("The account \"%1\" is not in the account list any more. "
                          "Please choose the account to send from.")
        .arg(name);
}

QString queuedNotice(const QString &to)
{
    return QStringLiteral("Mail is being checked. The message to %1 will be sent when the check has finished.")
        .arg(to);
}

QString sentButNotFiledNotice(const QString &reason, bool keptAsDraft)
{
    return QStringLiteral("The message was sent, but its copy could not be filed in Sent:\n%1\n\n%2")
        .arg(reason, keptAsDraft ? QStringLiteral("It is kept in Drafts. Do not send it again.")
                                 : QStringLiteral("It could not be kept in Drafts either. Do not send it again."));
}

QString accountBeyondCapacityNotice(const QString &name)
{
    // The number shown comes from Settings::AccountCapacity, so the notice follows that value.
    return QStringLiteral("The account \"%1\" comes after the first %2 accounts, and Zentrio+ sends from "
                          "those only. Please choose another account, or delete one in the settings.")
        .arg(name)
        .arg(Settings::AccountCapacity);
}

QString driverUnavailableNotice()
{
    return QStringLiteral("The web-mail driver is not loaded, so mail cannot be checked or sent. "
                          "Please reinstall Zentrio+.");
}

int findAccount(const QList<AccountEntry> &accounts, const QString &name)
{
    // The scan runs in order, so when two accounts share a name, only the first one is found.
    for (int i = 0; i < accounts.size(); ++i) {
        if (accounts.at(i).Name == name)
            return i;
    }
    return -1;
}

QString importanceText(OutgoingMessage::Importance importance)
{
    switch (importance) {
    case OutgoingMessage::Importance::High:
        return QStringLiteral("HIGH");
    case OutgoingMessage::Importance::Low:
        return QStringLiteral("LOW");
    case OutgoingMessage::Importance::None:
        // None leaves the switch and shares the final "NONE" with any value outside the enum.
        break;
    }
    return QStringLiteral("NONE");
}

QStringList bodyLines(const QString &body)
{
    // This early return matters because splitting an empty string would give one empty line
    // instead of none.
    if (body.isEmpty())
        return {};
    QString text = body;
    // CR LF is turned into LF before lone CRs are, so "a\r\nb\rc" splits into three lines, not
    // four.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text.split(u'\n');
}

QString bodyWithCrLf(const QString &body)
{
    // A trailing break leaves an empty last line, so "hi\n" becomes "hi\r\n", and nothing is added
    // beyond what was typed.
    return bodyLines(body).join(QStringLiteral("\r\n"));
}

QString singleLine(const QString &text)
{
    QString line = text;
    // CR LF is replaced first, so each pair becomes one blank rather than two.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}

} // namespace Outgoing
