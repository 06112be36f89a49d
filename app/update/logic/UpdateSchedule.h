#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// How often the program looks for a newer web-mail driver by itself, and the
// date arithmetic behind it.
namespace UpdateSchedule {

inline const QString Manual = QStringLiteral("Manual");

// The choices of the update schedule dialog, in its order; the chosen caption
// is line 2 of "update.txt".
QStringList choices();

// The days between scheduled checks that line 2 stands for: none for
// "Manual", 0 (a check at every start) for a text that is no choice.
std::optional<int> intervalDays(const QString &schedule);

// year x 365 + month x 31 + day. Not a calendar distance: 31 December lies 6
// below the next 1 January. Every distance of the schedule is a difference of
// these numbers, so the schedule behaves the same on every installation.
qint32 dayNumber(QDate date);

// Whether the check at start-up is due today.
bool isCheckDue(QDate installedRelease, QDate today, const QString &schedule);

// Release dates are written "dd.mm.yyyy", day first, whatever the machine's
// locale, so that a file means the same date everywhere.
QString dateText(QDate date);
// Reads "dd.mm.yyyy" (one-digit day and month are taken too); an invalid
// date when the text is no such date.
QDate parseDate(const QString &text);

} // namespace UpdateSchedule
