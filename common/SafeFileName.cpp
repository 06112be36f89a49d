#include "common/SafeFileName.h"

#include "common/FileError.h"
#include "common/FileOps.h"

namespace SafeFileName {

namespace {

bool isRefused(QChar c, Use use)
{
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control
        || c.category() == QChar::Other_Format || c.isSurrogate())
        return true;
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    if (forbidden.contains(c))
        return true;
    if (use == Use::Image)
        return !(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_');
    return false;
}

bool isReservedDeviceName(const QString &name)
{
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList reserved = {
        QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL"),
    };
    if (reserved.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QStringLiteral("COM")) || stem.startsWith(QStringLiteral("LPT")))
        && stem[3].isDigit();
}

// Splits at the last dot that is not the first character.
void splitExtension(const QString &name, QString &stem, QString &extension)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) {
        stem = name.left(dot);
        extension = name.mid(dot);
    } else {
        stem = name;
        extension.clear();
    }
}

// The longest start of the text, in whole characters, that fits into bytes
// UTF-8 bytes. Counted in one pass: a page may name a file with a million
// characters, and encoding the rest again after every character cut would
// hold the check for minutes.
QString fitUtf8(const QString &text, int bytes)
{
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char16_t c = text[end].unicode();
        const bool pair = QChar::isHighSurrogate(c) && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const int length = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (used + length > bytes)
            break;
        used += length;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

} // namespace

QString sanitize(const QString &name, Use use, const QString &fallback)
{
    // Line breaks and blanks around a name are the page's layout, not the name.
    const QString trimmed = name.trimmed();
    QString out;
    out.reserve(trimmed.size());
    for (QChar c : trimmed)
        out += isRefused(c, use) ? QChar(u'_') : c;

    // Dots and spaces at either end: "..", ".", and names that Windows would
    // silently shorten.
    qsizetype first = 0;
    while (first < out.size() && (out[first] == u'.' || out[first] == u' '))
        ++first;
    out.remove(0, first);
    while (!out.isEmpty() && (out.back() == u'.' || out.back() == u' '))
        out.chop(1);

    if (out.isEmpty())
        out = fallback;
    if (isReservedDeviceName(out))
        out.prepend(u'_');

    if (out.toUtf8().size() > MaxUtf8Bytes) {
        QString stem, extension;
        splitExtension(out, stem, extension);
        extension = fitUtf8(extension, 16);
        out = fitUtf8(stem, MaxUtf8Bytes - int(extension.toUtf8().size())) + extension;
        while (!out.isEmpty() && (out.back() == u'.' || out.back() == u' '))
            out.chop(1);
        if (out.isEmpty())
            out = fallback;
    }
    return out;
}

QString variant(const QString &name, int n)
{
    QString stem, extension;
    splitExtension(name, stem, extension);
    return stem + u'_' + QString::number(n) + extension;
}

QString claim(const QString &directory, const QString &name)
{
    constexpr int Attempts = 1000;
    for (int n = 1; n <= Attempts; ++n) {
        const QString candidate = n == 1 ? name : variant(name, n);
        try {
            if (FileOps::createNew(directory + u'/' + candidate, {}, FileOps::Sync::None))
                return candidate;
        } catch (const FileError &) {
            // No directory, no room, no right to write: another name will not
            // do better.
            return {};
        }
    }
    return {};
}

} // namespace SafeFileName
