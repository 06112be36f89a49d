#pragma once

#include "app/store/FolderCounts.h"
#include "app/store/MessageRow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>

namespace HeaderCache {
class Snapshot;
}

enum class ListMode { Full, CountOnly };

// What a listing did, for the tests and the benchmarks.
struct ListingReport
{
    int read = 0;      // message files whose header was read
    int fromCache = 0; // rows taken from the header cache
    bool cacheWritten = false;
};

// Reads a message folder: every plain "*.html" file (the suffix in any letter
// case, as MessageFile names them), in the text order of the names (the order
// users of the original file system see: 0, 1, 10, 2), one header read per
// file. With a header cache (HeaderCache), only the files that are new or
// changed since the cache was written are read, and the cache is brought up
// to date afterwards; the rows and counts are the same as without it.
class FolderLister
{
public:
    explicit FolderLister(QString folderPath, QString cachePath = {});

    // The message files' names, sorted as text. Directories, hidden files and
    // anything not ending in ".html" (any case) are skipped; a missing folder has none.
    QStringList messageFileNames() const;

    // Lists the folder. In Full mode every message's row is appended to rows as
    // soon as its header is read, so that when a file cannot be opened (FileError)
    // the rows listed before it stay with the caller. The counts are only
    // returned from a listing that completed.
    FolderCount list(ListMode mode, QList<MessageRow> *rows, ListingReport *report = nullptr) const;

    // Lists the folder from its header cache alone, without a look at any of
    // its files, when the folder's own stamps show that no file was added,
    // removed or renamed since the cache looked and every cached file had
    // been written well before (HeaderCache::Contents::describesUnchanged).
    // What this cannot see is a file rewritten in place by another program:
    // a listing (list) sees it, so a caller that shows these rows lists the
    // folder after. False, with nothing listed, when the cache cannot vouch
    // for the folder. rows may be null (counts only).
    bool listFromCache(QList<MessageRow> *rows, FolderCount *count) const;
    // The same without decoding a row: the cache, when it can vouch for the
    // folder as listFromCache needs, else null. Its rows are the listing's.
    // readAhead: the cache as readCacheAhead read it; else it is read now.
    using CacheSnapshot = std::shared_ptr<const HeaderCache::Snapshot>;
    CacheSnapshot cacheVouchingForFolder(std::future<CacheSnapshot> readAhead = {}) const;
    // Reads the folder's header cache on a thread of its own, for
    // cacheVouchingForFolder to judge once it is needed: the window reads
    // its Inbox's while it builds itself. Read at once when no thread can
    // be made.
    std::future<CacheSnapshot> readCacheAhead() const;
    // Whether the folder's files are exactly those its header cache lists,
    // each as the cache saw it and trusted: a look at every file's stamp,
    // without reading any file or writing the cache. What a caller that
    // showed listFromCache's rows asks next.
    bool matchesCache() const;

    // Test seam: the system clock (nanoseconds since the epoch) that tells
    // how long before a listing a file was last written.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The row a message file's header fills.
    static MessageRow rowFor(const QString &fileName, const QString &folderPath);

private:
    FolderCount listThroughCache(ListMode mode, QList<MessageRow> *rows, ListingReport *report) const;

    QString m_folderPath;
    QString m_cachePath;
    Clock m_clock;
};
