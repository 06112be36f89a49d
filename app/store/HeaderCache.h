#pragma once

#include "app/store/FolderCounts.h"
#include "app/store/FolderScan.h"
#include "app/store/MessageRow.h"
#include "common/DataDirectory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
#include <string_view>
#include <unordered_map>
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

// A cache file read whole and checked, its entries located but none decoded:
// a row costs its decoding only when it is asked for, so a folder of any
// size is shown from its cache at the cost of reading one file. Immutable:
// threads may decode rows of one snapshot side by side.
class Snapshot
{
public:
    // The cache of the folder with that identity, or null when there is no
    // whole cache of this layout for it.
    static std::shared_ptr<const Snapshot> read(const QString &cachePath, quint64 folderIdentity);

    // The identity of the folder the cache is of, and when it was scanned.
    quint64 folder() const { return m_folder; }
    qint64 time() const { return m_time; }
    qsizetype size() const { return m_count; }
    ScannedFile file(qsizetype i) const;
    MessageRow row(qsizetype i) const;
    // One copy of each repeated short value (dates, sizes, marks), by its
    // bytes in one snapshot; kept across calls of rows() on that snapshot.
    using SharedValues = std::unordered_map<std::string_view, QString>;
    // Rows first to end - 1, sharing repeated values among them and with
    // the rows decoded before with the same shared values.
    QList<MessageRow> rows(qsizetype first, qsizetype end, SharedValues *shared = nullptr) const;
    // The same, written over the rows at into.
    void rowsInto(qsizetype first, qsizetype end, MessageRow *into, SharedValues *shared = nullptr) const;
    // The read and unread messages, told without decoding a row.
    FolderCount count() const { return m_folderCount; }
    // How many rows carry the row marker (rowIsMarked), told the same way.
    qsizetype markedCount() const { return m_markedCount; }
    // Whether the cache lists the folder's files as they are, as far as
    // the folder's own stamps tell: no file was added, removed or renamed
    // since the cache looked, and every entry was written well before. A
    // file rewritten in place is not seen this way; only its own stamp tells.
    bool describesUnchanged(const FolderScan::Folder &folder) const;

private:
    Snapshot() = default;
    QByteArrayView text(qsizetype entry, int field) const;
    quint32 end(qsizetype entry, int field) const;
    // repeated decodes the values that repeat from row to row.
    template<typename Decoder>
    MessageRow decodeRow(qsizetype i, Decoder &&repeated) const;

    QByteArray m_bytes;
    const char *m_table = nullptr;
    const char *m_text = nullptr;
    qsizetype m_count = 0;
    quint64 m_folder = 0;
    qint64 m_time = 0;
    qint64 m_newest = 0; // the latest time any entry was written or changed
    FolderCount m_folderCount;
    qsizetype m_markedCount = 0;
};

struct Contents
{
    bool usable = false; // a whole cache of this layout and this folder was read
    qint64 time = 0;     // when the cached folder was scanned
    std::vector<Entry> entries; // sorted by name
    // Whether a cached entry may stand for the file as scanned now.
    bool trusted(const Entry &cached, const ScannedFile &now) const;
    // As Snapshot::describesUnchanged.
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

// The checksum that ends every cache, over the bytes before it.
quint64 checksum(QByteArrayView bytes);

// Replaces the cache with the scan's files and their rows (the same order).
// Written whole under a hidden name and renamed into place, so that a crash
// leaves the old cache or the new one. Throws FileError.
void save(const QString &cachePath, const FolderScan &scan, const QList<ScannedFile> &files,
          const QList<MessageRow> &rows);

} // namespace HeaderCache
