/*
 * Lists a message folder, either by reading every file's header or, given a cache path, through
 * HeaderCache. A folder scan is paired by name with the cache's entries: trusted entries supply
 * their rows, other files are read, and the cache is saved again when anything differed.
 * listFromCache and cacheVouchingForFolder answer from the cache alone, and readCacheAhead loads
 * it on another thread beforehand. matchesCache compares stamps only.
 */
#include "app/store/FolderLister.h"

#include "app/store/HeaderCache.h"
#include "common/FileError.h"
#include "common/MessageFile.h"

#include <QDir>

#include <algorithm>
#include <system_error>

FolderLister::FolderLister(QString folderPath, QString cachePath)
    : m_folderPath(std::move(folderPath))
    , m_cachePath(std::move(cachePath))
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
    // The first column holds the header's importance followed by the file name.
    return MessageRow{header.importance + fileName, header.attachments, header.flag,
                      header.correspondent,         header.subject,     header.date,
                      header.size};
}

FolderCount FolderLister::list(ListMode mode, QList<MessageRow> *rows, ListingReport *report) const
{
    if (!m_cachePath.isEmpty())
        return listThroughCache(mode, rows, report);
    const QStringList names = messageFileNames();
    if (mode == ListMode::Full && rows)
        rows->reserve(rows->size() + names.size());

    FolderCount count;
    for (const QString &name : names) {
        MessageRow row = rowFor(name, m_folderPath);
        if (report)
            ++report->read;
        if (MessageFile::isUnread(row[MessageColumn::Correspondent]))
            ++count.Unread;
        else
            ++count.Read;
        // Each row is appended right after its read, so the rows before a throwing readHeader stay
        // with the caller; the count is lost with the exception.
        if (mode == ListMode::Full && rows)
            rows->append(std::move(row));
    }
    return count;
}

FolderLister::CacheSnapshot FolderLister::cacheVouchingForFolder(std::future<CacheSnapshot> readAhead) const
{
    if (m_cachePath.isEmpty())
        return nullptr;
    const FolderScan::Folder folder = FolderScan::folderOf(m_folderPath);
    // A read-ahead future is consumed here; without one, the cache is read now.
    CacheSnapshot cache = readAhead.valid() ? readAhead.get() : HeaderCache::Snapshot::read(m_cachePath, folder.identity);
    // The folder as it is now decides, whenever the cache was read.
    if (!cache || cache->folder() != folder.identity || !cache->describesUnchanged(folder))
        return nullptr;
    return cache;
}

std::future<FolderLister::CacheSnapshot> FolderLister::readCacheAhead() const
{
    // The paths are captured by value, so the task does not depend on this object staying alive.
    auto read = [folderPath = m_folderPath, cachePath = m_cachePath]() -> CacheSnapshot {
        if (cachePath.isEmpty())
            return nullptr;
        return HeaderCache::Snapshot::read(cachePath, FolderScan::folderOf(folderPath).identity);
    };
    try {
        return std::async(std::launch::async, read);
    } catch (const std::system_error &) {
        // std::async throws std::system_error when it cannot start a thread; the cache is then
        // read on this thread and handed back in a future that is already ready.
        std::promise<CacheSnapshot> now;
        now.set_value(read());
        return now.get_future();
    }
}

bool FolderLister::listFromCache(QList<MessageRow> *rows, FolderCount *count) const
{
    const std::shared_ptr<const HeaderCache::Snapshot> cache = cacheVouchingForFolder();
    if (!cache)
        return false;
    // count is written through without a check, so it must not be null.
    if (rows)
        rows->append(cache->rows(0, cache->size()));
    *count = cache->count();
    return true;
}

bool FolderLister::matchesCache() const
{
    if (m_cachePath.isEmpty())
        return false;
    const FolderScan scan = FolderScan::of(m_folderPath, m_clock ? m_clock() : FolderScan::currentTime());
    // Only names and stamps are decoded, because a yes or no answer needs no row text.
    const HeaderCache::Contents cache = HeaderCache::load(m_cachePath, scan, HeaderCache::Decode::NamesAndStamps);
    if (!cache.usable || cache.entries.size() != size_t(scan.files.size()))
        return false;
    // Pairing by index relies on the entries and the scanned files both being in name order.
    for (qsizetype i = 0; i < scan.files.size(); ++i) {
        if (!cache.trusted(cache.entries[size_t(i)], scan.files.at(i)))
            return false;
    }
    return true;
}

FolderCount FolderLister::listThroughCache(ListMode mode, QList<MessageRow> *rows, ListingReport *report) const
{
    const FolderScan scan = FolderScan::of(m_folderPath, m_clock ? m_clock() : FolderScan::currentTime());
    HeaderCache::Contents cache = HeaderCache::load(m_cachePath, scan);
    // Rows are collected even in CountOnly mode, because saving the cache needs them.
    QList<MessageRow> listed;
    listed.reserve(scan.files.size());
    // An unusable cache, or one with a different number of entries, is rewritten whatever the walk
    // finds.
    bool changed = !cache.usable || cache.entries.size() != size_t(scan.files.size());
    FolderCount count;
    try {
        // Both are sorted by name: one walk pairs each file with its entry.
        auto cached = cache.entries.begin();
        const auto cacheEnd = cache.entries.end();
        for (const ScannedFile &file : scan.files) {
            // With entries 1, 2 and 4 and the file 3, entry 2 is passed over here: its file is
            // gone, so the cache counts as changed.
            while (cached != cacheEnd && cached->file.name < file.name) {
                ++cached;
                changed = true;
            }
            MessageRow row;
            if (cached != cacheEnd && cache.trusted(*cached, file)) {
                row = std::move(cached->row);
                ++cached;
                if (report)
                    ++report->fromCache;
            } else {
                // An untrusted entry of the same name is used up with its file; an entry with a
                // later name stays for its own file.
                if (cached != cacheEnd && cached->file.name == file.name)
                    ++cached;
                row = rowFor(file.name, m_folderPath);
                // A header read from the file means the cache no longer matches.
                changed = true;
                if (report)
                    ++report->read;
            }
            if (MessageFile::isUnread(row[MessageColumn::Correspondent]))
                ++count.Unread;
            else
                ++count.Read;
            listed.append(std::move(row));
        }
    } catch (...) {
        // On a failed read, the rows gathered so far still reach the caller, as in the uncached
        // path, and no cache is saved.
        if (mode == ListMode::Full && rows)
            rows->append(std::move(listed));
        throw;
    }
    // A cache saved within moments of the folder's last change cannot vouch
    // for the folder alone at the next start; saved again once that moment
    // is past, it can.
    if (!changed && !cache.describesUnchanged(scan.self) && HeaderCache::couldVouchFor(scan.self, scan.time))
        changed = true;
    // Saved only after a complete walk that found a difference.
    if (changed && scan.folder != 0) {
        try {
            HeaderCache::save(m_cachePath, scan, scan.files, listed);
            if (report)
                report->cacheWritten = true;
        } catch (const FileError &) {
            // Without a cache the next listing reads the files again; the
            // listing itself is whole.
        }
    }
    // Unlike the uncached path, this path hands the rows to the caller in one append after the
    // walk.
    if (mode == ListMode::Full && rows)
        rows->append(std::move(listed));
    return count;
}
