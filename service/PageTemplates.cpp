/*
 * Builds the HTML of the service's pages as strings. Each page function assembles its content and
 * wraps it in publicPage before sign-in or signedInPage behind it; both start from head, which
 * carries the shared style sheet and scripts. The Context chooses among the Classic, Reordered and
 * Pretty markup styles and sets flags such as layoutChanged, constantBoxes, noFileInput and
 * uploadOnChoice. These change names, attributes, links and layout, so the same data comes out in
 * several shapes. Text from messages goes through escape, except subjects marked hostile, which
 * are written as they are.
 */
#include "service/PageTemplates.h"

#include <cstdio>

namespace PageTemplates {

namespace {

// Indexed by month - 1, and only after number has shown the month to lie between 1 and 12.
const char *const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads length decimal digits starting at at. It returns -1 when the text is too short or any of
// those characters is not a digit, so number("x12", 1, 2) gives 12 and number("x1", 1, 2) gives
// -1.
int number(const std::string &text, std::size_t at, std::size_t length)
{
    if (text.size() < at + length)
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Turns "YYYY-MM-DD" into "D Mon YYYY", with the day's leading zero dropped by to_string. When the
// text is at least 16 characters long, the five characters from position 11 (the "hh:mm" of the
// ISO form) are appended. If the year or month cannot be read, the input comes back escaped
// instead.
std::string longDate(const std::string &iso)
{
    const int year = number(iso, 0, 4);
    const int month = number(iso, 5, 2);
    const int day = number(iso, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 0)
        return escape(iso);
    std::string text = std::to_string(day) + " " + monthNames[month - 1] + " " + std::to_string(year);
    if (iso.size() >= 16)
        text += " " + iso.substr(11, 5);
    return text;
}

// Percent-encodes what may not stand in a path segment, but keeps "/", "\" and
// dots: hostile names are meant to reach the client as they are.
std::string pathSegment(const std::string &name)
{
    // Each byte that is a control, a space, 0x7f or above, or one of " ' < > # ? % & becomes "%XX"
    // with upper-case hex digits. For example a space becomes "%20" and the UTF-8 lead byte 0xC3
    // becomes "%C3".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '#' || c == '?'
            || c == '%' || c == '&') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Only ASCII letters, digits and . - _ pass through; every other byte, "/" included, is encoded,
// so "a b/c" becomes "a%20b%2Fc".
std::string fullyEncoded(const std::string &name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The importance cells hide their text with a font size of 0 and show the icon as their
// background, which lets the cell's text be the icon's file name.
const char *const styleSheet =
    "body{margin:0;font-family:Verdana,Arial,Helvetica,sans-serif;font-size:12px;color:#000;background:#fff}"
    "a{color:#0033cc}"
    ".bar{background:#3366cc;color:#fff}"
    ".bar a{color:#fff;font-weight:bold;text-decoration:none;margin-right:14px}"
    ".brand{font-size:20px;font-weight:bold;font-family:Georgia,serif;color:#fff}"
    ".sub{background:#dde6f7;border-bottom:1px solid #99aacc}"
    ".EE td{border-bottom:1px solid #e4e4e4;padding:3px 4px;white-space:nowrap}"
    ".EE tr.h td{background:#eef2fa;font-weight:bold;border-bottom:1px solid #99aacc}"
    ".EE tr.n td{font-weight:bold}"
    ".EE td.ih{background:url(/images/i.p.importance.h.gif) no-repeat center;font-size:0;color:transparent;width:14px}"
    ".EE td.il{background:url(/images/i.p.importance.l.gif) no-repeat center;font-size:0;color:transparent;width:14px}"
    ".box{border:1px solid #99aacc;background:#f5f8fd;padding:12px;margin:14px}"
    ".err{color:#cc0000;font-weight:bold}"
    ".hd td{padding:2px 6px}"
    ".ht{color:#666;font-size:10px;border-top:1px solid #ccc;padding:6px}"
    ".tool img{cursor:pointer;vertical-align:middle}";

// Page scripts: G() walks inside the session, Subm() runs an inbox action on
// the ticked rows, Mail() sets the importance of the message being written.
const char *const pageScript =
    "function G(u){window.location.href=u;}"
    "function Subm(a,b,c){var f=document.forms['msgform'];if(!f)return;f.act.value=a;f.submit();}"
    "function Mail(p){var f=document.forms['composeform'];if(!f)return;f.importance.value=p;"
    "var l=document.getElementById('implabel');if(l)l.innerHTML=p+' importance';}"
    "function SendMsg(){var f=document.forms['composeform'];if(f)f.submit();}";

// Every page starts here. The title is escaped, while the style sheet and script are inserted as
// they stand.
std::string head(const std::string &title)
{
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<html><head>"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
           "<title>" + escape(title) + "</title><style type=\"text/css\">" + styleSheet + "</style>"
           "<script type=\"text/javascript\">" + pageScript + "</script></head>\r\n";
}

// Frames the pages shown before sign-in: a bar with the logo, given an absolute address through
// context.base, then the content and a footer with the escaped domain.
std::string publicPage(const Context &context, const std::string &title, const std::string &content)
{
    return head(title) +
           "<body><table class=\"bar\" width=\"100%\" cellpadding=\"8\" cellspacing=\"0\" border=\"0\"><tr>"
           "<td><img src=\"" + context.base + "/images/i.p.logo.gif\" width=\"16\" height=\"8\" alt=\"\"> "
           "<span class=\"brand\">WebMail</span></td></tr></table>\r\n" + content +
           "\r\n<p align=\"center\" style=\"color:#888;font-size:10px\">WebMail &middot; " + escape(context.domain) +
           "</p></body></html>\r\n";
}

// The frame of every page behind the sign-in: the bar with the navigation, then
// the search form and the folder form, which makes the compose form the third.
std::string signedInPage(const Context &context, const std::string &title, const std::string &content,
                         bool todayMarker = true)
{
    // todayMarker chooses between a "Today" link whose target ends in "?" and a "Start" link
    // without one. The sign-out path is escaped, so each "&" in its query becomes "&amp;".
    return head(title) +
           "<body><table class=\"bar\" width=\"100%\" cellpadding=\"6\" cellspacing=\"0\" border=\"0\"><tr>"
           "<td><span class=\"brand\">WebMail</span></td>"
           "<td align=\"right\"><b>" + escape(context.account) + "</b></td></tr><tr><td colspan=\"2\">"
           + (todayMarker ? "<a href=\"/cgi-bin/hmhome?\">Today</a>" : "<a href=\"/cgi-bin/hmhome\">Start</a>") +
           "<a href=\"javascript:G('/cgi-bin/Zentrio?')\">Inbox</a>"
           "<a href=\"javascript:G('/cgi-bin/compose?')\">Write message</a>"
           "<a href=\"" + escape(signOutPath(context)) + "\">Sign Out</a></td></tr></table>\r\n"
           "<table class=\"sub\" width=\"100%\" cellpadding=\"4\" cellspacing=\"0\" border=\"0\"><tr>"
           "<td><form name=\"searchform\" method=\"get\" action=\"/cgi-bin/Zentrio\" style=\"margin:0\">"
           "Search mail <input type=\"text\" name=\"q\" size=\"20\"> <input type=\"submit\" value=\"Go\"></form></td>"
           "<td align=\"right\"><form name=\"folderform\" method=\"get\" action=\"/cgi-bin/Zentrio\" style=\"margin:0\">"
           "Folder <select name=\"curmbox\" onchange=\"this.form.submit()\"><option value=\"inbox\" selected>Inbox"
           "</option></select></form></td></tr></table>\r\n" + content +
           "\r\n<p align=\"center\" style=\"color:#888;font-size:10px\">WebMail &middot; " + escape(context.domain) +
           "</p></body></html>\r\n";
}

std::string importanceCell(Importance importance)
{
    // The cell holds the icon's file name as its whole text and shows the icon
    // as its background, so the name stands there alone.
    switch (importance) {
    case Importance::High: return "<td class=\"ih\" title=\"High importance\">i.p.importance.h.gif</td>";
    case Importance::Low: return "<td class=\"il\" title=\"Low importance\">i.p.importance.l.gif</td>";
    case Importance::Normal: break;
    }
    // Normal, and any value outside the enum, gets an empty cell, so every row keeps the header's
    // nine cells.
    return "<td></td>";
}

std::string senderText(const std::string &name, const std::string &address)
{
    // Shows the name when there is one and the address otherwise, escaped in both cases.
    return escape(name.empty() ? address : name);
}

// A name with every character but letters and digits written as a numeric
// character reference, as some services write every name they show.
std::string referencedName(const std::string &name)
{
    // Bytes of 0x80 and above pass untouched, which keeps UTF-8 sequences whole. Any other
    // character outside ASCII letters and digits becomes a decimal reference, so "a.b" becomes
    // "a&#46;b".
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80)
            out += static_cast<char>(c);
        else
            out += "&#" + std::to_string(c) + ";";
    }
    return out;
}

// The importance cell as the reordered style writes it: the same text, the
// attributes the other way round and in single quotes.
std::string reorderedImportanceCell(Importance importance)
{
    switch (importance) {
    case Importance::High: return "<td title='High importance' class='ih'>i.p.importance.h.gif</td>";
    case Importance::Low: return "<td title='Low importance' class='il'>i.p.importance.l.gif</td>";
    case Importance::Normal: break;
    }
    return "<td></td>";
}

// A row's check box as the page writes it: by the row's id, or (as services
// that number their boxes do) by its place on the page with a constant value.
struct RowBox
{
    // The name the form posts for this row's box.
    std::string name;
    // The value posted when the box is ticked: the row's id, or "on" when boxes are constant.
    std::string value;
    bool checked = false;
};

RowBox rowBox(const Context &context, const std::string &name, const std::string &id, std::size_t place,
              bool last)
{
    // Only the last row can come out ticked, and only when pretickedBox is set.
    RowBox box{name, id, context.pretickedBox && last};
    // The name comes from the row's place counted from 0, "p0", "p1" and so on, so with constant
    // boxes the row's id appears in neither name nor value.
    if (context.constantBoxes) {
        box.name = "p" + std::to_string(place);
        box.value = "on";
    }
    return box;
}

// A date row opening each day of the inbox, in the page's style.
std::string separatorRow(const Context &context, const std::string &day)
{
    switch (context.style) {
    // day comes from listDate, which already escapes any date it cannot read.
    case MarkupStyle::Classic: return "<tr class=\"day\"><td colspan=\"9\"><b>" + day + "</b></td></tr>\r\n";
    case MarkupStyle::Reordered: return "<tr><th class='day' colspan=9>" + day + "</th></tr>\r\n";
    case MarkupStyle::Pretty: return "  <tr class=\"day\">\n    <td colspan=\"9\">\n      " + day + "\n    </td>\n  </tr>\n\n";
    }
    // Reached only for a value outside the three styles.
    return {};
}

// One inbox row of the reordered style: relative addresses, one shared box
// name told apart by value, extra attributes on the link and the box.
std::string reorderedRow(const InboxRow &row, const RowBox &box)
{
    // Links here are relative: "getmsg?" without "/cgi-bin/", and images start at the host without
    // context.base. The sender goes through referencedName instead of escape.
    const std::string id = std::to_string(row.id);
    std::string out = "<tr";
    if (row.unread)
        out += " class='n' bgcolor='#fff7e5'";
    out += " name='" + escape(row.fromAddress) + "'>";
    out += reorderedImportanceCell(row.importance);
    out += std::string("<td><img alt='' height='8' width='12' src='") + (row.unread ? "/images/i.p.newmail.gif" : "/images/i.p.read.gif")
           + "'></td>";
    out += row.hasAttachment ? "<td><img alt='Attachment' src='/images/i.p.attach.gif'></td>" : std::string("<td></td>");
    // Every row shares the box name the caller gives, "msg", so a row is told apart only by its
    // value.
    out += "<td><input class='sel' value='" + box.value + "' name='" + box.name + "' title='Select' type='checkbox'"
           + (box.checked ? " checked" : "") + "></td>";
    out += "<td>&nbsp;</td>";
    out += "<td><a class='from' href='getmsg?msg=" + id + "' title='Open message' target='_self'>"
           + referencedName(row.fromName.empty() ? row.fromAddress : row.fromName) + "</a></td>";
    // A hostile subject is written raw, so its markup reaches the client unchanged.
    out += "<td>" + (row.hostile ? row.subject : escape(row.subject)) + "</td>";
    out += "<td>" + listDate(row.date) + "</td>";
    out += "<td>" + sizeText(row.size) + "</td></tr>\r\n";
    return out;
}

// One inbox row of the pretty style: every cell over several lines, blank
// lines and indentation around the texts, line feeds alone, absolute links.
std::string prettyRow(const Context &context, const InboxRow &row, const RowBox &box)
{
    // The same nine cells as the classic row, but every cell is spread over several lines with
    // blank lines and indentation. The sender sits inside <b> within the link, and the link is
    // absolute through context.base.
    const std::string id = std::to_string(row.id);
    std::string out = "  <tr name=\"" + escape(row.fromAddress) + "\"";
    if (row.unread)
        out += "\n      bgcolor=\"#fff7e5\" class=\"n\"";
    out += ">\n";
    switch (row.importance) {
    case Importance::High:
        out += "    <td class=\"ih\" title=\"High importance\">\n      i.p.importance.h.gif\n    </td>\n";
        break;
    case Importance::Low:
        out += "    <td class=\"il\" title=\"Low importance\">\n      i.p.importance.l.gif\n    </td>\n";
        break;
    case Importance::Normal:
        // Normal importance still gets a cell here, so the row keeps nine cells.
        out += "    <td>\n    </td>\n";
        break;
    }
    out += "    <td>\n      <img src=\"" + context.base + (row.unread ? "/images/i.p.newmail.gif" : "/images/i.p.read.gif")
           + "\" alt=\"\">\n    </td>\n";
    out += row.hasAttachment ? "    <td>\n      <img src=\"" + context.base + "/images/i.p.attach.gif\" alt=\"Attachment\">\n    </td>\n"
                             : std::string("    <td></td>\n");
    out += "    <td>\n\n      <input type=\"checkbox\"\n             name=\"" + box.name + "\" value=\"" + box.value + "\""
           + (box.checked ? "\n             checked" : "") + ">\n    </td>\n";
    out += "    <td>&nbsp;</td>\n";
    out += "    <td>\n      <a href=\"" + context.base + "/cgi-bin/getmsg?msg=" + id + "\">\n\n        <b>"
           + senderText(row.fromName, row.fromAddress) + "</b>\n      </a>\n    </td>\n";
    out += "    <td>\n\n      " + (row.hostile ? row.subject : escape(row.subject)) + "\n    </td>\n";
    out += "    <td>\n      " + listDate(row.date) + "\n    </td>\n";
    out += "    <td>\n      " + sizeText(row.size) + "\n    </td>\n  </tr>\n\n";
    return out;
}

} // namespace

// Escapes only & < > " and the apostrophe. Every other byte, including those of multi-byte UTF-8
// characters, is copied unchanged.
std::string escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string listDate(const std::string &isoDate)
{
    // Reads only the month and the day, so the year is ignored. For example "....-11-05" gives
    // "Nov 5". Text that cannot be read comes back escaped.
    const int month = number(isoDate, 5, 2);
    const int day = number(isoDate, 8, 2);
    if (month < 1 || month > 12 || day < 0)
        return escape(isoDate);
    return std::string(monthNames[month - 1]) + " " + std::to_string(day);
}

std::string sizeText(std::size_t bytes)
{
    // Rounds up to whole kilobytes with a minimum of 1, so 0 bytes gives "1&nbsp;KB" and 1025
    // bytes gives "2&nbsp;KB".
    return std::to_string(std::max<std::size_t>(1, (bytes + 1023) / 1024)) + "&nbsp;KB";
}

std::string signOutPath(const Context &context)
{
    // The ru return address is appended unencoded, so the target holds a second "?".
    // ConnectionServer turns that "?" into "%3F" before the library's parser sees it.
    return "/logout.srf?id=2&svc=mail&cbid=24325&msppjph=1&tw=0&fs=1&fsa=1&fsat=1296000&_lang=EN&lc=1033&ru="
           + context.base + "/cgi-bin/sbox?lc=1033&id=2&bk=1150746882&lm=I";
}

std::string loginPage(const Context &context, const std::string &error)
{
    std::string content =
        "<table width=\"100%\" border=\"0\"><tr><td align=\"center\">"
        "<div class=\"box\" style=\"width:360px;text-align:left\">"
        "<h2 style=\"margin-top:0\">Sign in to WebMail</h2>";
    // The error paragraph goes above the form.
    if (!error.empty())
        content += "<p class=\"err\">" + escape(error) + "</p>";
    // A changed layout renames the form to "signin" and its fields to user and secret, and uses a
    // button. Otherwise the form is "f1" with login, passwd and a submit input named SI.
    content += std::string(context.layoutChanged
                          ? "<form name=\"signin\" method=\"post\" action=\"/cgi-bin/login\">"
                            "<p><label>E-mail address <input type=\"email\" name=\"user\"></label></p>"
                            "<p><label>Password <input type=\"password\" name=\"secret\"></label></p>"
                            "<p><button type=\"submit\">Continue</button></p></form>"
                          : "<form name=\"f1\" method=\"post\" action=\"/cgi-bin/login\">"
                            "<table border=\"0\" cellpadding=\"3\"><tr><td>E-mail address</td>"
                            "<td><input type=\"text\" name=\"login\" size=\"26\" maxlength=\"64\"></td></tr>"
                            "<tr><td>Password</td><td><input type=\"password\" name=\"passwd\" size=\"26\" "
                            "maxlength=\"64\"></td></tr><tr><td></td><td><input type=\"submit\" name=\"SI\" "
                            "value=\"Sign In\"></td></tr></table></form>")
               + "<p style=\"font-size:10px;color:#666\">Your mail at " + escape(context.domain) +
        ", from any browser.</p></div></td></tr></table>";
    return publicPage(context, "WebMail - Sign In", content);
}

std::string todayPage(const Context &context, const InboxView &inbox)
{
    // Greets the account's name when one is set, otherwise its address.
    const std::string greeting = context.accountName.empty() ? context.account : context.accountName;
    std::string content = "<div class=\"box\"><h2 style=\"margin-top:0\">Good day, " + escape(greeting) + "</h2>"
                          "<p><img src=\"" + context.base + "/images/i.p.newmail.gif\" alt=\"\"> "
                          "<a href=\"javascript:G('/cgi-bin/Zentrio?')\">Inbox</a>: "
                          + std::to_string(inbox.unread) + " new of " + std::to_string(inbox.total) + " messages</p>"
                          "<p><a href=\"javascript:G('/cgi-bin/compose?')\">Write a message</a></p></div>";
    // Under a changed layout the bar shows the "Start" link instead of "Today".
    return signedInPage(context, "WebMail - Today", content, !context.layoutChanged);
}

std::string inboxPage(const Context &context, const InboxView &inbox, bool paged)
{
    std::string content;
    // Reserves room ahead of time, assuming a few hundred bytes of markup per row.
    content.reserve(1024 + inbox.rows.size() * 720);
    std::string deleteIcon;
    // Only the icon's markup differs between styles. Reordered gives a host-relative source, and
    // Pretty asks for confirmation before deleting.
    switch (context.style) {
    case MarkupStyle::Classic:
        deleteIcon = "<img src=\"" + context.base + "/images/i.p.delete.gif\" width=\"10\" height=\"10\" alt=\"Delete\" "
                     "title=\"Delete\" onclick=\"Subm('delete',0,1)\">";
        break;
    case MarkupStyle::Reordered:
        deleteIcon = "<img onclick='Subm(\"delete\",0,1)' title='Delete' alt='Delete' height=10 width=10 "
                     "src='/images/i.p.delete.gif'>";
        break;
    case MarkupStyle::Pretty:
        deleteIcon = "<img src=\"" + context.base + "/images/i.p.delete.gif\" alt=\"Delete\"\n     "
                     "onclick=\"if (confirm('Delete the selected messages?')) Subm('delete',0,1)\">";
        break;
    }
    // The hidden act field is what Subm fills in before it submits the msgform.
    content += "<form name=\"msgform\" method=\"post\" action=\"/cgi-bin/Zentrio\" style=\"margin:0\">"
               "<input type=\"hidden\" name=\"act\" value=\"\">"
               "<table width=\"100%\" cellpadding=\"6\" cellspacing=\"0\" border=\"0\"><tr>"
               "<td><b style=\"font-size:15px\">Inbox</b> &nbsp;" + std::to_string(inbox.unread) + " new, "
               + std::to_string(inbox.total) + " total</td>"
               "<td class=\"tool\" align=\"right\">" + deleteIcon + " "
               "<a href=\"javascript:Subm('delete',0,1)\">Delete</a> &nbsp; "
               "<a href=\"javascript:Subm('markunread',0,1)\">Mark as unread</a></td></tr></table>\r\n";
    // Adds a date row only when separatorRows is set and the row's listDate differs from the row
    // before it. Because listDate drops the year, two rows with the same month and day share one
    // separator.
    const auto dayOpening = [&](std::size_t k) {
        if (!context.separatorRows)
            return std::string();
        const std::string day = listDate(inbox.rows[k].date);
        return k > 0 && listDate(inbox.rows[k - 1].date) == day ? std::string() : separatorRow(context, day);
    };
    if (context.style == MarkupStyle::Reordered) {
        content += "<table border=0 width='100%' cellpadding=0 cellspacing=0 class='EE' id='msgtable'>\r\n"
                   "<tr class='h'><td>!</td><td></td><td>@</td><td></td><td></td>"
                   "<td>From</td><td>Subject</td><td>Date</td><td>Size</td></tr>\r\n";
        for (std::size_t k = 0; k < inbox.rows.size(); ++k) {
            const InboxRow &row = inbox.rows[k];
            content += dayOpening(k);
            content += reorderedRow(row, rowBox(context, "msg", std::to_string(row.id), k, k + 1 == inbox.rows.size()));
        }
    } else if (context.style == MarkupStyle::Pretty) {
        content += "<table id=\"msgtable\" class=\"EE\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">\n\n"
                   "  <tr class=\"h\">\n    <td>!</td>\n    <td></td>\n    <td>@</td>\n    <td></td>\n    <td></td>\n"
                   "    <td>From</td>\n    <td>Subject</td>\n    <td>Date</td>\n    <td>Size</td>\n  </tr>\n\n";
        for (std::size_t k = 0; k < inbox.rows.size(); ++k) {
            const InboxRow &row = inbox.rows[k];
            content += dayOpening(k);
            content += prettyRow(context, row,
                                 rowBox(context, "m" + std::to_string(row.id), std::to_string(row.id), k,
                                        k + 1 == inbox.rows.size()));
        }
    } else {
        // One line per row and no white space inside a row: the client reads the
        // row from its markup, cell by cell.
        content += "<table id=\"msgtable\" class=\"EE\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\" border=\"0\">\r\n"
                   "<tr class=\"h\"><td>!</td><td></td><td>@</td><td></td><td></td>"
                   "<td>From</td><td>Subject</td><td>Date</td><td>Size</td></tr>\r\n";
        for (std::size_t k = 0; k < inbox.rows.size(); ++k) {
            const InboxRow &row = inbox.rows[k];
            const std::string id = std::to_string(row.id);
            // Classic boxes are named "m" followed by the id, with the id as value, unless
            // constantBoxes renames them.
            const RowBox box = rowBox(context, "m" + id, id, k, k + 1 == inbox.rows.size());
            content += dayOpening(k);
            content += "<tr name=\"" + escape(row.fromAddress) + "\"";
            if (row.unread)
                content += " bgcolor=\"#fff7e5\" class=\"n\"";
            content += ">";
            content += importanceCell(row.importance);
            content += "<td><img src=\"" + context.base + (row.unread ? "/images/i.p.newmail.gif" : "/images/i.p.read.gif")
                       + "\" width=\"12\" height=\"8\" alt=\"\"></td>";
            content += row.hasAttachment ? "<td><img src=\"" + context.base + "/images/i.p.attach.gif\" width=\"10\" "
                                           "height=\"10\" alt=\"Attachment\"></td>"
                                         : std::string("<td></td>");
            content += "<td><input type=\"checkbox\" value=\"" + box.value + "\" name=\"" + box.name + "\""
                       + (box.checked ? " checked" : "") + "></td>";
            content += "<td>&nbsp;</td>";
            content += "<td><a href=\"/cgi-bin/getmsg?msg=" + id + "\">" + senderText(row.fromName, row.fromAddress)
                       + "</a></td>";
            content += "<td>" + (row.hostile ? row.subject : escape(row.subject)) + "</td>";
            content += "<td>" + listDate(row.date) + "</td>";
            content += "<td>" + sizeText(row.size) + "</td></tr>\r\n";
        }
    }
    content += "</table></form>\r\n";
    // "mailgrid" is also eight characters long, so replacing in place and searching on from the
    // same position moves past each replacement.
    if (context.layoutChanged) {
        // The same rows under a table that no longer carries the id.
        for (std::size_t at = content.find("msgtable"); at != std::string::npos; at = content.find("msgtable", at))
            content.replace(at, 8, "mailgrid");
    }
    // The notice follows the table, so even an empty inbox keeps its table and header row.
    if (inbox.rows.empty())
        content += "<p style=\"margin:14px\">There are no messages in this folder.</p>";
    // page counts from 0 and is shown plus one. Page 0 of 3 reads "Page 1 of 3" and offers only a
    // Next link to page=1; the last page offers only Previous.
    if (paged && inbox.pageCount > 1) {
        content += "<p style=\"margin:8px\">Page " + std::to_string(inbox.page + 1) + " of "
                   + std::to_string(inbox.pageCount);
        if (inbox.page > 0)
            content += " &nbsp;<a href=\"/cgi-bin/Zentrio?page=" + std::to_string(inbox.page - 1) + "\">&lt; Previous</a>";
        if (inbox.page + 1 < inbox.pageCount)
            content += " &nbsp;<a rel=\"next\" href=\"/cgi-bin/Zentrio?page=" + std::to_string(inbox.page + 1) + "\">Next &gt;</a>";
        content += "</p>";
    }
    return signedInPage(context, "WebMail - Inbox", content);
}

std::string messagePage(const Context &context, const StoredMessage &message)
{
    const std::string id = std::to_string(message.id);
    // The stored HTML body is inserted unescaped.
    std::string body = message.html;
    // Inline pictures are written "cid:NAME" in the stored body; the page
    // carries their full address so a client can fetch them as they stand.
    for (std::size_t i = 0; i < message.images.size(); ++i) {
        const std::string reference = "cid:" + message.images[i].name;
        // The reordered style writes them relative to the host, as many
        // services do.
        const std::string address = (context.style == MarkupStyle::Reordered ? std::string() : context.base)
                                    + "/cgi-bin/getimage/" + id + "/" + std::to_string(i) + "/"
                                    + pathSegment(message.images[i].name);
        // The search resumes after the inserted address. When two images share a name, the first
        // one's pass replaces every reference, and the second finds none left.
        for (std::size_t at = body.find(reference); at != std::string::npos;
             at = body.find(reference, at + address.size()))
            body.replace(at, reference.size(), address);
    }

    std::string content =
        "<table width=\"100%\" cellpadding=\"6\" cellspacing=\"0\" border=\"0\"><tr><td class=\"tool\">"
        "<a href=\"javascript:G('/cgi-bin/Zentrio?')\">&lt; Back to Inbox</a> &nbsp; "
        "<a href=\"javascript:G('/cgi-bin/compose?')\">Write message</a></td></tr></table>\r\n"
        "<table class=\"hd\" cellspacing=\"0\" border=\"0\">"
        "<tr><td><b>From:</b></td><td>" + escape(message.fromName) + " &lt;" + escape(message.fromAddress)
        + "&gt;</td></tr>"
        "<tr><td><b>To:</b></td><td>" + escape(message.to) + "</td></tr>";
    if (!message.cc.empty())
        content += "<tr><td><b>Cc:</b></td><td>" + escape(message.cc) + "</td></tr>";
    content += "<tr><td><b>Subject:</b></td><td>" + (message.hostile ? message.subject : escape(message.subject))
               + "</td></tr><tr><td><b>Date:</b></td><td>" + longDate(message.date) + "</td></tr>";
    if (message.importance != Importance::Normal)
        content += std::string("<tr><td><b>Importance:</b></td><td>")
                   + (message.importance == Importance::High ? "High" : "Low") + "</td></tr>";
    content += "</table>\r\n";
    if (!message.attachments.empty()) {
        content += "<p style=\"margin:6px\"><img src=\"" + context.base + "/images/i.p.attach.gif\" alt=\"\"> "
                   "<b>Attachments (" + std::to_string(message.attachments.size()) + "):</b> ";
        for (std::size_t i = 0; i < message.attachments.size(); ++i) {
            const MailPart &part = message.attachments[i];
            // With unlinkedAttachment set, the last attachment appears as plain text with its size
            // and no link, and the loop ends there.
            if (context.unlinkedAttachment && i + 1 == message.attachments.size()) {
                content += escape(part.name) + "&nbsp;(" + sizeText(part.data.size()) + ")";
                break;
            }
            // The query joins its parts with "&amp;", as an attribute value must.
            const std::string query = "msg=" + id + "&amp;part=" + std::to_string(i) + "&amp;vscan=scan";
            switch (context.style) {
            case MarkupStyle::Classic:
                content += "<a href=\"/cgi-bin/getattach?" + query + "\">" + escape(part.name) + "</a>";
                break;
            case MarkupStyle::Reordered:
                // The link is relative to the page and the name goes through referencedName.
                content += "<a title='Open attachment' href='getattach?" + query + "' class='att'>"
                           + referencedName(part.name) + "</a>";
                break;
            case MarkupStyle::Pretty:
                content += "\n  <a href=\"" + context.base + "/cgi-bin/getattach?" + query + "\">\n\n    "
                           + escape(part.name) + "\n  </a>";
                break;
            }
            content += "&nbsp;(" + sizeText(part.data.size()) + ") &nbsp;";
        }
        content += "</p>\r\n";
    }
    // A changed layout shows the mail in a frame without its height.
    if (context.layoutChanged)
        content += "<div class=\"msgbody\" style=\"padding:10px;min-height:200px\">" + body + "</div>";
    else switch (context.style) {
    case MarkupStyle::Classic:
        content += "<table height=\"209\" width=\"100%\" bgcolor=\"#ffffff\" cellpadding=\"10\" cellspacing=\"0\" "
                   "border=\"0\"><tr><td valign=\"top\">" + body + "</td></tr></table>";
        break;
    case MarkupStyle::Reordered:
        // A promotion box before the frame that wears the frame's own
        // marker, as page furniture of some services does.
        content += "<table height='209' width='100%' class='promo'><tr><td><img src='/images/i.p.promo.gif' alt=''>"
                   " Upgrade to WebMail Plus <div class='ht'>Offer ends soon</div></td></tr></table>\r\n";
        // The promotion table before it also carries height 209, so the frame's height is not
        // unique on the page.
        content += "<table border=0 cellspacing=0 cellpadding=10 bgcolor='#ffffff' width='100%' height='209'>"
                   "<tr><td valign=top>" + body + "</td></tr></table>";
        break;
    case MarkupStyle::Pretty:
        // Every mail shown inside a quote that carries the frame's own
        // markers, as a forwarded mail of this service would.
        content += "<table class=\"banner\" width=\"100%\"><tr><td>\n  <table height=\"209\" class=\"promo\">\n"
                   "    <tr><td><img src=\"" + context.base + "/images/i.p.promo.gif\" alt=\"\">\n"
                   "      Try the calendar</td></tr>\n  </table>\n</td></tr></table>\n";
        // The quote inside the frame repeats height 209 and the "ht" class before the mail's body.
        content += "<table height=\"209\" width=\"100%\" bgcolor=\"#ffffff\">\n  <tr>\n    <td valign=\"top\">\n"
                   "<p class=\"htquote\">Quoted from an earlier mail:</p>"
                   "<table height=\"209\" class=\"quote\"><tr><td>Earlier words</td></tr></table>"
                   "<div class=\"ht\">quote ends</div>\n" + body + "\n    </td>\n  </tr>\n</table>\n";
        break;
    }
    // The domain ends the abuse address and is escaped.
    content += "<div class=\"ht\">Virus scanning of attachments by WebMail. Report junk mail to abuse@"
               + escape(context.domain) + ".</div>";
    // head escapes the title, so a hostile subject is escaped in the title even where the page
    // shows it raw.
    return signedInPage(context, "WebMail - " + message.subject, content);
}

std::string attachmentPage(const Context &context, int messageId, std::size_t index, const MailPart &part)
{
    // The reordered style writes the download link relative to the page.
    const std::string link = (context.style == MarkupStyle::Reordered ? std::string() : context.base + "/cgi-bin/")
                             + "download/" + fullyEncoded(part.name) + "?msg="
                             + std::to_string(messageId) + "&amp;part=" + std::to_string(index)
                             + (context.layoutChanged ? std::string("&amp;from=attachments")
                                                      : "&amp;domain=" + escape(context.domain));
    // Shows the escaped name, size and content type, and states that a virus scan was run.
    std::string content =
        "<div class=\"box\"><h3 style=\"margin-top:0\">Attachment</h3>"
        "<p><b>" + escape(part.name) + "</b> (" + sizeText(part.data.size()) + ", " + escape(part.contentType)
        + ")</p><p>The file was scanned for viruses. No virus was found.</p>"
        "<p><a href=\"" + link + "\">Download file</a> &nbsp; "
        "<a href=\"/cgi-bin/getmsg?msg=" + std::to_string(messageId) + "\">Back to message</a></p></div>";
    return signedInPage(context, "WebMail - Attachment", content);
}

namespace {

// The compose form's file inputs, written in the page's style: one input that
// takes several files, or several inputs of one file each, or none. Each style
// names them differently; a client finds them by their type.
std::string fileInputMarkup(const Context &context)
{
    // A count of 0 gives one input that takes several files, and a positive count gives that many
    // single inputs numbered from 1. A negative count gives no inputs; in the reordered style it
    // still leaves "<p>Files:</p>".
    std::string out;
    const int singles = context.singleFileInputs;
    switch (context.style) {
    case MarkupStyle::Classic:
        if (singles == 0)
            return "<tr><td>Attach:</td><td><input type=\"file\" name=\"attachment\" multiple></td></tr>";
        for (int i = 1; i <= singles; ++i)
            out += "<tr><td>File " + std::to_string(i) + ":</td><td><input type=\"file\" name=\"attachment"
                   + std::to_string(i) + "\"></td></tr>";
        return out;
    case MarkupStyle::Reordered:
        if (singles == 0)
            return "<p>Files: <input multiple size=40 name=upload type=file></p>";
        out = "<p>Files:";
        for (int i = 1; i <= singles; ++i)
            out += " <input name='upload_" + std::to_string(i) + "' type=FILE size=20>";
        return out + "</p>";
    case MarkupStyle::Pretty:
        if (singles == 0)
            return "  <label>Attach files\n    <input\n        type=\"file\"\n        name=\"files[]\"\n"
                   "        multiple>\n  </label><br>\n";
        for (int i = 1; i <= singles; ++i)
            out += "  <label>File " + std::to_string(i) + "\n    <input\n        type=\"file\"\n        name=\"file-"
                   + std::to_string(i) + "\">\n  </label><br>\n";
        return out;
    }
    return out;
}

// Gives every input of the markup the attribute.
void addToInputs(std::string &markup, const std::string &attribute)
{
    // Replaces each "<input" with "<input ATTR", and the original space or line break that
    // followed stays after the attribute. For example "<input type=file>" becomes "<input
    // onchange=... type=file>". Each search resumes after the inserted tag.
    const std::string tag = "<input " + attribute;
    for (std::size_t at = markup.find("<input"); at != std::string::npos; at = markup.find("<input", at + tag.size()))
        markup.replace(at, 6, tag);
}

std::string fileInputs(const Context &context)
{
    // noFileInput leaves out every file input, and with it the upload script.
    if (context.noFileInput)
        return {};
    std::string out = fileInputMarkup(context);
    // A page that uploads the files as soon as they are chosen, lists them
    // once the service has them, and empties the input for the next choice.
    if (context.uploadOnChoice) {
        addToInputs(out, "onchange=\"UploadFiles(this)\"");
        // The classic markup is a run of table rows, so the list of uploaded files goes into a row
        // as well; the other styles use a div.
        const bool table = context.style == MarkupStyle::Classic;
        out += "<script type=\"text/javascript\">"
               "function UploadFiles(input){var d=new FormData();"
               "for(var i=0;i<input.files.length;++i)d.append('file',input.files[i]);"
               "input.value='';"
               "fetch('/cgi-bin/attach',{method:'POST',body:d,credentials:'same-origin'})"
               ".then(function(r){return r.text();})"
               ".then(function(t){document.getElementById('uploaded').textContent=t;});}"
               "</script>"
               + std::string(table ? "<tr><td></td><td id=\"uploaded\"></td></tr>" : "<div id=\"uploaded\"></div>");
    }
    // A page that checks the files chosen and, finding none to its liking,
    // empties the input again.
    if (context.refuseFiles)
        addToInputs(out, "onchange=\"this.value=''\"");
    return out;
}

} // namespace

std::string composePage(const Context &context, bool richTextEditor, const std::string &error)
{
    std::string content = "<div style=\"margin:10px\"><h3 style=\"margin:4px 0\">Write message</h3>";
    if (!error.empty())
        content += "<p class=\"err\">" + escape(error) + "</p>";
    // With the editor on, the page holds only an iframe pointing to the editor's frame and no
    // compose form.
    if (richTextEditor) {
        content += "<p>The rich-text editor is on. You can switch it off under Tools.</p>"
                   "<iframe src=\"/cgi-bin/rte___10000003.asp\" width=\"100%\" height=\"320\" frameborder=\"1\">"
                   "</iframe></div>";
        return signedInPage(context, "WebMail - Write message", content);
    }
    const std::string sendImage = context.base + "/images/i.p.send.gif";
    // Files travel only in a multipart form; a form without a file input is
    // posted as a plain one, as such services do.
    const std::string multipart = context.noFileInput ? std::string() : " enctype=\"multipart/form-data\"";
    // A changed layout ignores the style and uses the names recipients, title, message and files.
    // It also skips fileInputs, so its flags have no effect here.
    if (context.layoutChanged) {
        // Fields of other names, as a redesigned page would have them.
        content +=
            "<form name=\"composeform\" method=\"post\" action=\"/cgi-bin/compose\" style=\"margin:0\""
            + multipart + ">"
            "<input type=\"hidden\" name=\"importance\" value=\"Normal\">"
            "<p>To <input type=\"text\" name=\"recipients\" size=\"70\"></p>"
            "<p>Title <input type=\"text\" name=\"title\" size=\"70\"></p>"
            "<p><textarea name=\"message\" rows=\"16\" cols=\"72\"></textarea></p>"
            + (context.noFileInput ? std::string() : "<p><input type=\"file\" name=\"files\" multiple></p>") +
            "<p class=\"tool\"><img src=\"" + sendImage + "\" alt=\"Send\" onclick=\"SendMsg()\"></p></form></div>";
        return signedInPage(context, "WebMail - Write message", content);
    }
    // The field renaming below searches only from here on, so the heading and any error text
    // before the form stay untouched.
    const std::size_t formStart = content.size();
    switch (context.style) {
    case MarkupStyle::Classic:
        content +=
            "<form name=\"composeform\" method=\"post\" action=\"/cgi-bin/compose\" style=\"margin:0\""
            + multipart + ">"
            "<input type=\"hidden\" name=\"importance\" value=\"Normal\">"
            "<table border=\"0\" cellpadding=\"3\">"
            "<tr><td>From:</td><td>" + escape(context.account) + "</td></tr>"
            "<tr><td>To:</td><td><input type=\"text\" name=\"to\" size=\"70\"></td></tr>"
            "<tr><td>Cc:</td><td><input type=\"text\" name=\"cc\" size=\"70\"></td></tr>"
            "<tr><td>Bcc:</td><td><input type=\"text\" name=\"bcc\" size=\"70\"></td></tr>"
            "<tr><td>Subject:</td><td><input type=\"text\" name=\"subject\" size=\"70\"></td></tr>"
            "<tr><td></td><td class=\"tool\"><a href=\"javascript:Mail('High')\">High importance</a> &nbsp; "
            "<a href=\"javascript:Mail('Low')\">Low importance</a> &nbsp; <span id=\"implabel\"></span></td></tr>"
            "<tr><td valign=\"top\">Text:</td><td><textarea name=\"body\" rows=\"16\" cols=\"72\" wrap=\"soft\">"
            "</textarea></td></tr>"
            + fileInputs(context) +
            "<tr><td></td><td class=\"tool\"><img src=\"" + sendImage + "\" width=\"14\" "
            "height=\"10\" alt=\"Send\" title=\"Send\" onclick=\"SendMsg()\"> <a href=\"javascript:SendMsg()\">Send</a>"
            "</td></tr></table></form></div>";
        break;
    case MarkupStyle::Reordered:
        // The send button first, the text before the addresses, the subject
        // last, attributes unquoted and in another order, the importance kept
        // at the form's end, and an address field of another case that the
        // service does not read.
        content +=
            "<form method=post " + std::string(context.noFileInput ? "" : "enctype='multipart/form-data' ")
            + "action='/cgi-bin/compose' name=composeform style='margin:0'>"
            "<p class=tool><img onclick='SendMsg()' title=Send alt=Send height=10 width=14 src='" + sendImage
            + "'> <a href='javascript:SendMsg()'>Send</a></p>"
            "<p>Text:<br><textarea wrap=soft cols=72 rows=16 name=body></textarea></p>"
            "<p>To: <input size=70 name=to type=text> &nbsp; Copy: <input name=cc size=30>"
            " &nbsp; Blind copy: <input name=bcc size=30></p>"
            "<p><input type=hidden name=To value=''>"
            "<a href=\"javascript:Mail('Low')\">Low</a> / <a href=\"javascript:Mail('High')\">High</a>"
            " <span id=implabel></span></p>"
            "<p>Subject: <input name=subject size=70 type=text></p>"
            + fileInputs(context) +
            "<input name=importance type=hidden value=Normal></form></div>";
        break;
    case MarkupStyle::Pretty:
        // An address book form before the compose form, so that the compose
        // form is not the third of the page, fields laid out over several
        // lines in labels, the text opened with a greeting.
        content +=
            "\n<form name=\"contacts\" method=\"get\" action=\"/cgi-bin/compose\">\n"
            "  <label>Find a contact\n    <input type=\"search\" name=\"contact\">\n  </label>\n</form>\n"
            "<form\n    name=\"composeform\"\n    method=\"post\"\n"
            + std::string(context.noFileInput ? "" : "    enctype=\"multipart/form-data\"\n")
            + "    action=\"/cgi-bin/compose\">\n"
            "  <input type=\"hidden\" name=\"importance\" value=\"Normal\">\n"
            "  <label>To\n    <input type=\"email\" multiple name=\"to\" size=\"70\">\n  </label><br>\n"
            "  <label>Cc\n    <input type=\"email\" multiple name=\"cc\" size=\"70\">\n  </label><br>\n"
            "  <label>Bcc\n    <input type=\"email\" multiple name=\"bcc\" size=\"70\">\n  </label><br>\n"
            "  <label>Subject\n    <input type=\"text\" name=\"subject\" size=\"70\">\n  </label><br>\n"
            "  <div class=\"tool\">\n    <a href=\"javascript:Mail('High')\">High importance</a>\n"
            "    <a href=\"javascript:Mail('Low')\">Low importance</a>\n    <span id=\"implabel\"></span>\n  </div>\n"
            "  <textarea\n      name=\"body\"\n      rows=\"16\"\n      cols=\"72\">Hello,\n</textarea>\n"
            + fileInputs(context) +
            "  <div class=\"tool\">\n    <img\n        src=\"" + sendImage + "\"\n        alt=\"Send\"\n"
            "        onclick=\"SendMsg()\">\n  </div>\n</form>\n</div>\n";
        break;
    }
    // Renames body to message. The quoted form "name=\"body\"" keeps its first six characters and
    // gains "message\"", and the unquoted "name=body" keeps five and gains "message".
    if (context.renamedComposeField) {
        // One field renamed, the others as they were.
        for (const char *from : {"name=\"body\"", "name=body"}) {
            const std::string was(from);
            const std::string now = was.substr(0, was.size() - (was.back() == '"' ? 5 : 4))
                                    + (was.back() == '"' ? "message\"" : "message");
            // The search resumes after the new text, and "message" does not contain the old
            // pattern, so each field is renamed only once.
            for (std::size_t at = content.find(was, formStart); at != std::string::npos;
                 at = content.find(was, at + now.size()))
                content.replace(at, was.size(), now);
        }
    }
    return signedInPage(context, "WebMail - Write message", content);
}

// The page that the compose page's iframe loads: an empty editable body.
std::string richTextEditorFrame()
{
    return "<html><head><title>Editor</title></head><body contenteditable=\"true\" "
           "style=\"font-family:Verdana,sans-serif;font-size:12px\"></body></html>";
}

std::string sentPage(const Context &context, const SentMail &sent)
{
    // Lists the recipients, subject and attachments, all escaped. The Cc line appears only when cc
    // is not empty.
    std::string content = "<div class=\"box\"><h3 style=\"margin-top:0\">Your message has been sent</h3>"
                          "<p><b>To:</b> " + escape(sent.to) + "</p>";
    if (!sent.cc.empty())
        content += "<p><b>Cc:</b> " + escape(sent.cc) + "</p>";
    content += "<p><b>Subject:</b> " + escape(sent.subject) + "</p>";
    if (!sent.attachments.empty()) {
        content += "<p><b>Attachments:</b></p><ul>";
        for (const MailPart &part : sent.attachments)
            content += "<li>" + escape(part.name) + " (" + sizeText(part.data.size()) + ")</li>";
        content += "</ul>";
    }
    content += "<p><a href=\"javascript:G('/cgi-bin/Zentrio?')\">Back to Inbox</a></p></div>";
    return signedInPage(context, "WebMail - Message sent", content);
}

std::string signedOutPage(const Context &context)
{
    // A public page with a link back to the sign-in page.
    return publicPage(context, "WebMail - Signed out",
                      "<div class=\"box\"><h3 style=\"margin-top:0\">You have signed out</h3>"
                      "<p>Thank you for using WebMail. <a href=\"/\">Sign in again</a></p></div>");
}

std::string secondFactorPage(const Context &context, const std::string &error)
{
    std::string content = "<div class=\"box\" style=\"width:380px\"><h3 style=\"margin-top:0\">Confirm it is you</h3>"
                          "<p>We sent a six-digit code to your phone. Please type it here.</p>";
    if (!error.empty())
        content += "<p class=\"err\">" + escape(error) + "</p>";
    // The code field takes at most six characters. The remember box starts ticked, so a plain
    // submit asks not to be checked again.
    content += "<form name=\"verify\" method=\"post\" action=\"/cgi-bin/verify\">"
               "<p><label>Code <input type=\"text\" name=\"code\" id=\"code\" size=\"8\" maxlength=\"6\" "
               "inputmode=\"numeric\" autocomplete=\"one-time-code\" autofocus></label></p>"
               "<p><label><input type=\"checkbox\" name=\"remember\" value=\"1\" checked> "
               "Do not ask again on this computer</label></p>"
               "<p><input type=\"submit\" value=\"Confirm\"></p></form></div>";
    return publicPage(context, "WebMail - Confirm it is you", content);
}

std::string termsPage(const Context &context)
{
    // The only control is an Accept button, which posts to the terms address.
    return publicPage(context, "WebMail - New terms",
                      "<div class=\"box\" style=\"width:420px\"><h3 style=\"margin-top:0\">Our terms have changed</h3>"
                      "<p>Please read and accept the new terms of use to go on to your mail.</p>"
                      "<form name=\"terms\" method=\"post\" action=\"/cgi-bin/terms\">"
                      "<p><input type=\"submit\" name=\"accept\" value=\"Accept\"></p></form></div>");
}

std::string errorPage(const Context &context, int status, const std::string &text)
{
    // The status goes into both the title and the heading, and the text is escaped.
    return publicPage(context, "WebMail - Error " + std::to_string(status),
                      "<div class=\"box\"><h3 style=\"margin-top:0\" class=\"err\">Error " + std::to_string(status)
                          + "</h3><p>" + escape(text) + "</p><p><a href=\"/\">WebMail home</a></p></div>");
}

std::string unfinishedPageStart()
{
    // Only the start of a page: the paragraph, body and html are all left open.
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
           "<html><head><title>WebMail</title></head><body><p>Please wait while your mail is loaded";
}

} // namespace PageTemplates
