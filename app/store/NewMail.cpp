/*
 * Finds which Inbox message files appeared since an earlier listing and who sent them, and reads
 * and rewrites one line of the preferences file. inboxFiles lists the Inbox's plain "*.html" files
 * as a set, and since compares a fresh listing with that set, sorts the newcomers by number and
 * reads each one's header for a sender. The preferences part reads the settings file as lines.
 * notifyNewMail looks for the one line that turns the notice off, and setNotifyNewMail drops every
 * line of the key before appending a single new one.
 */
#include "app/store/NewMail.h"

#include "common/FileError.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace NewMail {

QSet<QString> inboxFiles(const DataDirectory &dir)
{
    const QStringList names = QDir(dir.folderPath(MessageFolder::Inbox))
                                  .entryList({QStringLiteral("*.html")}, QDir::Files);
    return {names.begin(), names.end()};
}

Arrived since(const DataDirectory &dir, const QSet<QString> &before)
{
    QStringList added;
    for (const QString &name : inboxFiles(dir)) {
        if (!before.contains(name))
            added << name;
    }
    // Numbered files in number order; the number is the name up to ".html".
    std::sort(added.begin(), added.end(), [](const QString &a, const QString &b) {
        // Names compare by their numeric part, so "9.html" comes before "10.html" although plain
        // string order puts "10" first; names with equal numbers, or none (both read as 0), fall
        // back to string order.
        const qlonglong na = a.chopped(5).toLongLong(), nb = b.chopped(5).toLongLong();
        return na != nb ? na < nb : a < b;
    });

    Arrived arrived;
    arrived.count = int(added.size());
    const QString inbox = dir.folderPath(MessageFolder::Inbox);
    for (const QString &name : added) {
        try {
            const QString correspondent = MessageFile::readHeader(inbox + u'/' + name).correspondent;
            // Falls back to the address when the display name is blank; a header with neither adds
            // no sender but still counts.
            QString sender = MessageFile::displayName(correspondent).trimmed();
            if (sender.isEmpty())
                sender = MessageFile::address(correspondent).trimmed();
            if (!sender.isEmpty())
                arrived.senders << sender;
        } catch (const FileError &) {
            // Counted all the same: the notice says what arrived, not what was read.
        }
    }
    return arrived;
}

} // namespace NewMail

namespace Preferences {

namespace {
const QString NotifyKey = QStringLiteral("notify-new-mail");

QStringList readLines(const DataDirectory &dir)
{
    const QString path = dir.settingsFile(File);
    // A missing file reads as no lines, so every preference has its default.
    return QFile::exists(path) ? TextFile::readLines(path) : QStringList();
}
} // namespace

bool notifyNewMail(const DataDirectory &dir)
{
    try {
        for (const QString &line : readLines(dir)) {
            // Only this exact line, after trimming, turns the notice off; "notify-new-mail = 0" or
            // any other value leaves it on.
            if (line.trimmed() == NotifyKey + QStringLiteral("=0"))
                return false;
        }
    } catch (const FileError &) {
        // An unreadable file leaves the notice on, as a new installation has it.
    }
    return true;
}

void setNotifyNewMail(const DataDirectory &dir, bool on)
{
    QStringList lines;
    // Unlike notifyNewMail, a FileError here is not caught, so an unreadable file is never
    // overwritten with only the new line.
    for (const QString &line : readLines(dir)) {
        // Every earlier line for the key is dropped, duplicates included, so the rewritten file
        // holds exactly one, as its last line.
        if (!line.trimmed().startsWith(NotifyKey + u'='))
            lines << line;
    }
    lines << NotifyKey + u'=' + (on ? u'1' : u'0');
    TextFile::writeAtomically(dir.settingsFile(File), TextFile::joinLines(lines));
}

} // namespace Preferences
