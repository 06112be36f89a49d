/*
 * Adds export and import reports together and turns one into a one-line English summary, with
 * counted giving each count its noun in singular or plural and its digits grouped.
 */
#include "app/exchange/ExchangeReport.h"

#include <QLocale>

namespace {

QString counted(int n, const QString &one, const QString &many)
{
    // Zero reads as a word, so counted(0, "attachment", "attachments") gives "no attachments" and
    // never "0 attachments".
    if (n == 0)
        return QStringLiteral("no ") + many;
    // Digits grouped as the summary's English words expect: "4,318".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n) + u' ' + (n == 1 ? one : many);
}

} // namespace

void ExchangeReport::add(const ExchangeReport &other)
{
    messages += other.messages;
    attachments += other.attachments;
    targets += other.targets;
    problems += other.problems;
    // A merged report counts as stopped when any of its parts was stopped.
    cancelled = cancelled || other.cancelled;
}

QString ExchangeReport::summary(const QString &where) const
{
    QString text = (kind == Kind::Export ? QStringLiteral("Exported ") : QStringLiteral("Imported "))
        + counted(messages, QStringLiteral("message"), QStringLiteral("messages")) + QStringLiteral(", ")
        + counted(attachments, QStringLiteral("attachment"), QStringLiteral("attachments"))
        + (kind == Kind::Export ? QStringLiteral(" to ") : QStringLiteral(" into ")) + where;
    // Each problem line stands for one skipped message, so the size of the list is the count that
    // gets reported.
    if (!problems.isEmpty())
        text += QStringLiteral("; ") + counted(int(problems.size()), QStringLiteral("message skipped"),
                                               QStringLiteral("messages skipped"));
    if (cancelled)
        text += QStringLiteral(" (stopped)");
    return text;
}
