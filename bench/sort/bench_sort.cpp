// List by E-mail and List by Date on a 10,000-row list.
#include "app/store/ListSorter.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Month names used to build the date column, indexed 0 to 11.
const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                            QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                            QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                            QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};

// Every third row's correspondent and every tenth row's size begin with '|', so each list mixes
// both forms of these columns.
MessageRow makeRow(int i, const QString &sender, const QString &date)
{
    MessageRow r;
    r[MessageColumn::ImportanceAndFile] = QString::number(i) + QStringLiteral(".html");
    // For i = 3 this gives "|sender…|Someone 30"; i % 97 allows up to 97 different names.
    r[MessageColumn::Correspondent] = (i % 3 == 0 ? QStringLiteral("|") : QString()) + sender
        + QStringLiteral("|Someone ") + QString::number(i % 97) + QStringLiteral("0");
    r[MessageColumn::Subject] = QStringLiteral("Subject of message ") + QString::number(i);
    r[MessageColumn::Date] = date;
    r[MessageColumn::Size] = (i % 10 == 0 ? QStringLiteral("|") : QString()) + QStringLiteral("12KB");
    return r;
}

// A year of mail from a few hundred senders, a few rows showing a time of day.
QList<MessageRow> randomList(int n, int senders)
{
    // The fixed seed gives every run the same rows, as long as the order of the bounded() calls
    // stays the same; about one date in 50 is a time of day, and the rest are a month with a day
    // from 1 to 28.
    QRandomGenerator random(42);
    QList<MessageRow> rows;
    for (int i = 0; i < n; ++i) {
        const QString sender = QStringLiteral("sender%1@example.org").arg(random.bounded(senders));
        const QString date = random.bounded(50) == 0
            ? QStringLiteral("%1:%2").arg(random.bounded(24)).arg(random.bounded(60))
            : months[random.bounded(12)] + u' ' + QString::number(random.bounded(1, 29));
        rows << makeRow(i, sender, date);
    }
    return rows;
}

// Oldest first, as a folder listed in the order its mail arrived.
QList<MessageRow> ascendingList(int n, int senders)
{
    QList<MessageRow> rows;
    for (int i = 0; i < n; ++i) {
        // The day rises with i: for n = 10,000, i = 5,000 gives day 182, month index 5 and day of
        // month 28, which is Jun 28.
        const int day = i * 365 / n;
        rows << makeRow(i, QStringLiteral("sender%1@example.org").arg(i % senders),
                        months[qMin(day / 31, 11)] + u' ' + QString::number(day % 31 + 1));
    }
    return rows;
}

// Returns the best of five runs in milliseconds; every run sorts a fresh copy of the unsorted
// rows.
double best(const QList<MessageRow> &rows, const std::function<void(QList<MessageRow> &)> &sort)
{
    double fastest = 1e9;
    for (int run = 0; run < 5; ++run) {
        QList<MessageRow> copy = rows;
        // Forces the deep copy now, outside the timed span, instead of at the sort's first write
        // to the shared list.
        copy.detach();
        QElapsedTimer timer;
        timer.start();
        sort(copy);
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    }
    return fastest;
}

} // namespace

int main()
{
    constexpr int n = 10000;
    struct Case { const char *name; QList<MessageRow> rows; };
    const Case cases[] = {
        {"random dates, 300 senders", randomList(n, 300)},
        {"random dates, 5000 senders", randomList(n, 5000)},
        {"oldest first, 2 senders", ascendingList(n, 2)},
    };
    double slowest = 0;
    for (const Case &c : cases) {
        const double email = best(c.rows, ListSorter::byEmail);
        const double date = best(c.rows, ListSorter::byDate);
        std::printf("%-28s  by e-mail %8.2f ms   by date %8.2f ms\n", c.name, email, date);
        // The final line reports the slowest of all six timings.
        slowest = std::max({slowest, email, date});
    }
    std::printf("sort: %.0f ms (target 250)\n", slowest);
    return 0;
}
