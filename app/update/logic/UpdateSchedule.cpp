/*
 * Maps the schedule captions to check intervals and compares dates through dayNumber. It also
 * writes and reads dates in the fixed dd.mm.yyyy form.
 */
#include "app/update/logic/UpdateSchedule.h"

#include <QRegularExpression>

namespace UpdateSchedule {

QStringList choices()
{
    return { Manual, QStringLiteral("Once at three days"), QStringLiteral("Once at week"),
             QStringLiteral("Once at month"), QStringLiteral("Once in quarter") };
}

std::optional<int> intervalDays(const QString &schedule)
{
    if (schedule == Manual)
        return std::nullopt;
    // days lines up with choices() by index. Manual is returned above, and the -1 that indexOf
    // gives for unknown text fails index > 0 and yields 0.
    static const int days[] = { 0, 3, 7, 31, 124 };
    const qsizetype index = choices().indexOf(schedule);
    return index > 0 ? days[index] : 0;
}

qint32 dayNumber(QDate date)
{
    return qint32(date.year()) * 365 + qint32(date.month()) * 31 + qint32(date.day());
}

bool isCheckDue(QDate installedRelease, QDate today, const QString &schedule)
{
    const std::optional<int> days = intervalDays(schedule);
    // Example: release on 28 February, today 7 March of the same year: (3*31+7)-(2*31+28) = 10 >=
    // 7, so a weekly check is due.
    return days && dayNumber(today) - dayNumber(installedRelease) >= *days;
}

QString dateText(QDate date)
{
    return date.toString(u"dd.MM.yyyy");
}

QDate parseDate(const QString &text)
{
    // QDate::fromString alone would take "1.3.26" as the year 26.
    static const QRegularExpression form(QStringLiteral("^\\d{1,2}\\.\\d{1,2}\\.\\d{4}$"));
    const QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch())
        return {};
    return QDate::fromString(trimmed, u"d.M.yyyy");
}

} // namespace UpdateSchedule
