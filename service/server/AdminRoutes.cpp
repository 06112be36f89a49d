/*
 * Admin JSON endpoints let a test drive the service state. They can read the whole state, reset
 * it, add a message, set or clear faults by account, path or message, choose the markup style,
 * page size and lockout, and fill a mailbox. Each handler that reads a body first calls
 * parseObject, which writes its own 400 answer, so the handler only has to return. Absent fields
 * take Qt's defaults: an empty string, 0 or false. Handlers that succeed answer {"ok":true} or a
 * small JSON result, and all the data lives in m_state and m_updates.
 */
#include "service/WebmailServer.h"
#include "service/server/ServerSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

using namespace ServerSupport;

namespace {

// A body that is empty, malformed, or a JSON array or scalar gives a 400 with a JSON error. The
// function then returns false and leaves the out object untouched, so callers simply return.
bool parseObject(const httplib::Request &request, httplib::Response &response, QJsonObject &object)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    if (!document.isObject()) {
        response.status = 400;
        response.set_content("{\"error\":\"a JSON object is expected\"}", "application/json");
        return false;
    }
    object = document.object();
    return true;
}

} // namespace

void WebmailServer::adminState(const httplib::Request &, httplib::Response &response)
{
    // The snapshot is the whole state as indented JSON, built under the state's lock by
    // ServiceState::toJson.
    response.set_content(m_state.toJson().toStdString(), "application/json");
}

void WebmailServer::adminReset(const httplib::Request &, httplib::Response &response)
{
    // Reset reloads the data file bytes kept from the last load, which drops sessions, sent mail,
    // faults and sign-in counts; the updates handler is reset alongside.
    m_state.reset();
    m_updates.reset();
    response.set_content("{\"ok\":true}", "application/json");
}

void WebmailServer::adminUpdate(const httplib::Request &request, httplib::Response &response)
{
    // The request and response go to m_updates as they stand; nothing is parsed here.
    m_updates.admin(request, response);
}

void WebmailServer::adminAddMessage(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    // An absent account gives an empty text. The message's default To is the normalised account
    // address, and a negative id from addMessage means no account matched.
    const std::string account = jsonText(object, u"account");
    const int id = m_state.addMessage(account, ServiceState::messageFromJson(object, ServiceState::normalisedAddress(account)));
    if (id < 0) {
        response.status = 404;
        response.set_content("{\"error\":\"no such account\"}", "application/json");
        return;
    }
    response.set_content("{\"id\":" + std::to_string(id) + "}", "application/json");
}

void WebmailServer::adminFaults(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    // Precedence runs path, then message, then account. For example, {"message":7} gives the key
    // "message:7", which applyFaults merges only for /cgi-bin/getmsg with msg=7. A path key led by
    // "POST " holds only for posts. A message value that is not a number reads as 0, which still
    // gives a non-empty key.
    const std::string key = object.contains(u"path")      ? jsonText(object, u"path")
                            : object.contains(u"message") ? messageFaultKey(object.value(u"message").toInt())
                                                          : jsonText(object, u"account");
    // The call is refused only when the chosen key is empty: no path, message or account was
    // given, or an empty string was given for the one chosen.
    if (key.empty()) {
        response.status = 400;
        response.set_content("{\"error\":\"an account or a path is expected\"}", "application/json");
        return;
    }
    // Each field below is set from the body, and a field left out is sent as 0 or false, not kept
    // from an earlier call.
    FaultSet faults;
    faults.delayMs = object.value(u"delayMs").toInt();
    faults.hang = object.value(u"hang").toBool();
    faults.serverError = object.value(u"serverError").toBool();
    faults.drop = object.value(u"drop").toBool();
    faults.richTextEditor = object.value(u"richTextEditor").toBool();
    faults.hostile = object.value(u"hostile").toBool();
    faults.hugeInbox = object.value(u"hugeInbox").toInt();
    faults.secondFactor = object.value(u"secondFactor").toBool();
    faults.termsChanged = object.value(u"termsChanged").toBool();
    faults.layoutChanged = object.value(u"layoutChanged").toBool();
    faults.hostileNames = object.value(u"hostileNames").toInt();
    faults.pretickedBox = object.value(u"pretickedBox").toBool();
    faults.constantBoxes = object.value(u"constantBoxes").toBool();
    faults.separatorRows = object.value(u"separatorRows").toBool();
    faults.renamedComposeField = object.value(u"renamedComposeField").toBool();
    faults.endSession = object.value(u"endSession").toBool();
    faults.trickleMs = object.value(u"trickleMs").toInt();
    faults.unlinkedAttachment = object.value(u"unlinkedAttachment").toBool();
    faults.noFileInput = object.value(u"noFileInput").toBool();
    faults.singleFileInputs = object.value(u"singleFileInputs").toInt();
    faults.refuseFiles = object.value(u"refuseFiles").toBool();
    faults.uploadOnChoice = object.value(u"uploadOnChoice").toBool();
    faults.dropAttachments = object.value(u"dropAttachments").toBool();
    m_state.setFaults(key, faults);
    response.set_content("{\"ok\":true}", "application/json");
}

void WebmailServer::adminClearFaults(const httplib::Request &, httplib::Response &response)
{
    // This drops the fault sets of every key at once, unlike adminFaults, which sets one key.
    m_state.clearFaults();
    response.set_content("{\"ok\":true}", "application/json");
}

void WebmailServer::adminMarkup(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    MarkupStyle style;
    // markupStyleFromName fills style only for a known name. An absent style reads as an empty
    // name and gets the same 400.
    if (!markupStyleFromName(jsonText(object, u"style"), &style)) {
        response.status = 400;
        response.set_content("{\"error\":\"style is one of classic, reordered, pretty\"}", "application/json");
        return;
    }
    m_state.setMarkupStyle(style);
    response.set_content("{\"ok\":true}", "application/json");
}

// {"pageSize": rows}: how many rows each inbox page shows.
void WebmailServer::adminPaging(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    // toInt(0) turns an absent field, a string or a fraction into 0, so all of these are refused
    // along with zero and negatives. For example, 2.5 gives 0 and a 400.
    const int rows = object.value(u"pageSize").toInt(0);
    if (rows < 1) {
        response.status = 400;
        response.set_content("{\"error\":\"pageSize is a whole number from 1\"}", "application/json");
        return;
    }
    m_state.setPageSize(rows);
    response.set_content("{\"ok\":true}", "application/json");
}

// {"on": true, "minutes": 30}: five wrong passwords in a row lock the account.
void WebmailServer::adminLockout(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    // Minutes fall back to 30 only when absent or not a whole number. "on" falls back to false, so
    // an empty object turns lockout off.
    m_state.setLockout(object.value(u"on").toBool(), object.value(u"minutes").toInt(30));
    response.set_content("{\"ok\":true}", "application/json");
}

void WebmailServer::adminFill(const httplib::Request &request, httplib::Response &response)
{
    QJsonObject object;
    if (!parseObject(request, response, object))
        return;
    // Neither the account nor the count is checked here, and an absent count is sent as 0.
    m_state.fillMailbox(jsonText(object, u"account"), object.value(u"count").toInt());
    response.set_content("{\"ok\":true}", "application/json");
}
