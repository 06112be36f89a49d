#pragma once

#include <map>
#include <string>
#include <vector>

// The service's records. Texts are UTF-8 std::strings because they go out over
// the wire as they are; Qt is used only at the edges (JSON, base64).

struct MailPart
{
    std::string name;
    std::string contentType;
    std::string data;
};

enum class Importance { Normal, High, Low };

// How the pages write what they show. Classic is the service's own form, the
// one the client's markers were written against; the others write the same
// information as other services do, to prove the client against them:
// Reordered puts attributes in other orders and quotes, adds attributes to
// links and inputs, uses relative addresses, one shared check-box name told
// apart by value, and character references in names; Pretty indents its cells
// over several lines with blank lines, uses absolute links, asks confirm()
// before deleting and shows every mail inside a quote that carries the
// message frame's own markers.
enum class MarkupStyle { Classic, Reordered, Pretty };

const char *markupStyleName(MarkupStyle style);
// False when the name is no style.
bool markupStyleFromName(const std::string &name, MarkupStyle *style);

struct StoredMessage
{
    int id = 0;
    std::string fromName;
    std::string fromAddress;
    std::string to;
    std::string cc;
    std::string subject;
    std::string date; // ISO 8601 local time, "2026-12-11T16:42:00"
    Importance importance = Importance::Normal;
    bool unread = true;
    bool deleted = false; // moved to the trash can by the inbox's delete action
    std::string html;     // the body; "cid:NAME" refers to an inline image
    std::vector<MailPart> attachments;
    std::vector<MailPart> images;
    // Made by a fault switch: taken out again when the switch goes off.
    bool generated = false;
    bool hostile = false;
    bool hostileNames = false;
};

struct Account
{
    std::string address; // lower case
    std::string password;
    std::string name;
    bool richTextEditor = false;
    std::vector<StoredMessage> messages; // by date, oldest first
};

struct SentMail
{
    std::string from;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    Importance importance = Importance::Normal;
    std::string body;
    std::string date;
    std::vector<std::string> deliveredTo;
    // The files the compose form carried, as the service received them.
    std::vector<MailPart> attachments;
};

// Faults switched on through the admin interface, for one account or one path.
struct FaultSet
{
    int delayMs = 0;
    bool hang = false;       // send the start of the page, never finish it
    bool serverError = false;
    bool drop = false;       // close the connection without an answer
    bool richTextEditor = false;
    bool hostile = false;    // a message with dangerous names and broken markup
    int hugeInbox = 0;       // fill the mailbox to this many rows, all on one page
    // After the password, a page asks for a code (shown in the admin state)
    // unless the browser carries the cookie of a device trusted before.
    bool secondFactor = false;
    // After the sign-in, a page asks to accept changed terms until accepted.
    bool termsChanged = false;
    // The page is written without the marker a client finds it by: the login
    // form's fields, the signed-in link, the message table's id, the message
    // frame, the download link's domain, the compose form's fields.
    bool layoutChanged = false;
    int hostileNames = 0;    // this many hostile names, each an attachment and an image
    // Forms other services write their pages in:
    bool pretickedBox = false;  // the inbox shows its oldest row's box already ticked
    // Every box is named by its row's place on the page ("p0", "p1", ...) and
    // valued "on"; the inbox's actions read a name as the row standing there
    // when the action arrives.
    bool constantBoxes = false;
    bool separatorRows = false; // a date row opens each day of the inbox
    bool renamedComposeField = false; // the compose form's text is named "message"
    // The request ends the session and is sent to the sign-in page, as a
    // session that expired between two pages.
    bool endSession = false;
    int trickleMs = 0;          // the answer is a file trickled a byte at a time
    // The message page names its last attachment, and counts it in its
    // heading, but offers no link to it (a file the service withholds).
    bool unlinkedAttachment = false;
    // Compose pages of other services: one without any file input, one with
    // this many inputs of one file each instead of one input for several,
    // one whose script refuses every file chosen, one whose script uploads
    // the files as soon as they are chosen and lists them once the service
    // has them (emptying the input), and one whose service drops the files it
    // is sent without a word.
    bool noFileInput = false;
    int singleFileInputs = 0;
    bool refuseFiles = false;
    bool uploadOnChoice = false;
    bool dropAttachments = false;

    bool any() const
    {
        return delayMs > 0 || hang || serverError || drop || richTextEditor || hostile || hugeInbox > 0
            || secondFactor || termsChanged || layoutChanged || hostileNames > 0 || pretickedBox
            || constantBoxes || separatorRows || renamedComposeField || endSession || trickleMs > 0
            || unlinkedAttachment || noFileInput || singleFileInputs > 0 || refuseFiles || uploadOnChoice
            || dropAttachments;
    }
    void merge(const FaultSet &other);
};

const char *importanceName(Importance importance);
Importance importanceFromName(const std::string &name);
