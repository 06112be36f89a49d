/*
 * Reads stored message files and their message directories. read() builds the paths, splits the
 * text with split() and gathers the directory's plain files, the ones named in the attachment line
 * first. fileNames() keeps only numbered message names and orders them by number. split() walks
 * line ends of any style.
 */
#include "app/exchange/StoredMessage.h"

#include "common/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

QString StoredMessage::filePath() const
{
    return folderPath + u'/' + fileName;
}

QString StoredMessage::directoryPath() const
{
    return MessageFile::directoryPath(folderPath, number);
}

StoredMessage StoredMessage::read(const QString &folderPath, const QString &fileName)
{
    StoredMessage message;
    message.folderPath = folderPath;
    message.fileName = fileName;
    message.number = MessageFile::numberOf(fileName);
    const QString path = message.filePath();
    StoredMessages::split(TextFile::readAll(path), message.header, message.body);
    message.modified = QFileInfo(path).lastModified();

    // A directory that is a link leads out of the folder: nothing there is the message's.
    const QFileInfo directoryInfo(message.directoryPath());
    QStringList present;
    // Only a real directory is listed; a missing one leaves the message without files.
    if (directoryInfo.isDir() && !directoryInfo.isSymLink())
        present = QDir(message.directoryPath()).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    // Each listed name found on disk moves into files in the header's order; a name missing on
    // disk, or listed twice, adds nothing.
    for (const QString &listed : message.header.attachments.split(u'|', Qt::SkipEmptyParts)) {
        if (present.removeOne(listed))
            message.files.append(listed);
    }
    // Files the header does not name follow, in name order.
    message.files.append(present);
    return message;
}

namespace StoredMessages {

QStringList fileNames(const QString &folderPath)
{
    static const QRegularExpression messageName(QStringLiteral("^[0-9]{1,9}\\.html$"),
                                                QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const QString &name : QDir(folderPath).entryList(QDir::Files)) {
        if (messageName.match(name).hasMatch())
            names.append(name);
    }
    // Sorted by numeric value, so 9.html comes before 10.html.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return MessageFile::numberOf(a).toInt() < MessageFile::numberOf(b).toInt();
    });
    return names;
}

void split(const QString &text, MessageHeader &header, QString &body)
{
    header = MessageHeader();
    qsizetype start = 0;
    int line = 0;
    qsizetype i = 0;
    // Stops after LineCount line ends, leaving the rest as the body, however many breaks it holds.
    while (line < MessageHeader::LineCount && i < text.size()) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        header.setValue(line++, MessageFile::stripHeaderLine(QStringView(text).mid(start, i - start)));
        // CR LF counts as one line end, and a lone CR or a lone LF as one each.
        i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    // A last header line without a line end still becomes a value, and the body is then empty.
    if (line < MessageHeader::LineCount && start < text.size()) {
        header.setValue(line, MessageFile::stripHeaderLine(QStringView(text).mid(start)));
        start = text.size();
    }
    body = text.mid(start);
}

} // namespace StoredMessages
