#pragma once

#include "driver/logic/MessageRecord.h"

#include <QString>

enum class CellTextMode { TextOnly, KeepMarkup };

// Turns the inbox table text (see InboxTable::cut) into message records: the
// table's first row is its header, each later message row fills the next
// record. A row with neither a check box nor a message link (a date separator,
// an advertisement) is passed over. Message links are resolved against
// pageAddress, the inbox page's own address (an absolute link is used as it
// stands); a row without a link gets no Url. The check box is read from its
// INPUT's name and value attributes. Each record gets its identity (see
// MessageIdentity). Always true: a page of another layout gives records with
// empty or wrong fields, never an error. *whole, when given, tells whether
// every message row became a record: false when rows beyond the table's 101
// records were dropped, or when a row without a sender ended the records
// early (its rows are then on the service but not read).
bool ParseInbox(const QString &tableText, const QString &pageAddress, MessageTable &table,
                bool *whole = nullptr);

// "&nbsp;" (lower case only) becomes a space. In text-only mode the line breaks
// (of any style) go and what remains is the first text between tags that is
// not only white space, with its white space simplified; without any, the text
// is empty.
QString CleanCellText(const QString &text, CellTextMode mode);
