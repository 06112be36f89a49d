#pragma once

#include <QString>
#include <QStringList>

// What an export or an import did: how many messages and attachments went,
// where, what could not be taken and why, and whether the user stopped it.
struct ExchangeReport
{
    enum class Kind { Export, Import };

    Kind kind = Kind::Export;
    int messages = 0;
    int attachments = 0;
    // The files written (export) or the folder filled (import).
    QStringList targets;
    // One line per message or file that was skipped: where it stood and why.
    QStringList problems;
    bool cancelled = false;

    void add(const ExchangeReport &other);

    // "Exported 4,318 messages, 212 attachments to /home/a/Inbox.mbox",
    // "Imported 1 message, no attachments into Inbox"; "(stopped)" when the
    // user cancelled, and the count of messages skipped.
    QString summary(const QString &where) const;
};
