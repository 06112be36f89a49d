/*
 * Keeps the history of sent-to texts in a settings file. record loads every line and appends the
 * single-line form of the To text only when no entry equals it exactly. The file is rewritten only
 * after such an append. clear writes an empty file in place of the old one.
 */
#include "app/compose/AddressHistory.h"

#include "app/compose/OutgoingMessage.h"
#include "common/TextFile.h"

#include <QFile>

namespace AddressHistory {

QStringList load(const DataDirectory &dir)
{
    const QString path = dir.settingsFile(FileName);
    if (!QFile::exists(path))
        return {};
    return TextFile::readLines(path);
}

bool add(QStringList &entries, const QString &toText)
{
    if (entries.contains(toText, Qt::CaseSensitive))
        return false;
    entries.append(toText);
    return true;
}

void save(const DataDirectory &dir, const QStringList &entries)
{
    TextFile::writeAtomically(dir.settingsFile(FileName), TextFile::joinLines(entries));
}

QStringList record(const DataDirectory &dir, const QString &toText)
{
    QStringList entries = load(dir);
    // An entry is one line of the file.
    if (add(entries, Outgoing::singleLine(toText)))
        save(dir, entries);
    // Returned whether or not anything was saved, so a caller can refill its list from it.
    return entries;
}

void clear(const DataDirectory &dir)
{
    TextFile::writeAtomically(dir.settingsFile(FileName), QByteArray());
}

} // namespace AddressHistory
