#pragma once

#include <QString>

// The steps that find their way by a marker on one of the service's pages.
// When the marker is missing, the service has most likely changed that page;
// the driver then says which page and which marker, and keeps what it saw.
enum class PageStep {
    LoginForm,      // the home page's login form
    SignedIn,       // the signed-in marker on the page after the sign-in
    InboxTable,     // the inbox page's message table
    MessageFrame,   // the message page's frame around the mail
    AttachmentLink, // the attachment page's download link
    ComposeForm,    // the compose page's form
};

namespace PageChanges {

// "The service's inbox page has changed: no message table found".
QString text(PageStep step);
// A short name for folders and reports: "inbox-table".
QString stepName(PageStep step);
// The marker the step looks for, as the report names it.
QString markerName(PageStep step);

} // namespace PageChanges
