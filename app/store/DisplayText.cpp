#include "app/store/DisplayText.h"

namespace DisplayText {

namespace {

// The character a reference between "&" and ";" stands for, or a null QChar
// when it is not one we decode.
char32_t decodeReference(QStringView name)
{
    if (name == u"lt")
        return u'<';
    if (name == u"gt")
        return u'>';
    if (name == u"amp")
        return u'&';
    if (name == u"quot")
        return u'"';
    if (name == u"apos")
        return u'\'';
    if (name == u"nbsp")
        return u' ';
    if (name.size() >= 2 && name.front() == u'#') {
        bool ok = false;
        const bool hex = name.at(1) == u'x' || name.at(1) == u'X';
        const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        // Control characters would break the single-line cells.
        if (ok && code >= 0x20 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            return code;
    }
    return 0;
}

} // namespace

QString fromHeaderValue(const QString &value)
{
    if (!value.contains(u'&'))
        return value;
    QString out;
    out.reserve(value.size());
    qsizetype i = 0;
    while (i < value.size()) {
        if (value.at(i) == u'&') {
            // Only as far as a reference reaches: a value full of "&" is
            // read in one pass.
            const qsizetype within = QStringView(value).mid(i + 1, 10).indexOf(u';');
            const qsizetype end = within < 0 ? -1 : i + 1 + within;
            if (end > i + 1) {
                const char32_t c = decodeReference(QStringView(value).mid(i + 1, end - i - 1));
                if (c != 0) {
                    out += QString::fromUcs4(&c, 1);
                    i = end + 1;
                    continue;
                }
            }
        }
        out += value.at(i++);
    }
    return out;
}

} // namespace DisplayText
