#pragma once

#include "app/store/FolderScan.h"
#include "app/store/MessageRow.h"
#include "common/DataDirectory.h"

#include <QList>
#include <QString>

#include <vector>

// What a folder's listing learnt, kept for the next one: for every message
// file its name, its stamp and the row its seven header values fill, in one
// file per folder outside the message folders ("<data>/CACHE/INBOX.headers"),
// so that no listing, search, clean-up or export ever meets it among the mail.
//
// The message files stay the only truth. A cached row is used only for a file
// whose name, size, times and identity are exactly those the cache saw, and
// only when the file was last written well before the cache looked at it (a
// write within the same tick of the clock could leave the times unchanged). A
// cache that is missing, cut, damaged, of another format or of another folder
// is not used at all. Nothing is lost with a cache: at worst the files are
// read again. At start the window may show a folder from its cache before it
// looks at the files, when the folder's own stamps vouch that no file came,
// went or was renamed since (describesUnchanged); the look at each file's
// stamp follows at once.
namespace HeaderCache {

QString pathFor(const DataDirectory &data, MessageFolder folder);
// The directory that holds the caches.
QString directoryOf(const DataDirectory &data);

struct Entry
{
    ScannedFile file;
    MessageRow row;
};

struct Contents
{
    bool usable = false; // a whole cache of this layout and this folder was read
    qint64 time = 0;     // when the cached folder was scanned
    std::vector<Entry> entries; // sorted by name
    // Whether a cached entry may stand for the file as scanned now.
    bool trusted(const Entry &cached, const ScannedFile &now) const;
    // Whether the cache lists the folder's files as they are, as far as
    // the folder's own stamps tell: no file was added, removed or renamed
    // since the cache looked, and every entry was written well before. A
    // file rewritten in place is not seen this way; only its own stamp tells.
    bool describesUnchanged(const FolderScan::Folder &folder) const;
};

// Whether a cache saved with a scan begun at time could vouch for the folder
// by its stamps alone (describesUnchanged).
bool couldVouchFor(const FolderScan::Folder &folder, qint64 time);

// What a load decodes: the rows, or only what tells the files apart.
enum class Decode { Rows, NamesAndStamps };

// What the cache holds for the scanned folder. No entries when there is no
// usable cache for that folder.
Contents load(const QString &cachePath, const FolderScan &scan, Decode decode = Decode::Rows);

// Replaces the cache with the scan's files and their rows (the same order).
// Written whole under a hidden name and renamed into place, so that a crash
// leaves the old cache or the new one. Throws FileError.
void save(const QString &cachePath, const FolderScan &scan, const QList<ScannedFile> &files,
          const QList<MessageRow> &rows);

} // namespace HeaderCache
