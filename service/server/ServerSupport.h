#pragma once

#include "service/ServiceData.h"

#include <QJsonObject>
#include <QStringView>

#include <string>

// Names and small readers shared by the server's routes.
namespace ServerSupport {

inline constexpr const char *SessionCookie = "ZSESSION";
inline constexpr const char *ChallengeCookie = "ZCHALLENGE";
// A month, as services remember a trusted computer.
inline constexpr const char *DeviceCookie = "ZDEVICE";
inline constexpr int DeviceCookieSeconds = 30 * 24 * 3600;
inline constexpr const char *HtmlType = "text/html; charset=utf-8";

inline int toInt(const std::string &text, int fallback = -1)
{
    if (text.empty() || text.size() > 9)
        return fallback;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return fallback;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The stored type of a part, without anything that would end the header line.
inline std::string contentTypeOf(const MailPart &part)
{
    std::string type;
    for (char c : part.contentType)
        if (c != '\r' && c != '\n' && c != '\0')
            type += c;
    return type.empty() ? std::string("application/octet-stream") : type;
}

inline std::string jsonText(const QJsonObject &object, QStringView key)
{
    return object.value(key).toString().toStdString();
}

// The fault key of one message's page.
inline std::string messageFaultKey(int id)
{
    return "message:" + std::to_string(id);
}

// A file name for the Content-Disposition header: what a browser offers to
// save must not break out of the header's quotes.
inline std::string headerSafeName(const std::string &name)
{
    std::string out;
    for (char c : name)
        out += (c == '"' || c == '\\' || c == '\r' || c == '\n' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    return out;
}

} // namespace ServerSupport
