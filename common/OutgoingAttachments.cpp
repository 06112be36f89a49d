/*
 * Writes, reads and removes the attachment list file in the settings directory. write stores a
 * header line followed by one path per line, or removes the file when the list is empty. read
 * requires that exact header, skips blank lines, and rejects the whole list if any path is
 * relative. Read problems are returned as words in Reading, not thrown.
 */
#include "common/OutgoingAttachments.h"

#include "common/FileError.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace OutgoingAttachments {

namespace {

const QString FormatWord = QStringLiteral("format");

QString pathIn(const QString &settingsPath)
{
    return QDir(settingsPath).filePath(FileName);
}

} // namespace

void write(const QString &settingsPath, const QStringList &paths)
{
    const QString path = pathIn(settingsPath);
    // An empty list means no file; a file that is already absent counts as done.
    if (paths.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw FileError(path, QStringLiteral("The list of attachments could not be removed."));
        return;
    }
    // With FormatVersion 1 the header is "format", a tab, then "1".
    QStringList lines{FormatWord + u'\t' + QString::number(FormatVersion)};
    lines += paths;
    TextFile::writeAtomically(path, TextFile::joinLines(lines), TextFile::PrivatePermissions);
}

Reading read(const QString &settingsPath)
{
    Reading reading;
    const QString path = pathIn(settingsPath);
    if (!QFile::exists(path))
        return reading;
    QStringList lines;
    try {
        lines = TextFile::readLines(path);
    } catch (const FileError &error) {
        reading.state = Reading::State::Unusable;
        reading.problem = error.message();
        return reading;
    }
    if (lines.isEmpty() || lines.first() != FormatWord + u'\t' + QString::number(FormatVersion)) {
        reading.state = Reading::State::Unusable;
        reading.problem = QStringLiteral("The list of attachments is of a format this driver does not know.");
        return reading;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        if (!QFileInfo(lines[i]).isAbsolute()) {
            reading.state = Reading::State::Unusable;
            reading.problem = QStringLiteral("The list of attachments names a file without its folder.");
            // Paths collected before the relative one are dropped, so an Unusable reading carries
            // none.
            reading.paths.clear();
            return reading;
        }
        reading.paths << lines[i];
    }
    // A file holding only the header reads as None, the same as an absent file.
    reading.state = reading.paths.isEmpty() ? Reading::State::None : Reading::State::Listed;
    return reading;
}

bool remove(const QString &settingsPath)
{
    const QString path = pathIn(settingsPath);
    return !QFile::exists(path) || QFile::remove(path);
}

} // namespace OutgoingAttachments
