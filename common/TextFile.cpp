#include "common/TextFile.h"

#include "common/FileError.h"

#include <QFile>
#include <QSaveFile>

namespace TextFile {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());
    return bytes;
}

QString readAll(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QStringList readLines(const QString &path)
{
    return splitLines(readAll(path));
}

QByteArray joinLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
    return out;
}

void writeAtomically(const QString &path, const QByteArray &bytes,
                     QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(path, file.errorString());
    if (permissions && !file.setPermissions(permissions)) {
        const QString text = file.errorString();
        file.cancelWriting();
        throw FileError(path, text);
    }

    // Chunks make a full disk show up as a short write rather than being lost
    // inside one large write whose shortfall QSaveFile would not notice.
    constexpr qsizetype Chunk = 64 * 1024;
    for (qsizetype offset = 0; offset < bytes.size(); offset += Chunk) {
        const qsizetype length = qMin(Chunk, bytes.size() - offset);
        if (file.write(bytes.constData() + offset, length) != length) {
            const QString text = file.error() != QFileDevice::NoError
                ? file.errorString()
                : QStringLiteral("Not enough space on the disk");
            file.cancelWriting();
            throw FileError(path, text);
        }
    }
    if (!file.flush()) {
        const QString text = file.errorString();
        file.cancelWriting();
        throw FileError(path, text);
    }
    if (!file.commit())
        throw FileError(path, file.errorString());
}

} // namespace TextFile
