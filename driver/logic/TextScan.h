#pragma once

#include <QString>
#include <QStringView>

// Position-by-position marker tests over page text. The markers are lower-case
// ASCII; each character of the text is lower-cased on its own, so a character
// whose lower case would be longer can never shift the positions we report.
namespace TextScan {

inline bool matchesAt(QStringView text, qsizetype pos, QStringView lowerMarker)
{
    if (pos < 0 || pos + lowerMarker.size() > text.size())
        return false;
    for (qsizetype i = 0; i < lowerMarker.size(); ++i) {
        if (text[pos + i].toLower() != lowerMarker[i])
            return false;
    }
    return true;
}

// First position at or after from where the marker begins, or -1.
inline qsizetype find(QStringView text, QStringView lowerMarker, qsizetype from = 0)
{
    for (qsizetype p = qMax<qsizetype>(from, 0); p + lowerMarker.size() <= text.size(); ++p) {
        if (matchesAt(text, p, lowerMarker))
            return p;
    }
    return -1;
}

// Every "&amp;", in any letter case, becomes "&", left to right in one pass.
inline QString resolveAmpersands(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (matchesAt(text, i, u"&amp;")) {
            out += u'&';
            i += 5;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

} // namespace TextScan
