#pragma once

#include "service/ServiceData.h"
#include "service/ServiceState.h"

#include <string>

// All markup of the service's pages. The driver finds its way by a few exact
// markers (the table id, the row attributes, the cell order, the message frame,
// the link endings, the form order); they are written here and nowhere else.
namespace PageTemplates {

struct Context
{
    std::string base;        // "http://127.0.0.1:8025": images and downloads are absolute
    std::string domain;      // the mail domain, "webmail.test"
    std::string account;     // signed-in address, empty on public pages
    std::string accountName;
    MarkupStyle style = MarkupStyle::Classic;
    // The page is written without the marker a client finds it by (see
    // FaultSet::layoutChanged).
    bool layoutChanged = false;
    // Forms of other services (see FaultSet).
    bool pretickedBox = false;
    bool constantBoxes = false;
    bool separatorRows = false;
    bool renamedComposeField = false;
    bool unlinkedAttachment = false;
    bool noFileInput = false;
    int singleFileInputs = 0;
    bool refuseFiles = false;
    bool uploadOnChoice = false;
};

std::string escape(const std::string &text);
// "Dec 12", the form the client's list sorts by.
std::string listDate(const std::string &isoDate);
std::string sizeText(std::size_t bytes);
std::string signOutPath(const Context &context);

std::string loginPage(const Context &context, const std::string &error);
std::string todayPage(const Context &context, const InboxView &inbox);
std::string inboxPage(const Context &context, const InboxView &inbox, bool paged);
std::string messagePage(const Context &context, const StoredMessage &message);
std::string attachmentPage(const Context &context, int messageId, std::size_t index, const MailPart &part);
std::string composePage(const Context &context, bool richTextEditor, const std::string &error);
std::string richTextEditorFrame();
std::string sentPage(const Context &context, const SentMail &sent);
std::string signedOutPage(const Context &context);
// Asks for the code of the second factor; "remember" is offered ticked.
std::string secondFactorPage(const Context &context, const std::string &error);
// Asks to accept the service's changed terms before the mailbox opens.
std::string termsPage(const Context &context);
std::string errorPage(const Context &context, int status, const std::string &text);
// The first part of a page that is never finished.
std::string unfinishedPageStart();

} // namespace PageTemplates
