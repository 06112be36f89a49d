#pragma once

#include "driver/logic/DownloadChosen.h"
#include "driver/logic/MessageRecord.h"

class InboxActions;

// After a download: messages are marked unread again, or deleted, on the
// service, the way a person would do it on the inbox page: a freshly loaded
// inbox, the rows' boxes ticked, then the page's own action. What the download
// made of each record decides: only a message stored whole is marked or
// deleted at the user's option, and a message whose page failed, or that was
// stored without every attachment, is marked unread in any case, since
// opening it may have marked it read, so that the next check offers it again. All return false when Stop ended a wait, true
// otherwise, also when there was nothing to do; then no page is loaded. When
// the rows' boxes cannot be told apart, nothing is ticked and the status says
// so. inboxPage is the inbox page the records stand on, for an inbox spread
// over several pages.

// Every chosen message whose page was opened.
bool MarkChosenUnread(const MessageTable &table, InboxActions &browser,
                      const QString &inboxPage = InboxAddress);
// Messages whose page failed or that were stored without every attachment.
bool MarkFailedUnread(const MessageTable &table, InboxActions &browser,
                      const QString &inboxPage = InboxAddress);
// Messages stored whole.
bool DeleteChosen(const MessageTable &table, InboxActions &browser,
                  const QString &inboxPage = InboxAddress);
