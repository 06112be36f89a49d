#pragma once

#include "driver/logic/MessageRecord.h"

#include <QString>

#include <span>

// What tells one message of a service's inbox apart from every other, so that
// a message is remembered as stored, and found again on a page shown later,
// by what it is rather than by where it stood.
namespace MessageIdentity {

// The message id a message link carries: the value of its first query item
// named as services name one ("msg", "mid", "id", "uid", "messageid", ...),
// in any letter case; empty when it has none.
QString linkMessageId(const QString &link);

// Gives each record of one inbox page, up to the first that holds no row,
// its Identity and its LegacyIdentity:
// - "id " and the link's message id, when no other row of the page carries
//   the same id;
// - else "from " with sender address, subject and date, and the box's value
//   when no other row of the page writes the same value (a service writing
//   "on" in every box tells nothing by it);
// - empty when another row of the page ends up with the same identity: such
//   a message is never taken for one stored before, nor ticked on the
//   service, since it cannot be told from its twin.
// LegacyIdentity is the key earlier versions remembered ("id" and the box's
// value, "link" and the message link), given only when it names this row
// alone on the page, so that their memory still holds.
void assign(std::span<MessageRecord> records);

} // namespace MessageIdentity
