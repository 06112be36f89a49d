#pragma once

#include "driver/logic/MessageRecord.h"

#include <QString>

enum class CellTextMode { TextOnly, KeepMarkup };

// Turns the inbox table text (see InboxTable::cut) into message records: the
// table's first row is its header, the second row fills record 0, and so on;
// rows beyond the table's 101 records are read and dropped. mailHost (scheme and
// host, no trailing slash) is put in front of each message link. Always true:
// a page of another layout gives records with empty or wrong fields, never an
// error.
bool ParseInbox(const QString &tableText, const QString &mailHost, MessageTable &table);

// "&nbsp;" (lower case only) becomes a space. In text-only mode the line breaks
// go and what remains is the text after the first ">" that is not directly
// followed by "<", up to the next "<"; without such a ">" the text is empty.
QString CleanCellText(const QString &text, CellTextMode mode);
