#include "app/store/FolderLister.h"

#include "common/MessageFile.h"

#include <QDir>

#include <algorithm>

FolderLister::FolderLister(QString folderPath)
    : m_folderPath(std::move(folderPath))
{
}

QStringList FolderLister::messageFileNames() const
{
    const QDir dir(m_folderPath);
    // QDir::Files without QDir::Hidden and QDir::System leaves out directories,
    // hidden files and sockets, devices or broken links. The name filter
    // ignores letter case, so "5.HTML" is listed like "5.html".
    QStringList names = dir.entryList({QStringLiteral("*.html")}, QDir::Files | QDir::NoDotAndDotDot,
                                      QDir::Unsorted);
    // Plain code-unit order: independent of the locale, as the names are ASCII
    // in practice.
    std::sort(names.begin(), names.end());
    return names;
}

MessageRow FolderLister::rowFor(const QString &fileName, const QString &folderPath)
{
    const MessageHeader header = MessageFile::readHeader(folderPath + u'/' + fileName);
    return MessageRow{header.importance + fileName, header.attachments, header.flag,
                      header.correspondent,         header.subject,     header.date,
                      header.size};
}

FolderCount FolderLister::list(ListMode mode, QList<MessageRow> *rows) const
{
    const QStringList names = messageFileNames();
    if (mode == ListMode::Full && rows)
        rows->reserve(rows->size() + names.size());

    FolderCount count;
    for (const QString &name : names) {
        MessageRow row = rowFor(name, m_folderPath);
        if (MessageFile::isUnread(row[MessageColumn::Correspondent]))
            ++count.Unread;
        else
            ++count.Read;
        if (mode == ListMode::Full && rows)
            rows->append(std::move(row));
    }
    return count;
}
