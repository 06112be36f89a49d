#pragma once

#include "driver/logic/MessageRecord.h"

class InboxActions;

// After a download: the fetched messages are marked unread again, or deleted,
// on the service, the way a person would do it on the inbox page: a freshly
// loaded inbox, the fetched rows' boxes ticked, then the page's own action.
// Both return false when Stop ended a wait, true otherwise, also when there
// was nothing to do; then no page is loaded.

bool MarkChosenUnread(const MessageTable &table, InboxActions &browser);
bool DeleteChosen(const MessageTable &table, InboxActions &browser);
