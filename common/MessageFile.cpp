#include "common/MessageFile.h"

#include "common/FileError.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <iterator>

QString MessageHeader::value(int index) const
{
    switch (index) {
    case 0: return importance;
    case 1: return attachments;
    case 2: return flag;
    case 3: return correspondent;
    case 4: return subject;
    case 5: return date;
    case 6: return size;
    }
    return {};
}

void MessageHeader::setValue(int index, const QString &value)
{
    switch (index) {
    case 0: importance = value; break;
    case 1: attachments = value; break;
    case 2: flag = value; break;
    case 3: correspondent = value; break;
    case 4: subject = value; break;
    case 5: date = value; break;
    case 6: size = value; break;
    }
}

namespace MessageFile {

QString filePath(const QString &folderPath, const QString &number)
{
    return folderPath + u'/' + number + QStringLiteral(".html");
}

QString directoryPath(const QString &folderPath, const QString &number)
{
    return folderPath + u'/' + number;
}

QString stripHeaderLine(QStringView line)
{
    if (line.size() < 3)
        return {};
    return line.mid(2, line.size() - 3).toString();
}

QString headerLine(const QString &value)
{
    return QStringLiteral("<!") + value + u'>';
}

namespace {

// The character a reference between "&" and ";" stands for, or 0 when it is
// not one we decode.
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
        // Control characters would break the single-line values.
        if (ok && code >= 0x20 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            return code;
    }
    return 0;
}

} // namespace

QString encodeValue(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'|': out += QStringLiteral("&#124;"); break;
        default: out += c; break;
        }
    }
    return out;
}

QString decodeValue(const QString &value)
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

namespace {

// The offset just past the end of the seventh line in bytes, or -1 when the
// bytes hold fewer than seven line ends.
qsizetype endOfHeader(const QByteArray &bytes)
{
    int lines = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        if (c == '\r') {
            // A CR at the very end may be the first half of CR LF: wait for more.
            if (i + 1 == bytes.size())
                return -1;
            if (bytes.at(i + 1) == '\n')
                ++i;
        }
        if (++lines == MessageHeader::LineCount)
            return i + 1;
    }
    return -1;
}

} // namespace

MessageHeader readHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());

    // One block nearly always holds all seven lines; read more only for long
    // headers.
    constexpr qint64 Block = 4096;
    QByteArray bytes = file.read(Block);
    qsizetype end = endOfHeader(bytes);
    while (end < 0) {
        const QByteArray more = file.read(Block);
        if (more.isEmpty())
            break;
        bytes += more;
        end = endOfHeader(bytes);
    }
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());
    if (end >= 0)
        bytes.truncate(end);

    const QStringList lines = TextFile::splitLines(QString::fromUtf8(bytes));
    MessageHeader header;
    for (int i = 0; i < MessageHeader::LineCount && i < lines.size(); ++i)
        header.setValue(i, stripHeaderLine(lines.at(i)));
    return header;
}

namespace {
const QString Suffix = QStringLiteral(".html");
} // namespace

bool hasMessageSuffix(QStringView fileName)
{
    return fileName.size() > Suffix.size() && fileName.endsWith(Suffix, Qt::CaseInsensitive);
}

QString numberOf(const QString &fileName)
{
    return hasMessageSuffix(fileName) ? fileName.chopped(Suffix.size()) : fileName;
}

bool numberTaken(const QString &folderPath, int number)
{
    const QString base = folderPath + u'/' + QString::number(number) + u'.';
    // The usual spelling first; then the other fifteen spellings of "html",
    // which a case-sensitive file system keeps apart.
    if (QFileInfo::exists(base + QStringLiteral("html")))
        return true;
    static const QString letters = QStringLiteral("html");
    for (int casing = 1; casing < 16; ++casing) {
        QString suffix = letters;
        for (int i = 0; i < 4; ++i)
            if (casing & (1 << i))
                suffix[i] = suffix[i].toUpper();
        if (QFileInfo::exists(base + suffix))
            return true;
    }
    return false;
}

int nextFreeNumber(const QString &folderPath)
{
    // One look at the folder, not one per number: folders hold thousands.
    QSet<int> taken;
    const QStringList names =
        QDir(folderPath).entryList({QStringLiteral("*.html")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString number = numberOf(name);
        bool ok = false;
        const int n = number.toInt(&ok, 10);
        // Only the plain decimal spelling names a number ("05.html" is not 5).
        if (ok && n >= 0 && QString::number(n) == number)
            taken.insert(n);
    }
    int n = 0;
    while (taken.contains(n))
        ++n;
    return n;
}

QString repointedText(const QString &text, const QString &oldNumber, const QString &newNumber)
{
    const QString tail = oldNumber + u'/';
    struct Prefix { QString text; QChar quote; };
    const Prefix prefixes[] = {
        { QStringLiteral("src=\""), u'"' },
        { QStringLiteral("src='"), u'\'' },
        { QStringLiteral("Src=\""), u'"' },
        { QStringLiteral("SRC=\""), u'"' },
    };

    QString out;
    out.reserve(text.size() + 64);
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        bool matched = false;
        if (text.at(i) == u's' || text.at(i) == u'S') {
            for (const Prefix &p : prefixes) {
                const qsizetype length = p.text.size() + tail.size();
                if (i + length <= n && QStringView(text).mid(i, p.text.size()) == p.text
                    && QStringView(text).mid(i + p.text.size(), tail.size()) == tail) {
                    out += QStringLiteral("src=") + p.quote + newNumber + u'/';
                    i += length;
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            out += text.at(i++);
    }
    return out;
}

QByteArray repointedBytes(const QByteArray &bytes, const QString &oldNumber, const QString &newNumber)
{
    // Bytes read as Latin-1 never hold a character above U+00FF, so such a
    // number is referred to nowhere.
    for (const QChar c : oldNumber) {
        if (c.unicode() > 0xff)
            return bytes;
    }
    const QByteArray tail = oldNumber.toLatin1() + '/';
    const QByteArray replacement = newNumber.toLatin1() + '/';
    static constexpr QByteArrayView prefixes[] = {"src=\"", "src='", "Src=\"", "SRC=\""};
    constexpr qsizetype prefixLength = 5;
    // A number holds no slash, so neither two of its references nor a
    // reference and the prefix of the next can overlap: looking for the
    // number and then at the bytes before it finds what a scan from the
    // front finds.
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype at = bytes.indexOf(tail); at >= 0; at = bytes.indexOf(tail, at + tail.size())) {
        if (at < prefixLength)
            continue;
        const QByteArrayView before(bytes.constData() + at - prefixLength, prefixLength);
        const QByteArrayView *prefix = std::find(std::begin(prefixes), std::end(prefixes), before);
        if (prefix == std::end(prefixes))
            continue;
        if (out.isEmpty())
            out.reserve(bytes.size() + 64);
        out.append(bytes.constData() + copied, at - prefixLength - copied);
        out.append("src=");
        out.append(prefix->back());
        out.append(replacement);
        copied = at + tail.size();
    }
    if (copied == 0)
        return bytes;
    out.append(bytes.constData() + copied, bytes.size() - copied);
    return out;
}

namespace {

// The rewriters keep every byte they do not change: the file is split into
// lines as Latin-1 text, which maps each byte to one character and back, so a
// body in any encoding survives whole. Only the header lines they rewrite are
// decoded and encoded as UTF-8.
QStringList readRawLines(const QString &path, int atLeast)
{
    QStringList lines = TextFile::splitLines(QString::fromLatin1(TextFile::readBytes(path)));
    while (lines.size() < atLeast)
        lines.append(QString());
    return lines;
}

QString toRaw(const QString &text)
{
    return QString::fromLatin1(text.toUtf8());
}

QString fromRaw(const QString &raw)
{
    return QString::fromUtf8(raw.toLatin1());
}

// Every line followed by CR LF, each character written back as its byte.
QByteArray joinRawLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        out += line.toLatin1();
        out += "\r\n";
    }
    return out;
}

} // namespace

void repointImageReferences(const QString &folderPath, const QString &oldNumber,
                            const QString &newNumber)
{
    const QString path = filePath(folderPath, oldNumber);
    const QByteArray text = joinRawLines(readRawLines(path, 0));
    // The prefixes and the numbers are ASCII, so the raw text can be searched.
    TextFile::writeAtomically(
        path, repointedText(QString::fromLatin1(text), oldNumber, newNumber).toLatin1());
}

bool isUnread(QStringView correspondent)
{
    return correspondent.startsWith(UnreadMarker);
}

QString address(QStringView correspondent)
{
    QStringView rest = isUnread(correspondent) ? correspondent.mid(1) : correspondent;
    const qsizetype bar = rest.indexOf(u'|');
    return (bar < 0 ? rest : rest.left(bar)).toString();
}

QString displayName(QStringView correspondent)
{
    const qsizetype bar = correspondent.lastIndexOf(u'|');
    QStringView rest = correspondent.mid(bar + 1);
    return rest.isEmpty() ? QString() : rest.chopped(1).toString();
}

QChar statusDigit(QStringView correspondent)
{
    return correspondent.isEmpty() ? QChar() : correspondent.back();
}

QString middleText(QStringView correspondent)
{
    QStringView rest = isUnread(correspondent) ? correspondent.mid(1) : correspondent;
    return rest.isEmpty() ? QString() : rest.chopped(1).toString();
}

void setFlag(const QString &path, const QString &flag)
{
    QStringList lines = readRawLines(path, 3);
    lines[2] = toRaw(headerLine(flag));
    TextFile::writeAtomically(path, joinRawLines(lines));
}

namespace {

// Rewrites lines 3 and 4; returns the new line 4 value when it changed.
QString rewriteReadState(const QString &path, const QString &flag, bool read)
{
    QStringList lines = readRawLines(path, 4);
    lines[2] = toRaw(headerLine(flag));
    // The state and the middle text are read from the line as the listing
    // reads them (the line's first two and last characters dropped, whatever
    // they are), so a damaged line that lists as unread is marked read too.
    const QString value = stripHeaderLine(fromRaw(lines.at(3)));
    const bool unread = isUnread(value);
    const QString middle = middleText(value);
    QString changed;
    if (read && unread)
        changed = middle + u'1';
    else if (!read && !unread)
        changed = UnreadMarker + middle + u'0';
    if (!changed.isNull())
        lines[3] = toRaw(headerLine(changed));
    TextFile::writeAtomically(path, joinRawLines(lines));
    return changed;
}

} // namespace

QString markRead(const QString &path, const QString &flag)
{
    return rewriteReadState(path, flag, true);
}

QString markUnread(const QString &path, const QString &flag)
{
    return rewriteReadState(path, flag, false);
}

QByteArray compose(const MessageHeader &header, const QString &body)
{
    QByteArray out;
    for (int i = 0; i < MessageHeader::LineCount; ++i) {
        out += headerLine(header.value(i)).toUtf8();
        out += "\r\n";
    }
    out += body.toUtf8();
    return out;
}

} // namespace MessageFile
