#pragma once

#include <QString>

#include <array>

// One row of the message list: the seven cell texts that a listed message's
// header fills. The texts are the row's whole state (the unread marker in
// column 3, the row marker "|" in front of column 6), and the list is drawn
// from them.
using MessageRow = std::array<QString, 7>;

namespace MessageColumn {
inline constexpr int ImportanceAndFile = 0;
inline constexpr int Attachments = 1;
inline constexpr int Flag = 2;
inline constexpr int Correspondent = 3;
inline constexpr int Subject = 4;
inline constexpr int Date = 5;
inline constexpr int Size = 6;
} // namespace MessageColumn

inline constexpr QChar RowMarker = u'|';

// The file name of a row: column 0 without its leading spaces.
inline QString rowFileName(const MessageRow &row)
{
    const QString &cell = row[MessageColumn::ImportanceAndFile];
    qsizetype i = 0;
    while (i < cell.size() && cell.at(i) == u' ')
        ++i;
    return cell.mid(i);
}

// The message number: the file name without ".html" (its last five characters).
inline QString rowNumber(const MessageRow &row)
{
    return rowFileName(row).chopped(qMin<qsizetype>(5, rowFileName(row).size()));
}

inline bool rowIsMarked(const MessageRow &row)
{
    return row[MessageColumn::Size].startsWith(RowMarker);
}
