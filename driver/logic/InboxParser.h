#pragma once

#include "driver/logic/MessageRecord.h"

#include <QString>

enum class CellTextMode { TextOnly, KeepMarkup };

// Turns the inbox table text (see InboxTable::cut) into message records: the
// table's first row is its header, the second row fills record 0, and so on;
// rows beyond the table's 101 records are read and dropped. Message links are
// resolved against pageAddress, the inbox page's own address (an absolute link
// is used as it stands); a row without a link gets no Url. The check box is
// read from its INPUT's name and value attributes. Always true: a page of
// another layout gives records with empty or wrong fields, never an error.
bool ParseInbox(const QString &tableText, const QString &pageAddress, MessageTable &table);

// "&nbsp;" (lower case only) becomes a space. In text-only mode the line breaks
// (of any style) go and what remains is the first text between tags that is
// not only white space, with its white space simplified; without any, the text
// is empty.
QString CleanCellText(const QString &text, CellTextMode mode);
