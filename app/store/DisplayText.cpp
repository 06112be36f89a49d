/*
 * Turns a stored header value into display text through MessageFile::decodeValue.
 */
#include "app/store/DisplayText.h"

#include "common/MessageFile.h"

namespace DisplayText {

QString fromHeaderValue(const QString &value)
{
    return MessageFile::decodeValue(value);
}

} // namespace DisplayText
