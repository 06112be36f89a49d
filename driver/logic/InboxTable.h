#pragma once

#include <QString>

// The inbox page's message table, cut out of the page text so that the parser
// sees one table with a known opening and closing.
namespace InboxTable {

// With the leading and the trailing space.
inline const QString Opening =
    QStringLiteral(" <TABLE class=EE id=MsgTable cellSpacing=0 cellPadding=0 width=\"100%\" border=0> ");
inline const QString Closing = QStringLiteral("</TABLE>");

// The table text of the inbox page: the fixed opening, everything after the tag
// that carries "id=msgtable" up to the first "</table>" after it, and the fixed
// closing. A page without the marker gives the closing alone, so no rows. When
// a marker's table never ends, a later marker starts the text afresh.
QString cut(const QString &pageText);

// Whether the page text carries the table's marker at all.
bool hasTable(const QString &pageText);

} // namespace InboxTable
