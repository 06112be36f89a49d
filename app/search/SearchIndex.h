#pragma once

#include "common/DataDirectory.h"

#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One message that a search found, with what its list row shows.
struct SearchHit
{
    MessageFolder folder = MessageFolder::Inbox;
    QString fileName;
    QString correspondent; // the line 4 value
    QString subject;
    QString date;
    QString size;
};

// The full-text index of every message in the four folders: a SQLite file of
// its own in the data directory (FTS5 through Qt's SQL driver), kept in step
// with the folders by their listings. The message files stay the only truth:
// an index that is missing, of another layout or damaged is replaced by a new
// one built from the files, and a hit whose file has gone or changed since it
// was indexed is not reported.
//
// An index object is one database connection: make it, use it and destroy it
// on one thread. Several may work on one file at a time (one updating, others
// searching); SQLite's write-ahead log lets readers go on while it writes.
class SearchIndex
{
public:
    SearchIndex(const DataDirectory &data, const QString &connectionName);
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    static QString filePath(const DataDirectory &data);

    struct UpdateResult
    {
        int added = 0;
        int changed = 0;
        int removed = 0;
        int unchanged = 0;
        // The index file was made anew (missing, damaged, other layout).
        bool rebuilt = false;
        // The word index was made again from the files, to shed the words
        // of many messages gone or changed.
        bool compacted = false;
        // False when a stop ended it early; what was done is kept.
        bool complete = true;
        // Why the index could not be brought up to date, when it could not.
        QString error;
    };
    // done of total files read so far; total counts the files to read.
    using Progress = std::function<void(int done, int total)>;
    using StopCheck = std::function<bool()>;

    // Brings the index in step with the folders: files new, changed (size,
    // modification time or a rename in place) and gone, compared by name.
    // Files are read and their words stored in batches; a stop leaves the
    // batches done. A damaged index is rebuilt from the files once.
    UpdateResult update(const Progress &progress = {}, const StopCheck &stop = {});

    // Drops the index file and builds it from the files on the next update.
    void discard();

    // Gives back the memory the connection keeps for pages it has read, as
    // between updates; nothing is lost.
    void releaseMemory();

    struct SearchResult
    {
        // Grouped by folder (Inbox, Sent, Drafts, Trash), latest first in each.
        QList<SearchHit> hits;
        // The words looked for, as typed (for highlighting).
        QStringList words;
        // More messages matched than the limit let through.
        bool more = false;
        // Some hit no longer matched its file: the index needs an update.
        bool stale = false;
        // The index could not be read; an update rebuilds it.
        bool damaged = false;
    };
    // Messages whose subject, sender (name or address) or body hold every
    // word; a word matches words that begin with it, case and accents aside.
    SearchResult search(const QString &typed, int limit = 1000);

    // The words of a typed search: runs of letters and digits.
    static QStringList queryWords(const QString &typed);
    // The FTS5 query for the words; empty for no words.
    static QString matchExpression(const QStringList &words);

private:
    class Connection;
    std::unique_ptr<Connection> m_db;
};

Q_DECLARE_METATYPE(SearchIndex::UpdateResult)
Q_DECLARE_METATYPE(SearchIndex::SearchResult)
