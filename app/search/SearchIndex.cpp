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
constexpr int Layout = 1;
// Files read per transaction: large enough for the first build's speed, small
// enough that a stop or a crash loses little and searches see the progress.
constexpr int Batch = 1000;
// Files one reading thread takes at a time.
constexpr qsizetype ReadChunk = 32;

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
        run(m_db, QStringLiteral(
            "CREATE TABLE messages(id INTEGER PRIMARY KEY AUTOINCREMENT, folder INTEGER NOT NULL, "
            "name TEXT NOT NULL, number INTEGER, size INTEGER, modified INTEGER, changed INTEGER, "
            "datekey INTEGER, correspondent TEXT, subject TEXT, date TEXT, sizetext TEXT, "
            "sender TEXT, body BLOB, UNIQUE(folder, name))"));
        // Contentless: the words are kept once, in the FTS index; the text
        // needed to take a message out again is kept compressed beside it.
        // Only whole words and word beginnings are looked for, so no
        // positions are kept (detail=none).
        run(m_db, QStringLiteral(
            "CREATE VIRTUAL TABLE words USING fts5(subject, sender, body, content='', detail=none, "
            "tokenize='unicode61 remove_diacritics 2')"));
        // The words of a batch are gathered in memory and written out as one
        // segment when it commits; at the default of 1 MB a batch of mail was
        // written as several small segments that then had to be merged again.
        run(m_db, QStringLiteral("INSERT INTO words(words, rank) VALUES('hashsize', %1)").arg(64 * 1024 * 1024));
        run(m_db, QStringLiteral("INSERT INTO meta(key, value) VALUES('layout', '%1')").arg(Layout));
        if (!m_db.commit())
            throw IndexFault{m_db.lastError().text()};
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
    MessageText::Parts parts;
    QString subject;
    QString sender;
    // The body's text with each word once: the index keeps no positions or
    // counts, so it holds the same words, for a fraction of the tokenizing.
    QString bodyWords;
    QByteArray packedBody; // bodyWords compressed, as the row keeps it
};

class Updater
{
public:
    explicit Updater(const QSqlDatabase &db)
        : m_db(db)
        , m_insertMessage(prepared(db, QStringLiteral(
              "INSERT INTO messages(folder, name, number, size, modified, changed, datekey, correspondent, "
              "subject, date, sizetext, sender, body) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        , m_insertWords(prepared(db, QStringLiteral("INSERT INTO words(rowid, subject, sender, body) VALUES(?, ?, ?, ?)")))
        , m_readOld(prepared(db, QStringLiteral("SELECT subject, sender, body FROM messages WHERE id = ?")))
        , m_deleteWords(prepared(db, QStringLiteral(
              "INSERT INTO words(words, rowid, subject, sender, body) VALUES('delete', ?, ?, ?, ?)")))
        , m_deleteMessage(prepared(db, QStringLiteral("DELETE FROM messages WHERE id = ?")))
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

    void remove(qint64 id)
    {
        m_readOld.bindValue(0, id);
        check(m_readOld.exec(), m_readOld);
        if (m_readOld.next()) {
            const QString subject = m_readOld.value(0).toString();
            const QString sender = m_readOld.value(1).toString();
            const QString body = QString::fromUtf8(qUncompress(m_readOld.value(2).toByteArray()));
            m_readOld.finish();
            // A contentless index forgets a row only when told its words again.
            m_deleteWords.bindValue(0, id);
            m_deleteWords.bindValue(1, subject);
            m_deleteWords.bindValue(2, sender);
            m_deleteWords.bindValue(3, body);
            check(m_deleteWords.exec(), m_deleteWords);
        } else {
            m_readOld.finish();
        }
        m_deleteMessage.bindValue(0, id);
        check(m_deleteMessage.exec(), m_deleteMessage);
    }

    // A changed file whose words are the same as before (a flag or read mark
    // rewrote its header) keeps its words; only its row is brought up to
    // date. False when the words differ or the file is unreadable.
    bool refresh(qint64 id, const Wanted &file, const std::optional<Read> &read)
    {
        if (!read)
            return false;
        m_readOld.bindValue(0, id);
        check(m_readOld.exec(), m_readOld);
        const bool same = m_readOld.next() && m_readOld.value(0).toString() == read->subject
                          && m_readOld.value(1).toString() == read->sender
                          && QString::fromUtf8(qUncompress(m_readOld.value(2).toByteArray())) == read->bodyWords;
        m_readOld.finish();
        if (!same)
            return false;
        bindStampAndHeader(m_updateRow, 0, file, read->parts.header);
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

    // False when the file could not be read (gone since the listing): the
    // next update looks again.
    bool add(const Wanted &file, const std::optional<Read> &read)
    {
        if (!read)
            return false;
        insert(file, *read);
        return true;
    }

    // Touches no database: runs on any thread.
    static std::optional<Read> readFile(const QString &folderPath, const Wanted &file)
    {
        QFile f(folderPath + u'/' + file.name);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return std::nullopt;
        Read read;
        read.parts = MessageText::fromFileBytes(bytes);
        read.subject = DisplayText::fromHeaderValue(read.parts.header.subject);
        read.sender = senderText(read.parts.header.correspondent);
        read.bodyWords = MessageText::distinctWords(read.parts.body);
        read.parts.body.clear();
        read.packedBody = qCompress(read.bodyWords.toUtf8(), 1);
        return read;
    }

    void insert(const Wanted &file, const Read &read)
    {
        const MessageText::Parts &parts = read.parts;
        const MessageHeader &h = parts.header;
        const QString &subject = read.subject;
        const QString &sender = read.sender;
        bool numbered = false;
        const int number = MessageFile::numberOf(file.name).toInt(&numbered);

        m_insertMessage.bindValue(0, file.folder);
        m_insertMessage.bindValue(1, file.name);
        m_insertMessage.bindValue(2, numbered ? number : -1);
        bindStampAndHeader(m_insertMessage, 3, file, h);
        m_insertMessage.bindValue(11, sender);
        m_insertMessage.bindValue(12, read.packedBody);
        check(m_insertMessage.exec(), m_insertMessage);
        const qint64 id = m_insertMessage.lastInsertId().toLongLong();

        m_insertWords.bindValue(0, id);
        m_insertWords.bindValue(1, subject);
        m_insertWords.bindValue(2, sender);
        m_insertWords.bindValue(3, read.bodyWords);
        check(m_insertWords.exec(), m_insertWords);
    }

    QSqlDatabase m_db;
    QSqlQuery m_insertMessage;
    QSqlQuery m_insertWords;
    QSqlQuery m_readOld;
    QSqlQuery m_deleteWords;
    QSqlQuery m_deleteMessage;
    QSqlQuery m_updateRow;
};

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
            Updater updater(db);

            // What the folders hold now, and what the index holds.
            QList<Wanted> listed;
            for (int f = 0; f < MessageFolderCount; ++f) {
                // One look at each file, as the listing takes them.
                for (const ScannedFile &file : FolderScan::of(m_db->m_data.folderPath(MessageFolder(f))).files)
                    listed.append(Wanted{f, file.name,
                                         IndexedStamp{file.stamp.size, file.stamp.modified, file.stamp.changed}});
            }
            QHash<QString, Known> known = updater.known();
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

            if (toRead.isEmpty() && toRemove.isEmpty())
                return result;
            check(db.transaction(), QSqlQuery(db));
            int inBatch = 0;
            auto commitBatch = [&] {
                if (!db.commit())
                    throw IndexFault{db.lastError().text()};
                if (!db.transaction())
                    throw IndexFault{db.lastError().text()};
                inBatch = 0;
            };
            for (const qint64 id : std::as_const(toRemove)) {
                updater.remove(id);
                if (++inBatch >= Batch)
                    commitBatch();
            }
            const int total = int(toRead.size());
            int done = 0;
            // Reading the files and taking their text apart is most of the
            // work besides SQLite's own; other threads do it, a few chunks
            // ahead of this one, which stores their results in the listed order.
            auto readChunk = [this, &toRead](qsizetype from) {
                std::vector<std::optional<Read>> chunk;
                const qsizetype to = std::min(from + ReadChunk, toRead.size());
                chunk.reserve(size_t(to - from));
                for (qsizetype i = from; i < to; ++i) {
                    const Wanted &file = toRead.at(i);
                    chunk.push_back(Updater::readFile(m_db->m_data.folderPath(MessageFolder(file.folder)), file));
                }
                return chunk;
            };
            const int ahead = std::max(2, QThread::idealThreadCount());
            std::deque<std::future<std::vector<std::optional<Read>>>> pending;
            qsizetype nextChunk = 0;
            auto startChunks = [&] {
                while (pending.size() < size_t(ahead) && nextChunk < toRead.size()) {
                    pending.push_back(std::async(std::launch::async, readChunk, nextChunk));
                    nextChunk += ReadChunk;
                }
            };
            std::vector<std::optional<Read>> chunk;
            size_t inChunk = 0;
            for (const Wanted &file : std::as_const(toRead)) {
                if (stop && stop()) {
                    result.complete = false;
                    break;
                }
                if (inChunk == chunk.size()) {
                    startChunks();
                    chunk = pending.front().get();
                    pending.pop_front();
                    startChunks();
                    inChunk = 0;
                }
                const std::optional<Read> &read = chunk[inChunk++];
                if (file.id == 0 || !updater.refresh(file.id, file, read)) {
                    if (file.id != 0)
                        updater.remove(file.id);
                    updater.add(file, read);
                }
                ++done;
                if (++inBatch >= Batch) {
                    commitBatch();
                    if (progress)
                        progress(done, total);
                }
            }
            if (!db.commit())
                throw IndexFault{db.lastError().text()};
            if (progress)
                progress(done, total);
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
