#pragma once

#include <QString>

// Header values of fetched mail hold text as the service's page wrote it, with
// characters such as "<" and "&" escaped; in the file they must stay escaped,
// because the viewer shows the file as HTML and a raw ">" would end a header
// line's markup early. For the list and the header strip they are shown as
// the characters they stand for.
namespace DisplayText {

// MessageFile::decodeValue, the one reading of stored header values.
QString fromHeaderValue(const QString &value);

} // namespace DisplayText
