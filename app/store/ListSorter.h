#pragma once

#include "app/store/MessageRow.h"

#include <QList>
#include <QString>

#include <optional>

// "List by" > "E-mail" and "List by" > "Date": rearrange the message list's rows
// in place (the rows below the header). Whole rows move, row markers included;
// no file is touched, and the next listing shows the folder's own order again.
//
// Both orders are those of the exchange passes users know from this list: the
// same rows end up at the same places, including the rows that an exchange
// pushed aside and the first row winning a tie. The passes are run over the
// rows' keys, each computed once, and skip only exchanges that cannot happen.
// The window sorts a copy of the model's rows and puts them back with setRows();
// the current row then moves with the message the viewer shows, to wherever
// that message now stands, without running Select row or loading it again
// (MessageOperationsController::rearrangeRows).
namespace ListSorter {

// Brings the rows of each address together. Each group forms where its first
// row stood; the groups are not ordered.
void byEmail(QList<MessageRow> &rows);

// Latest first, by month and day; the year plays no part.
void byDate(QList<MessageRow> &rows);

// The address of the correspondent cell: without the unread marker, up to the
// first "|". Compared exactly, case included.
QString emailKey(const MessageRow &row);

// The date key of a date cell such as "Mar 5": the day plus 31 times the
// month's number, as an unsigned 16-bit value. None when the text before the
// first blank is not an English month abbreviation. The day is the number
// that the rest begins with (after blanks), so "Mar 5, 2024" and "Mar 5 2024"
// read as Mar 5 instead of failing; no number at all reads as day 0.
std::optional<quint16> ownDateKey(const QString &date);

} // namespace ListSorter
