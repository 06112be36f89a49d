#pragma once

#include <QString>

// Reading an inbox that the service spreads over several pages.
namespace InboxPages {

// The address of the page after this one, resolved against the page's own
// address, or empty on the last page. Found, in this order, by a link or
// anchor marked rel="next" (the marker the local service writes), then by an
// anchor whose text reads as "next" ("Next", "Next >", "Next page", "Older",
// "›", "»", ">"). A "javascript:" link counts when it carries a quoted address,
// as "javascript:G('/inbox?page=2')". A link back to the page itself is no
// next page.
QString nextPageLink(const QString &pageText, const QString &pageAddress);

} // namespace InboxPages
