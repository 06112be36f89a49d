#include "app/search/SearchIndex.h"

#include "app/search/MessageText.h"
#include "app/store/DisplayText.h"
#include "app/store/FolderScan.h"
#include "app/store/ListSorter.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Raised by a failed statement; the update or the search that met it decides
// what follows.
struct IndexFault
{
    QString text;
};

// Bumped whenever the tables or the tokenizing change: an index of another
// layout is rebuilt, never read.
constexpr int Layout = 2;
// Files read per transaction. Each commit writes the batch's words as a new
// segment of the word index, sorting all its terms, and segments are merged
// again later: at 1,000 files a first build spent a quarter of its writing in
// that. A crash loses at most a few seconds' work (a stop keeps everything),
// and searches during a first build see its progress in steps of that size.
constexpr int Batch = 10000;
// Files read between progress reports.
constexpr int ProgressStep = 1000;
// Files one reading thread takes at a time.
constexpr qsizetype ReadChunk = 32;
// The word index forgets a message lazily (see Updater::remove): it is made
// again from the files once it holds more forgotten messages than this and
// than live ones, so that it never grows past about twice its size.
constexpr qint64 CompactAfter = 1000;

// What tells a file's versions apart without reading it. The change time also
// moves when the file is renamed, so two messages exchanging their names (the
// reorder buttons) are read again even when size and modification time agree.
struct IndexedStamp
{
    qint64 size = -1;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const IndexedStamp &) const = default;
};

std::optional<IndexedStamp> stampOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat s;
    if (::stat(QFile::encodeName(path).constData(), &s) != 0 || !S_ISREG(s.st_mode))
        return std::nullopt;
    return IndexedStamp{qint64(s.st_size), qint64(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec,
                     qint64(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec};
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return IndexedStamp{info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000,
                     info.metadataChangeTime().toMSecsSinceEpoch() * 1000000};
#endif
}

// The file a path names now: a file made anew under the same name (after a
// rebuild) is another. 0 where the system cannot tell.
quint64 fileIdentity(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat s;
    if (::stat(QFile::encodeName(path).constData(), &s) != 0)
        return 0;
    return quint64(s.st_ino) ^ (quint64(s.st_dev) << 48);
#else
    return QFileInfo::exists(path) ? 1 : 0;
#endif
}

QString folderKey(int folder, const QString &name)
{
    return QString::number(folder) + u'/' + name;
}

void check(bool ok, const QSqlQuery &query)
{
    if (!ok)
        throw IndexFault{query.lastError().text()};
}

QSqlQuery prepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    check(query.prepare(sql), query);
    return query;
}

void run(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    check(query.exec(sql), query);
}

// The sender as the index holds it: name and address, as the list shows them.
QString senderText(const QString &correspondent)
{
    return DisplayText::fromHeaderValue(MessageFile::displayName(correspondent)) + u' '
           + DisplayText::fromHeaderValue(MessageFile::address(correspondent));
}

// Latest first within a folder. A date cell without a month ("10:15") is the
// day the message came, so it sorts as the latest.
int dateKeyOf(const QString &date)
{
    const auto key = ListSorter::ownDateKey(date);
    return key ? int(*key) : 65536;
}

} // namespace

class SearchIndex::Connection
{
public:
    Connection(const DataDirectory &data, const QString &name)
        : m_path(data.searchIndexPath())
        , m_name(name)
        , m_data(data)
    {
    }

    ~Connection() { close(); }

    const QString m_path;
    const QString m_name;
    const DataDirectory m_data;
    QSqlDatabase m_db;
    bool m_open = false;
    quint64 m_identity = 0;

    // For searching: every message's place in the result order, by row id,
    // kept while no other connection has changed the index.
    struct SortKey
    {
        qint64 id;
        int folder;
        int dateKey;
        int number;
    };
    std::vector<SortKey> m_sortKeys;
    qint64 m_sortKeysVersion = -1;

    const std::vector<SortKey> &sortKeys()
    {
        QSqlQuery version(m_db);
        check(version.exec(QStringLiteral("PRAGMA data_version")) && version.next(), version);
        const qint64 now = version.value(0).toLongLong();
        if (now == m_sortKeysVersion)
            return m_sortKeys;
        m_sortKeys.clear();
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        check(query.exec(QStringLiteral("SELECT id, folder, datekey, number FROM messages ORDER BY id")), query);
        while (query.next())
            m_sortKeys.push_back(SortKey{query.value(0).toLongLong(), query.value(1).toInt(), query.value(2).toInt(),
                                         query.value(3).toInt()});
        check(query.lastError().type() == QSqlError::NoError, query);
        m_sortKeysVersion = now;
        return m_sortKeys;
    }

    void close()
    {
        m_sortKeys.clear();
        m_sortKeysVersion = -1;
        if (!m_db.isValid())
            return;
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_open = false;
    }

    void removeFiles()
    {
        close();
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
            QFile::remove(m_path + suffix);
    }

    void connect()
    {
        close();
        // A failure here shows as the database's own when it is opened.
        try {
            FileOps::makePrivateFolder(QFileInfo(m_path).absolutePath());
        } catch (const FileError &) {
        }
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(m_path);
        // A search never waits long for a writer; WAL readers do not wait at all.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!m_db.open())
            throw IndexFault{m_db.lastError().text()};
        // SQLite gives its journal files the database's permissions: the
        // database is the owner's before anything is written to it.
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_open = true;
        m_identity = fileIdentity(m_path);
        run(m_db, QStringLiteral("PRAGMA journal_mode=WAL"));
        // The index can always be made again from the files: durability of
        // the last transaction is not worth a sync per batch.
        run(m_db, QStringLiteral("PRAGMA synchronous=NORMAL"));
        // Room for the word index's pages while a batch is merged in; the
        // file system's cache holds the rest. Given back after each update
        // (releaseMemory), so it weighs only while the index changes.
        run(m_db, QStringLiteral("PRAGMA cache_size=-16384"));
    }

    int storedLayout()
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'layout'")) || !query.next())
            return 0;
        return query.value(0).toInt();
    }

    bool healthy()
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next())
            return false;
        return query.value(0).toString() == u"ok" && !query.next();
    }

    void createTables()
    {
        m_db.transaction();
        run(m_db, QStringLiteral("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)"));
        // Row ids are never used twice (AUTOINCREMENT): the word index may
        // still name a message's id after its row has gone.
        run(m_db, QStringLiteral(
            "CREATE TABLE messages(id INTEGER PRIMARY KEY AUTOINCREMENT, folder INTEGER NOT NULL, "
            "name TEXT NOT NULL, number INTEGER, size INTEGER, modified INTEGER, changed INTEGER, "
            "datekey INTEGER, correspondent TEXT, subject TEXT, date TEXT, sizetext TEXT, "
            "fingerprint INTEGER, UNIQUE(folder, name))"));
        createWordTable(QStringLiteral("words"));
        run(m_db, QStringLiteral("INSERT INTO meta(key, value) VALUES('layout', '%1')").arg(Layout));
        run(m_db, QStringLiteral("INSERT INTO meta(key, value) VALUES('forgotten', '0')"));
        if (!m_db.commit())
            throw IndexFault{m_db.lastError().text()};
    }

    // Contentless: the words are kept once, in the FTS index, and nothing
    // else; a message taken out is only forgotten (see Updater::remove).
    // Only whole words and word beginnings are looked for, and nothing is
    // ranked, so neither positions (detail=none) nor sizes (columnsize=0).
    void createWordTable(const QString &name)
    {
        run(m_db, QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(subject, sender, body, content='', detail=none, "
                                 "columnsize=0, tokenize='unicode61 remove_diacritics 2')")
                      .arg(name));
        // The words of a batch are gathered in memory and written out as one
        // segment when it commits; at the default of 1 MB a batch of mail was
        // written as several small segments that then had to be merged again.
        run(m_db, QStringLiteral("INSERT INTO %1(%1, rank) VALUES('hashsize', %2)").arg(name).arg(64 * 1024 * 1024));
    }

    bool stillTheFile() const
    {
        const quint64 identity = fileIdentity(m_path);
        return identity != 0 && identity == m_identity;
    }

    // For searching: opens the index as it stands; false when there is none
    // of this layout. Never makes or removes one: that is the update's task.
    bool openForReading()
    {
        if (m_open && stillTheFile())
            return true;
        close();
        if (QFileInfo(m_path).size() == 0)
            return false;
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(m_path);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!m_db.open()) {
            close();
            return false;
        }
        m_open = true;
        m_identity = fileIdentity(m_path);
        if (storedLayout() != Layout) {
            close();
            return false;
        }
        return true;
    }

    // Opens the index, or makes a new one when it is missing, damaged or of
    // another layout. Returns whether it was made new.
    bool openOrCreate(bool verify)
    {
        if (m_open && stillTheFile())
            return false;
        const bool existed = QFileInfo(m_path).size() > 0;
        try {
            connect();
            if (existed && storedLayout() == Layout && (!verify || healthy()))
                return false;
        } catch (const IndexFault &) {
        }
        removeFiles();
        connect();
        createTables();
        return true;
    }
};

SearchIndex::SearchIndex(const DataDirectory &data, const QString &connectionName)
    : m_db(std::make_unique<Connection>(data, connectionName))
{
}

SearchIndex::~SearchIndex() = default;

QString SearchIndex::filePath(const DataDirectory &data)
{
    return data.searchIndexPath();
}

void SearchIndex::discard()
{
    m_db->removeFiles();
}

void SearchIndex::releaseMemory()
{
    if (!m_db->m_open)
        return;
    // Frees the pages the connection keeps in its cache; they are read again
    // from the file when needed.
    QSqlQuery query(m_db->m_db);
    query.exec(QStringLiteral("PRAGMA shrink_memory"));
}

namespace {

struct Known
{
    qint64 id;
    IndexedStamp stamp;
};

struct Wanted
{
    int folder;
    QString name;
    IndexedStamp stamp;
    // The row of its earlier version, for a changed file; 0 for a new one.
    qint64 id = 0;
};

// A message file as read for the index.
struct Read
{
    MessageHeader header;
    QString subject;
    QString sender;
    // The body's words, each once, in UTF-8: the index keeps no positions or
    // counts, so it holds the same words, for a fraction of the tokenizing.
    // Bound as bytes, which SQLite hands to the tokenizer as they are, where
    // a string would be narrowed from UTF-16 again on the writer's thread.
    QByteArray bodyWords;
    // Tells these words from another version's, on any machine.
    qint64 fingerprint = 0;
};

quint64 avalanche(quint64 k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

// A 64-bit digest of bytes, continuing from seed: the same on every machine
// and every run (unlike qHash), so a row's value stays comparable.
quint64 digest(quint64 seed, const void *data, size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    quint64 h = seed ^ (quint64(size) * 0x9E3779B97F4A7C15ULL);
    auto take = [&h](quint64 k) {
        h ^= avalanche(k);
        h = ((h << 27) | (h >> 37)) * 5 + 0x52dce729;
    };
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        quint64 k;
        std::memcpy(&k, bytes + at, 8);
        take(k);
    }
    quint64 tail = 0;
    std::memcpy(&tail, bytes + at, size - at);
    take(tail ^ (quint64(size - at) << 56));
    return avalanche(h);
}

qint64 fingerprintOf(const Read &read)
{
    quint64 h = digest(0, read.subject.constData(), size_t(read.subject.size()) * sizeof(QChar));
    h = digest(h, read.sender.constData(), size_t(read.sender.size()) * sizeof(QChar));
    h = digest(h, read.bodyWords.constData(), size_t(read.bodyWords.size()));
    return qint64(h);
}

// Touches no database: runs on any thread. Nothing when the file could not
// be read (gone since the listing): the next update looks again.
std::optional<Read> readFile(const QString &folderPath, const Wanted &file)
{
    QFile f(folderPath + u'/' + file.name);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    MessageText::Parts parts = MessageText::fromFileBytes(bytes);
    Read read;
    read.subject = DisplayText::fromHeaderValue(parts.header.subject);
    read.sender = senderText(parts.header.correspondent);
    read.header = std::move(parts.header);
    read.bodyWords = std::move(parts.bodyWords);
    read.fingerprint = fingerprintOf(read);
    return read;
}

// Reads the files and takes their text apart, which is most of the work
// besides SQLite's own, on other threads a few chunks ahead of this one; hands
// each file to store on this thread in the order given. False when a stop
// ended it early.
template<typename Store>
bool readInOrder(const DataDirectory &data, const QList<Wanted> &files, const SearchIndex::StopCheck &stop,
                 const Store &store)
{
    using Chunk = std::vector<std::optional<Read>>;
    auto readChunk = [&data, &files](qsizetype from) {
        Chunk chunk;
        const qsizetype to = std::min(from + ReadChunk, files.size());
        chunk.reserve(size_t(to - from));
        for (qsizetype i = from; i < to; ++i) {
            const Wanted &file = files.at(i);
            chunk.push_back(readFile(data.folderPath(MessageFolder(file.folder)), file));
        }
        return chunk;
    };
    const int ahead = std::max(2, QThread::idealThreadCount());
    std::deque<std::future<Chunk>> pending;
    qsizetype nextChunk = 0;
    auto startChunks = [&] {
        while (pending.size() < size_t(ahead) && nextChunk < files.size()) {
            pending.push_back(std::async(std::launch::async, readChunk, nextChunk));
            nextChunk += ReadChunk;
        }
    };
    // The readers are waited for however this ends: they use the list.
    struct Drain
    {
        std::deque<std::future<Chunk>> &pending;
        ~Drain()
        {
            for (auto &chunk : pending)
                chunk.wait();
        }
    } drain{pending};
    Chunk chunk;
    size_t inChunk = 0;
    for (const Wanted &file : files) {
        if (stop && stop())
            return false;
        if (inChunk == chunk.size()) {
            startChunks();
            chunk = pending.front().get();
            pending.pop_front();
            startChunks();
            inChunk = 0;
        }
        store(file, chunk[inChunk++]);
    }
    return true;
}

class Updater
{
public:
    explicit Updater(const QSqlDatabase &db)
        : m_db(db)
        , m_insertMessage(prepared(db, QStringLiteral(
              "INSERT INTO messages(folder, name, number, size, modified, changed, datekey, correspondent, "
              "subject, date, sizetext, fingerprint) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        , m_insertWords(prepared(db, QStringLiteral("INSERT INTO words(rowid, subject, sender, body) VALUES(?, ?, ?, ?)")))
        , m_readFingerprint(prepared(db, QStringLiteral("SELECT fingerprint FROM messages WHERE id = ?")))
        , m_deleteMessage(prepared(db, QStringLiteral("DELETE FROM messages WHERE id = ?")))
        , m_countForgotten(prepared(db, QStringLiteral(
              "UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'forgotten'")))
        , m_updateRow(prepared(db, QStringLiteral(
              "UPDATE messages SET size = ?, modified = ?, changed = ?, datekey = ?, correspondent = ?, "
              "subject = ?, date = ?, sizetext = ? WHERE id = ?")))
    {
    }

    QHash<QString, Known> known()
    {
        QHash<QString, Known> rows;
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        check(query.exec(QStringLiteral("SELECT id, folder, name, size, modified, changed FROM messages")), query);
        while (query.next()) {
            rows.insert(folderKey(query.value(1).toInt(), query.value(2).toString()),
                        Known{query.value(0).toLongLong(),
                              IndexedStamp{query.value(3).toLongLong(), query.value(4).toLongLong(),
                                        query.value(5).toLongLong()}});
        }
        check(query.lastError().type() == QSqlError::NoError, query);
        return rows;
    }

    // A contentless index forgets a row's words only when told them again,
    // and keeping every message's words for that would double the index and
    // its writing. The row goes; its id, never given again, may stay in the
    // word index, where searches find no row for it and pass over it. The
    // forgotten ids are counted, and the word index made again from the
    // files once they are many (compact).
    void remove(qint64 id)
    {
        m_deleteMessage.bindValue(0, id);
        check(m_deleteMessage.exec(), m_deleteMessage);
        check(m_countForgotten.exec(), m_countForgotten);
    }

    // A changed file whose words are the same as before (a flag or read mark
    // rewrote its header) keeps its words; only its row is brought up to
    // date. False when the words differ or the file is unreadable.
    bool refresh(qint64 id, const Wanted &file, const std::optional<Read> &read)
    {
        if (!read)
            return false;
        m_readFingerprint.bindValue(0, id);
        check(m_readFingerprint.exec(), m_readFingerprint);
        const bool same = m_readFingerprint.next() && !m_readFingerprint.value(0).isNull()
                          && m_readFingerprint.value(0).toLongLong() == read->fingerprint;
        m_readFingerprint.finish();
        if (!same)
            return false;
        bindStampAndHeader(m_updateRow, 0, file, read->header);
        m_updateRow.bindValue(8, id);
        check(m_updateRow.exec(), m_updateRow);
        return true;
    }

    // The file's stamp and the header fields a row keeps, in the order both
    // the insert and the update name them, from the `first` placeholder on.
    static void bindStampAndHeader(QSqlQuery &query, int first, const Wanted &file, const MessageHeader &h)
    {
        query.bindValue(first, file.stamp.size);
        query.bindValue(first + 1, file.stamp.modified);
        query.bindValue(first + 2, file.stamp.changed);
        query.bindValue(first + 3, dateKeyOf(h.date));
        query.bindValue(first + 4, h.correspondent);
        query.bindValue(first + 5, h.subject);
        query.bindValue(first + 6, h.date);
        query.bindValue(first + 7, h.size);
    }

    // False when the file could not be read: the next update looks again.
    bool add(const Wanted &file, const std::optional<Read> &read)
    {
        if (!read)
            return false;
        bool numbered = false;
        const int number = MessageFile::numberOf(file.name).toInt(&numbered);
        m_insertMessage.bindValue(0, file.folder);
        m_insertMessage.bindValue(1, file.name);
        m_insertMessage.bindValue(2, numbered ? number : -1);
        bindStampAndHeader(m_insertMessage, 3, file, read->header);
        m_insertMessage.bindValue(11, read->fingerprint);
        check(m_insertMessage.exec(), m_insertMessage);
        insertWords(m_insertWords, m_insertMessage.lastInsertId().toLongLong(), *read);
        return true;
    }

    static void insertWords(QSqlQuery &insert, qint64 id, const Read &read)
    {
        insert.bindValue(0, id);
        insert.bindValue(1, read.subject);
        insert.bindValue(2, read.sender);
        insert.bindValue(3, read.bodyWords);
        check(insert.exec(), insert);
    }

private:
    QSqlDatabase m_db;
    QSqlQuery m_insertMessage;
    QSqlQuery m_insertWords;
    QSqlQuery m_readFingerprint;
    QSqlQuery m_deleteMessage;
    QSqlQuery m_countForgotten;
    QSqlQuery m_updateRow;
};

qint64 scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    check(query.exec(sql) && query.next(), query);
    return query.value(0).toLongLong();
}

// Commits a batch's transaction and opens the next.
void commitAndBegin(QSqlDatabase &db)
{
    if (!db.commit())
        throw IndexFault{db.lastError().text()};
    if (!db.transaction())
        throw IndexFault{db.lastError().text()};
}

// Makes the word index again from the files of the rows there are, beside the
// one searches use until it is done, and puts it in its place. Leaves all as
// it was when stopped. A file that changed meanwhile is indexed as it is now
// under its row's id; the next update sees the change and reads it again.
bool compact(QSqlDatabase &db, const DataDirectory &data, const SearchIndex::StopCheck &stop,
             const std::function<void(const QString &)> &createWordTable)
{
    run(db, QStringLiteral("DROP TABLE IF EXISTS fresh_words"));
    createWordTable(QStringLiteral("fresh_words"));
    QList<Wanted> rows;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        check(query.exec(QStringLiteral("SELECT id, folder, name FROM messages ORDER BY id")), query);
        while (query.next())
            rows.append(Wanted{query.value(1).toInt(), query.value(2).toString(), {}, query.value(0).toLongLong()});
        check(query.lastError().type() == QSqlError::NoError, query);
    }
    QSqlQuery insert = prepared(db, QStringLiteral(
        "INSERT INTO fresh_words(rowid, subject, sender, body) VALUES(?, ?, ?, ?)"));
    check(db.transaction(), QSqlQuery(db));
    int inBatch = 0;
    const bool complete = readInOrder(data, rows, stop, [&](const Wanted &row, const std::optional<Read> &read) {
        if (read)
            Updater::insertWords(insert, row.id, *read);
        if (++inBatch >= Batch) {
            commitAndBegin(db);
            inBatch = 0;
        }
    });
    insert.finish();
    if (!db.commit())
        throw IndexFault{db.lastError().text()};
    if (!complete) {
        run(db, QStringLiteral("DROP TABLE fresh_words"));
        return false;
    }
    check(db.transaction(), QSqlQuery(db));
    run(db, QStringLiteral("DROP TABLE words"));
    run(db, QStringLiteral("ALTER TABLE fresh_words RENAME TO words"));
    run(db, QStringLiteral("UPDATE meta SET value = '0' WHERE key = 'forgotten'"));
    if (!db.commit())
        throw IndexFault{db.lastError().text()};
    return true;
}

} // namespace

SearchIndex::UpdateResult SearchIndex::update(const Progress &progress, const StopCheck &stop)
{
    UpdateResult result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        result = UpdateResult{};
        try {
            // The first opening checks the file through; a fault later on
            // (a damaged page met while reading) rebuilds all the same.
            result.rebuilt = m_db->openOrCreate(true) || attempt > 0;
            QSqlDatabase &db = m_db->m_db;
            std::optional<Updater> updater(std::in_place, db);

            // What the folders hold now, and what the index holds.
            QList<Wanted> listed;
            for (int f = 0; f < MessageFolderCount; ++f) {
                // One look at each file, as the listing takes them.
                for (const ScannedFile &file : FolderScan::of(m_db->m_data.folderPath(MessageFolder(f))).files)
                    listed.append(Wanted{f, file.name,
                                         IndexedStamp{file.stamp.size, file.stamp.modified, file.stamp.changed}});
            }
            QHash<QString, Known> known = updater->known();
            QList<Wanted> toRead;
            QList<qint64> toRemove;
            for (const Wanted &file : std::as_const(listed)) {
                const auto it = known.constFind(folderKey(file.folder, file.name));
                if (it == known.constEnd()) {
                    toRead.append(file);
                    ++result.added;
                    continue;
                }
                if (it->stamp == file.stamp) {
                    ++result.unchanged;
                } else {
                    Wanted changed = file;
                    changed.id = it->id;
                    toRead.append(changed);
                    ++result.changed;
                }
                known.erase(it);
            }
            for (const Known &gone : std::as_const(known))
                toRemove.append(gone.id);
            result.removed = int(known.size());
            listed.clear();
            known.clear();

            if (!toRead.isEmpty() || !toRemove.isEmpty()) {
                check(db.transaction(), QSqlQuery(db));
                int inBatch = 0;
                auto countInBatch = [&] {
                    if (++inBatch >= Batch) {
                        commitAndBegin(db);
                        inBatch = 0;
                    }
                };
                for (const qint64 id : std::as_const(toRemove)) {
                    updater->remove(id);
                    countInBatch();
                }
                const int total = int(toRead.size());
                int done = 0;
                result.complete = readInOrder(m_db->m_data, toRead, stop,
                                              [&](const Wanted &file, const std::optional<Read> &read) {
                    if (file.id == 0 || !updater->refresh(file.id, file, read)) {
                        if (file.id != 0)
                            updater->remove(file.id);
                        updater->add(file, read);
                    }
                    countInBatch();
                    if (++done % ProgressStep == 0 && progress)
                        progress(done, total);
                });
                if (!db.commit())
                    throw IndexFault{db.lastError().text()};
                if (progress)
                    progress(done, total);
            }
            // Its statements would keep the word index from being replaced.
            updater.reset();
            if (result.complete) {
                const qint64 forgotten = scalar(db, QStringLiteral("SELECT value FROM meta WHERE key = 'forgotten'"));
                const qint64 live = scalar(db, QStringLiteral("SELECT count(*) FROM messages"));
                if (forgotten > std::max(live, CompactAfter)) {
                    result.compacted = compact(db, m_db->m_data, stop,
                                               [this](const QString &name) { m_db->createWordTable(name); });
                    result.complete = result.compacted;
                }
            }
            return result;
        } catch (const IndexFault &fault) {
            result.error = fault.text;
            // Whatever went wrong, the files can tell again.
            m_db->removeFiles();
        }
    }
    return result;
}

QStringList SearchIndex::queryWords(const QString &typed)
{
    QStringList words;
    QString word;
    for (const QChar c : typed) {
        if (c.isLetterOrNumber() || c.category() == QChar::Mark_NonSpacing) {
            word += c;
        } else if (!word.isEmpty()) {
            words.append(std::exchange(word, QString()));
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QString SearchIndex::matchExpression(const QStringList &words)
{
    QStringList terms;
    for (const QString &word : words) {
        // Only letters and digits reach this point, so the quotes need no
        // escaping; they keep words such as "AND" from being read as syntax.
        QString term = u'"' + word + u'"';
        // A single letter would open up half the vocabulary; it matches as a
        // word of its own.
        if (word.size() > 1)
            term += u'*';
        terms.append(term);
    }
    return terms.join(u' ');
}

SearchIndex::SearchResult SearchIndex::search(const QString &typed, int limit)
{
    SearchResult result;
    result.words = queryWords(typed);
    const QString match = matchExpression(result.words);
    if (match.isEmpty())
        return result;
    try {
        if (!m_db->openForReading()) {
            result.damaged = true; // none yet, or of another layout: an update makes it
            return result;
        }
        // The matching rows come from the word index alone, in row order;
        // their order in the results from the keys held in memory, so that a
        // common word costs no lookup per message. Only the rows shown are read.
        // All in one text: a common word matches tens of thousands of rows,
        // and a row fetched through the driver costs more than the match.
        QSqlQuery matching = prepared(m_db->m_db,
                                      QStringLiteral("SELECT group_concat(rowid) FROM words WHERE words MATCH ?"));
        matching.bindValue(0, match);
        check(matching.exec(), matching);
        std::vector<qint64> ids;
        if (matching.next()) {
            const QByteArray text = matching.value(0).toString().toLatin1();
            qint64 value = 0;
            bool inNumber = false;
            for (const char c : text) {
                if (c >= '0' && c <= '9') {
                    value = value * 10 + (c - '0');
                    inNumber = true;
                } else if (inNumber) {
                    ids.push_back(value);
                    value = 0;
                    inNumber = false;
                }
            }
            if (inNumber)
                ids.push_back(value);
        }
        check(matching.lastError().type() == QSqlError::NoError, matching);
        matching.finish();
        std::sort(ids.begin(), ids.end());

        using SortKey = Connection::SortKey;
        const std::vector<SortKey> &keys = m_db->sortKeys();
        std::vector<SortKey> found;
        found.reserve(ids.size());
        auto k = keys.begin();
        for (const qint64 id : ids) {
            k = std::lower_bound(k, keys.end(), id, [](const SortKey &key, qint64 v) { return key.id < v; });
            if (k == keys.end())
                break;
            if (k->id == id)
                found.push_back(*k);
        }
        // By folder, then latest first: the later date, then the higher number.
        auto before = [](const SortKey &a, const SortKey &b) {
            if (a.folder != b.folder)
                return a.folder < b.folder;
            if (a.dateKey != b.dateKey)
                return a.dateKey > b.dateKey;
            if (a.number != b.number)
                return a.number > b.number;
            return a.id > b.id;
        };
        const size_t wanted = std::min(found.size(), size_t(limit));
        std::partial_sort(found.begin(), found.begin() + qsizetype(wanted), found.end(), before);
        result.more = found.size() > wanted;

        // One statement for the rows shown; the ids are numbers of our own,
        // written into it as such.
        QStringList idList;
        idList.reserve(qsizetype(wanted));
        QHash<qint64, int> position;
        for (size_t i = 0; i < wanted; ++i) {
            idList.append(QString::number(found[i].id));
            position.insert(found[i].id, int(i));
        }
        std::vector<std::optional<std::pair<SearchHit, IndexedStamp>>> rows(wanted);
        if (wanted > 0) {
            QSqlQuery query(m_db->m_db);
            query.setForwardOnly(true);
            check(query.exec(QStringLiteral("SELECT id, folder, name, correspondent, subject, date, sizetext, size, "
                                            "modified, changed FROM messages WHERE id IN (%1)")
                                 .arg(idList.join(u','))),
                  query);
            while (query.next()) {
                const int folder = query.value(1).toInt();
                const auto at = position.constFind(query.value(0).toLongLong());
                if (folder < 0 || folder >= MessageFolderCount || at == position.constEnd())
                    continue;
                SearchHit hit;
                hit.folder = MessageFolder(folder);
                hit.fileName = query.value(2).toString();
                hit.correspondent = query.value(3).toString();
                hit.subject = query.value(4).toString();
                hit.date = query.value(5).toString();
                hit.size = query.value(6).toString();
                rows[size_t(*at)] = std::make_pair(std::move(hit),
                                                   IndexedStamp{query.value(7).toLongLong(), query.value(8).toLongLong(),
                                                             query.value(9).toLongLong()});
            }
            check(query.lastError().type() == QSqlError::NoError, query);
        }
        for (auto &row : rows) {
            if (!row)
                continue; // removed since the keys were read
            SearchHit &hit = row->first;
            const IndexedStamp &indexed = row->second;
            // Never trusted over the files: a message that moved, went or
            // changed since it was indexed is left out until the index knows.
            const auto now = stampOf(m_db->m_data.folderPath(hit.folder) + u'/' + hit.fileName);
            if (!now || !(*now == indexed)) {
                result.stale = true;
                continue;
            }
            result.hits.append(std::move(hit));
        }
    } catch (const IndexFault &) {
        result.hits.clear();
        result.damaged = true;
        m_db->close();
    }
    return result;
}
