#include "app/search/MessageText.h"

#include <algorithm>
#include <array>
#include <vector>

namespace MessageText {

namespace {

struct NamedReference
{
    QLatin1StringView name;
    char16_t character;
};

// The references mail pages use in practice; anything else stays as written.
constexpr std::array<NamedReference, 28> namedReferences{{
    {QLatin1StringView("amp"), u'&'},     {QLatin1StringView("lt"), u'<'},
    {QLatin1StringView("gt"), u'>'},      {QLatin1StringView("quot"), u'"'},
    {QLatin1StringView("apos"), u'\''},   {QLatin1StringView("nbsp"), u' '},
    {QLatin1StringView("shy"), 0x00AD},   {QLatin1StringView("copy"), 0x00A9},
    {QLatin1StringView("reg"), 0x00AE},   {QLatin1StringView("euro"), 0x20AC},
    {QLatin1StringView("ndash"), 0x2013}, {QLatin1StringView("mdash"), 0x2014},
    {QLatin1StringView("laquo"), 0x00AB}, {QLatin1StringView("raquo"), 0x00BB},
    {QLatin1StringView("hellip"), 0x2026},{QLatin1StringView("auml"), 0x00E4},
    {QLatin1StringView("ouml"), 0x00F6},  {QLatin1StringView("uuml"), 0x00FC},
    {QLatin1StringView("Auml"), 0x00C4},  {QLatin1StringView("Ouml"), 0x00D6},
    {QLatin1StringView("Uuml"), 0x00DC},  {QLatin1StringView("szlig"), 0x00DF},
    {QLatin1StringView("eacute"), 0x00E9},{QLatin1StringView("egrave"), 0x00E8},
    {QLatin1StringView("agrave"), 0x00E0},{QLatin1StringView("ccedil"), 0x00E7},
    {QLatin1StringView("ntilde"), 0x00F1},{QLatin1StringView("oacute"), 0x00F3},
}};

// Elements whose content is no text for a reader.
bool isHiddenElement(QStringView name)
{
    return name.compare(u"script", Qt::CaseInsensitive) == 0 || name.compare(u"style", Qt::CaseInsensitive) == 0
           || name.compare(u"title", Qt::CaseInsensitive) == 0 || name.compare(u"template", Qt::CaseInsensitive) == 0
           || name.compare(u"noscript", Qt::CaseInsensitive) == 0;
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u':';
}

// Decodes the reference at text[i] == '&'; returns the characters consumed (0
// when it is none).
qsizetype decodeReference(QStringView text, qsizetype i, QString &out)
{
    const qsizetype limit = qMin(text.size(), i + 12);
    qsizetype end = i + 1;
    while (end < limit && text[end] != u';' && text[end] != u'&' && text[end] != u'<' && !text[end].isSpace())
        ++end;
    if (end >= limit || text[end] != u';' || end == i + 1)
        return 0;
    const QStringView name = text.mid(i + 1, end - i - 1);
    if (name.startsWith(u'#')) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        const char32_t c = code;
        out += code < 0x20 ? QString(u' ') : QString::fromUcs4(&c, 1);
        return end - i + 1;
    }
    for (const NamedReference &reference : namedReferences) {
        if (name == reference.name) {
            out += QChar(reference.character);
            return end - i + 1;
        }
    }
    return 0;
}

} // namespace

QString plainText(QStringView html)
{
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html[i];
        if (c == u'&') {
            const qsizetype used = decodeReference(html, i, out);
            if (used > 0) {
                i += used;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        if (c != u'<') {
            // Plain text runs to the next markup or reference in one piece.
            qsizetype end = i + 1;
            while (end < n && html[end] != u'<' && html[end] != u'&')
                ++end;
            out += html.mid(i, end - i);
            i = end;
            continue;
        }
        // A "<" that opens no tag is text, as a browser reads it.
        if (i + 1 >= n) {
            out += c;
            break;
        }
        const QChar next = html[i + 1];
        if (html.mid(i, 4) == u"<!--") {
            const qsizetype close = html.indexOf(u"-->", i + 4);
            i = close < 0 ? n : close + 3;
            out += u' ';
            continue;
        }
        if (next == u'!' || next == u'?') {
            const qsizetype close = html.indexOf(u'>', i + 2);
            i = close < 0 ? n : close + 1;
            out += u' ';
            continue;
        }
        const bool closing = next == u'/';
        const qsizetype nameStart = i + (closing ? 2 : 1);
        if (nameStart >= n || !html[nameStart].isLetter()) {
            out += c;
            ++i;
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && isNameChar(html[nameEnd]))
            ++nameEnd;
        const QStringView name = html.mid(nameStart, nameEnd - nameStart);
        // The tag ends at the first ">" outside a quoted attribute value.
        qsizetype j = nameEnd;
        QChar quote;
        while (j < n) {
            const QChar d = html[j];
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == u'"' || d == u'\'') {
                quote = d;
            } else if (d == u'>') {
                break;
            }
            ++j;
        }
        i = j < n ? j + 1 : n;
        out += u' ';
        if (!closing && isHiddenElement(name)) {
            // Everything up to the element's end tag is its content.
            qsizetype k = i;
            while (true) {
                const qsizetype lt = html.indexOf(u"</", k);
                if (lt < 0) {
                    i = n;
                    break;
                }
                const QStringView after = html.mid(lt + 2, name.size());
                if (after.compare(name, Qt::CaseInsensitive) == 0
                    && (lt + 2 + name.size() >= n || !isNameChar(html[lt + 2 + name.size()]))) {
                    const qsizetype close = html.indexOf(u'>', lt);
                    i = close < 0 ? n : close + 1;
                    break;
                }
                k = lt + 2;
            }
        }
    }
    return out;
}

QString distinctWords(QStringView text)
{
    // Open addressing over the pieces' places in the text: a body holds a few
    // hundred distinct words, and a node per word would cost more than the rest.
    struct Piece
    {
        qsizetype from;
        qsizetype size;
    };
    std::vector<Piece> pieces;
    std::vector<quint32> table(256, 0); // index + 1 into pieces; 0 is empty
    auto hashOf = [](QStringView piece) {
        quint32 h = 2166136261u;
        for (const QChar c : piece)
            h = (h ^ c.unicode()) * 16777619u;
        return h;
    };
    static const std::array<bool, 128> asciiSeparators = [] {
        std::array<bool, 128> table{};
        for (char16_t u = 0; u < 128; ++u)
            table[u] = !((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'));
        return table;
    }();
    auto separates = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x80 && asciiSeparators[u];
    };
    QString out;
    out.reserve(text.size() / 2);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && separates(text[i]))
            ++i;
        // The piece's hash is taken as it is scanned.
        qsizetype end = i;
        quint32 hash = 2166136261u;
        while (end < n && !separates(text[end])) {
            hash = (hash ^ text[end].unicode()) * 16777619u;
            ++end;
        }
        if (end == i)
            break;
        const QStringView piece = text.mid(i, end - i);
        size_t mask = table.size() - 1;
        size_t at = hash & mask;
        bool known = false;
        while (table[at] != 0) {
            const Piece &p = pieces[table[at] - 1];
            if (p.size == piece.size()
                && std::equal(piece.begin(), piece.end(), text.begin() + p.from)) {
                known = true;
                break;
            }
            at = (at + 1) & mask;
        }
        if (!known) {
            pieces.push_back(Piece{i, end - i});
            table[at] = quint32(pieces.size());
            if (!out.isEmpty())
                out += u' ';
            out += piece;
            if (pieces.size() * 2 > table.size()) {
                table.assign(table.size() * 2, 0);
                mask = table.size() - 1;
                for (size_t k = 0; k < pieces.size(); ++k) {
                    size_t to = hashOf(text.mid(pieces[k].from, pieces[k].size)) & mask;
                    while (table[to] != 0)
                        to = (to + 1) & mask;
                    table[to] = quint32(k + 1);
                }
            }
        }
        i = end;
    }
    return out;
}

Parts fromFileBytes(const QByteArray &bytes)
{
    // Line ends of any style, as the listing reads them.
    Parts parts;
    qsizetype pos = 0;
    for (int line = 0; line < MessageHeader::LineCount && pos < bytes.size(); ++line) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes.at(end) != '\r' && bytes.at(end) != '\n')
            ++end;
        parts.header.setValue(line, MessageFile::stripHeaderLine(QString::fromUtf8(bytes.constData() + pos, end - pos)));
        pos = end;
        if (pos < bytes.size() && bytes.at(pos) == '\r')
            ++pos;
        if (pos < bytes.size() && bytes.at(pos) == '\n')
            ++pos;
    }
    parts.body = plainText(QString::fromUtf8(bytes.constData() + pos, bytes.size() - pos));
    return parts;
}

} // namespace MessageText
