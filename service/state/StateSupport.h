#pragma once

#include "service/ServiceData.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

// Text and ordering helpers shared by the parts of the service's state.
namespace StateSupport {

inline std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

inline std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Mailboxes are kept in order of date, oldest first, so the inbox is read
// backwards without sorting on every page.
inline bool olderThan(const StoredMessage &a, const StoredMessage &b)
{
    return a.date != b.date ? a.date < b.date : a.id < b.id;
}

inline void insertByDate(std::vector<StoredMessage> &messages, StoredMessage message)
{
    const auto at = std::upper_bound(messages.begin(), messages.end(), message, olderThan);
    messages.insert(at, std::move(message));
}

} // namespace StateSupport
