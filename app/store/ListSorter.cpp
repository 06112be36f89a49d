#include "app/store/ListSorter.h"

#include <QHash>

#include <array>
#include <numeric>
#include <vector>

namespace {

void applyOrder(QList<MessageRow> &rows, const std::vector<int> &order)
{
    QList<MessageRow> sorted;
    sorted.reserve(rows.size());
    for (const int index : order)
        sorted.append(std::move(rows[index]));
    rows = std::move(sorted);
}

// A row without a date of its own sorts with the nearest row above it that has
// one, in the order the list had when the command began (0 when there is none).
// So a time of day shown for mail of the same day as its neighbour stays beside
// it, and the result does not depend on how far the passes have come.
std::vector<quint16> dateKeys(const QList<MessageRow> &rows)
{
    std::vector<quint16> keys;
    keys.reserve(rows.size());
    quint16 last = 0;
    for (const MessageRow &row : rows) {
        if (const auto own = ListSorter::ownDateKey(row[MessageColumn::Date]))
            last = *own;
        keys.push_back(last);
    }
    return keys;
}

} // namespace

QString ListSorter::emailKey(const MessageRow &row)
{
    QStringView cell = row[MessageColumn::Correspondent];
    if (cell.startsWith(RowMarker))
        cell = cell.mid(1);
    const qsizetype bar = cell.indexOf(RowMarker);
    return (bar < 0 ? cell : cell.left(bar)).toString();
}

std::optional<quint16> ListSorter::ownDateKey(const QString &date)
{
    static const std::array<QLatin1String, 12> months = {
        QLatin1String("Jan"), QLatin1String("Feb"), QLatin1String("Mar"), QLatin1String("Apr"),
        QLatin1String("May"), QLatin1String("Jun"), QLatin1String("Jul"), QLatin1String("Aug"),
        QLatin1String("Sep"), QLatin1String("Oct"), QLatin1String("Nov"), QLatin1String("Dec")};
    const qsizetype blank = date.indexOf(u' ');
    const QStringView word = blank < 0 ? QStringView(date) : QStringView(date).left(blank);
    int month = 0;
    for (int m = 0; m < 12 && month == 0; ++m) {
        if (word == months[m])
            month = m + 1;
    }
    if (month == 0)
        return std::nullopt;

    QStringView rest = blank < 0 ? QStringView() : QStringView(date).mid(blank);
    while (rest.startsWith(u' '))
        rest = rest.mid(1);
    bool negative = false;
    if (rest.startsWith(u'-') || rest.startsWith(u'+')) {
        negative = rest.startsWith(u'-');
        rest = rest.mid(1);
    }
    // Unsigned 16-bit arithmetic throughout: the key is that wide.
    quint16 day = 0;
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9')
            break;
        day = quint16(day * 10 + (c.unicode() - u'0'));
    }
    return quint16(31 * month + (negative ? -day : day));
}

void ListSorter::byEmail(QList<MessageRow> &rows)
{
    const qsizetype n = rows.size();
    if (n <= 1)
        return;
    // Addresses as small numbers, and how many rows of each are still to come.
    std::vector<int> key(n);
    std::vector<int> remaining;
    QHash<QString, int> ids;
    for (qsizetype r = 0; r < n; ++r) {
        const QString address = emailKey(rows[r]);
        auto it = ids.constFind(address);
        if (it == ids.constEnd()) {
            it = ids.insert(address, int(remaining.size()));
            remaining.push_back(0);
        }
        key[r] = it.value();
        ++remaining[key[r]];
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);

    // Each pass gathers the later rows of row i's address right below it, in
    // their order, exchanging each with the row at the gathering point. Once
    // the last of them is found, the rest of the pass exchanges nothing.
    for (qsizetype i = 0; i < n; ++i) {
        const int k = key[i];
        int left = --remaining[k];
        qsizetype p = i + 1;
        for (qsizetype j = i + 1; left > 0 && j < n; ++j) {
            if (key[j] != k)
                continue;
            std::swap(key[p], key[j]);
            std::swap(order[p], order[j]);
            ++p;
            --left;
        }
    }
    applyOrder(rows, order);
}

void ListSorter::byDate(QList<MessageRow> &rows)
{
    const qsizetype n = rows.size();
    if (n <= 1)
        return;
    std::vector<quint16> key = dateKeys(rows);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);

    // How many rows from i on hold each key, to know the greatest one left: a
    // pass cannot exchange anything once it holds that.
    std::vector<int> count(65536, 0);
    int greatest = 0;
    for (const quint16 k : key) {
        ++count[k];
        greatest = qMax<int>(greatest, k);
    }

    // Each pass keeps the greatest key seen so far in row i, exchanging it with
    // every later row whose key is greater still; the first row of a tie wins.
    for (qsizetype i = 0; i < n; ++i) {
        while (count[greatest] == 0)
            --greatest;
        quint16 held = key[i];
        for (qsizetype j = i + 1; held != greatest && j < n; ++j) {
            if (key[j] > held) {
                held = key[j];
                std::swap(key[i], key[j]);
                std::swap(order[i], order[j]);
            }
        }
        --count[key[i]];
    }
    applyOrder(rows, order);
}
