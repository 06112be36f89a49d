#include "app/store/RemoteImageSenders.h"

#include "common/FileError.h"
#include "common/TextFile.h"

#include <QFileInfo>
#include <QStringList>

namespace {

QString normalised(const QString &address)
{
    return address.trimmed().toLower();
}

QStringList readAddresses(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    return TextFile::readLines(path);
}

} // namespace

RemoteImageSenders::RemoteImageSenders(QString filePath)
    : m_filePath(std::move(filePath))
{
}

bool RemoteImageSenders::allows(const QString &address) const
{
    const QString wanted = normalised(address);
    // An empty address never matches, not even a blank line of the file.
    if (wanted.isEmpty())
        return false;
    try {
        for (const QString &line : readAddresses(m_filePath))
            if (normalised(line) == wanted)
                return true;
    } catch (const FileError &) {
    }
    return false;
}

void RemoteImageSenders::allow(const QString &address)
{
    const QString added = normalised(address);
    if (added.isEmpty())
        return;
    QStringList lines = readAddresses(m_filePath);
    // An address already present returns without rewriting the file.
    for (const QString &line : std::as_const(lines))
        if (normalised(line) == added)
            return;
    // Stored in its normalised form.
    lines.append(added);
    TextFile::writeAtomically(m_filePath, TextFile::joinLines(lines));
}
