#include "app/store/HeaderCache.h"

#include "common/FileError.h"
#include "common/FileOps.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

namespace {

// The first bytes of every cache; the number after them names the layout, so
// that a cache of another layout is never read as this one.
constexpr char Magic[] = "Zentrio header cache\n";
constexpr qsizetype MagicLength = sizeof(Magic) - 1;
constexpr quint32 Layout = 1;
// Seven header values and the name.
constexpr int StringsPerEntry = 8;
// A write within this long before the cache looked at the folder may share its
// times with a later write (clocks tick coarsely, some file systems keep whole
// seconds), so such a file is read again next time.
constexpr qint64 RacyNs = qint64(2) * 1000000000;
// From this many entries on, a cache is decoded on two threads.
constexpr quint32 DecodedInTwoFrom = 8192;

// A checksum over the whole file: a cache cut short or damaged anywhere is
// refused. Not a defence against someone who can write the data directory,
// who could as well change the messages.
quint64 checksum(const char *data, qsizetype size)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(size);
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        h = (h ^ qFromLittleEndian(word)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    quint64 tail = 0;
    for (int shift = 0; i < size; ++i, shift += 8)
        tail |= quint64(quint8(data[i])) << shift;
    h = (h ^ tail) * 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

class Writer
{
public:
    void u32(quint32 v) { raw(qToLittleEndian(v)); }
    void u64(quint64 v) { raw(qToLittleEndian(v)); }
    void text(const QString &s)
    {
        const QByteArray bytes = s.toUtf8();
        u32(quint32(bytes.size()));
        m_bytes += bytes;
    }
    void bytes(const char *data, qsizetype size) { m_bytes.append(data, size); }
    QByteArray &data() { return m_bytes; }

private:
    template<typename T>
    void raw(T v)
    {
        m_bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
    }
    QByteArray m_bytes;
};

// Reads what Writer wrote; every read is checked against the end, so a cut
// or damaged file stops the reading instead of running past it.
class Reader
{
public:
    Reader(const char *data, qsizetype size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool ok() const { return m_ok; }
    qsizetype position() const { return m_at; }
    quint32 u32() { return raw<quint32>(); }
    quint64 u64() { return raw<quint64>(); }
    QString text()
    {
        const QByteArrayView bytes = textBytes();
        return bytes.isEmpty() ? QString() : QString::fromUtf8(bytes);
    }
    // A text as stored, before it is decoded.
    QByteArrayView textBytes()
    {
        const quint32 length = u32();
        if (!m_ok || qsizetype(length) > m_size - m_at) {
            m_ok = false;
            return {};
        }
        const char *start = m_data + m_at;
        m_at += length;
        return QByteArrayView(start, qsizetype(length));
    }
    // Passes over one entry as written by save().
    void skipEntry()
    {
        for (int i = 0; i < 4; ++i)
            u64();
        for (int i = 0; i < StringsPerEntry; ++i)
            textBytes();
    }

private:
    template<typename T>
    T raw()
    {
        if (!m_ok || qsizetype(sizeof(T)) > m_size - m_at) {
            m_ok = false;
            return 0;
        }
        T v;
        std::memcpy(&v, m_data + m_at, sizeof v);
        m_at += qsizetype(sizeof v);
        return qFromLittleEndian(v);
    }

    const char *m_data;
    qsizetype m_size;
    qsizetype m_at = 0;
    bool m_ok = true;
};

} // namespace

namespace HeaderCache {

QString directoryOf(const DataDirectory &data)
{
    return data.root() + QStringLiteral("/CACHE");
}

QString pathFor(const DataDirectory &data, MessageFolder folder)
{
    return directoryOf(data) + u'/' + DataDirectory::folderDirName(folder) + QStringLiteral(".headers");
}

bool Contents::trusted(const Entry &cached, const ScannedFile &now) const
{
    const FileStamp &stamp = cached.file.stamp;
    return cached.file.name == now.name && stamp == now.stamp && stamp.changed < time - RacyNs
           && stamp.modified < time - RacyNs;
}

namespace {

// Decodes count entries from the data; false when they do not fit it.
bool decodeEntries(const char *data, qsizetype size, quint32 count, std::vector<Entry> &entries, Decode decode)
{
    Reader in(data, size);
    entries.reserve(entries.size() + count);
    // Dates, sizes and the short marks repeat from message to message: the
    // rows share one copy of each value (a folder of 100,000 messages holds a
    // few hundred dates), which saves a tenth of the list's memory. A value
    // is looked up by its stored bytes, so a repeated one is never decoded.
    QHash<QByteArray, QString> shared;
    auto share = [&shared](QByteArrayView bytes) {
        if (bytes.isEmpty())
            return QString();
        if (bytes.size() > 64)
            return QString::fromUtf8(bytes);
        const auto known = shared.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (known != shared.constEnd())
            return *known;
        QString value = QString::fromUtf8(bytes);
        if (shared.size() < 4096 && value.size() <= 16)
            shared.insert(bytes.toByteArray(), value);
        return value;
    };
    for (quint32 i = 0; i < count && in.ok(); ++i) {
        Entry entry;
        FileStamp &stamp = entry.file.stamp;
        stamp.size = qint64(in.u64());
        stamp.modified = qint64(in.u64());
        stamp.changed = qint64(in.u64());
        stamp.file = in.u64();
        entry.file.name = in.text();
        if (decode == Decode::NamesAndStamps) {
            for (int i = 1; i < StringsPerEntry; ++i)
                in.textBytes();
            entries.push_back(std::move(entry));
            continue;
        }
        const QByteArrayView importance = in.textBytes();
        // Most messages are of normal importance: the cell is the name itself.
        entry.row[MessageColumn::ImportanceAndFile] =
            importance.isEmpty() ? entry.file.name : QString::fromUtf8(importance) + entry.file.name;
        entry.row[MessageColumn::Attachments] = share(in.textBytes());
        entry.row[MessageColumn::Flag] = share(in.textBytes());
        entry.row[MessageColumn::Correspondent] = in.text();
        entry.row[MessageColumn::Subject] = in.text();
        entry.row[MessageColumn::Date] = share(in.textBytes());
        entry.row[MessageColumn::Size] = share(in.textBytes());
        entries.push_back(std::move(entry));
    }
    return in.ok();
}

} // namespace

bool couldVouchFor(const FolderScan::Folder &folder, qint64 time)
{
    return folder.identity != 0 && folder.modified < time - RacyNs && folder.changed < time - RacyNs;
}

bool Contents::describesUnchanged(const FolderScan::Folder &folder) const
{
    if (!usable || !couldVouchFor(folder, time))
        return false;
    return std::all_of(entries.cbegin(), entries.cend(), [this](const Entry &entry) {
        return entry.file.stamp.changed < time - RacyNs && entry.file.stamp.modified < time - RacyNs;
    });
}

Contents load(const QString &cachePath, const FolderScan &scan, Decode decode)
{
    Contents contents;
    QFile file(cachePath);
    if (scan.folder == 0 || !file.open(QIODevice::ReadOnly))
        return contents;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() < MagicLength + 8
        || std::memcmp(bytes.constData(), Magic, size_t(MagicLength)) != 0)
        return contents;
    const qsizetype bodySize = bytes.size() - 8;
    quint64 stored;
    std::memcpy(&stored, bytes.constData() + bodySize, 8);
    if (qFromLittleEndian(stored) != checksum(bytes.constData(), bodySize))
        return contents;

    Reader in(bytes.constData() + MagicLength, bodySize - MagicLength);
    if (in.u32() != Layout || in.u64() != scan.folder)
        return contents;
    const qint64 time = qint64(in.u64());
    const quint32 count = in.u32();
    // Each entry takes at least its stamp and its string lengths.
    constexpr qsizetype SmallestEntry = 4 * 8 + StringsPerEntry * 4;
    if (!in.ok() || qsizetype(count) > bodySize / SmallestEntry)
        return contents;
    // A large folder's cache is decoded in two halves side by side: the
    // window waits for it at start.
    const char *entryData = bytes.constData() + MagicLength + in.position();
    const qsizetype entrySize = bodySize - MagicLength - in.position();
    quint32 firstHalf = count;
    qsizetype secondAt = entrySize;
    if (count >= DecodedInTwoFrom && std::thread::hardware_concurrency() > 1) {
        Reader skip(entryData, entrySize);
        firstHalf = count / 2;
        for (quint32 i = 0; i < firstHalf && skip.ok(); ++i)
            skip.skipEntry();
        if (!skip.ok())
            return contents;
        secondAt = skip.position();
    }
    std::vector<Entry> entries;
    entries.reserve(count);
    std::vector<Entry> second;
    bool secondOk = true;
    auto decodeSecond = [&] {
        secondOk = decodeEntries(entryData + secondAt, entrySize - secondAt, count - firstHalf, second, decode);
    };
    std::thread other;
    if (firstHalf < count) {
        try {
            other = std::thread(decodeSecond);
        } catch (const std::system_error &) {
        }
    }
    const bool firstOk = decodeEntries(entryData, secondAt, firstHalf, entries, decode);
    if (other.joinable())
        other.join();
    else if (firstHalf < count)
        decodeSecond();
    if (!firstOk || !secondOk)
        return contents;
    entries.insert(entries.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    contents.usable = true;
    contents.time = time;
    contents.entries = std::move(entries);
    return contents;
}

void save(const QString &cachePath, const FolderScan &scan, const QList<ScannedFile> &files,
          const QList<MessageRow> &rows)
{
    Writer out;
    out.data().reserve(qsizetype(files.size()) * 160 + 64);
    out.bytes(Magic, MagicLength);
    out.u32(Layout);
    out.u64(scan.folder);
    out.u64(quint64(scan.time));
    const qsizetype count = std::min(files.size(), rows.size());
    out.u32(quint32(count));
    for (qsizetype i = 0; i < count; ++i) {
        const ScannedFile &f = files.at(i);
        const MessageRow &row = rows.at(i);
        out.u64(quint64(f.stamp.size));
        out.u64(quint64(f.stamp.modified));
        out.u64(quint64(f.stamp.changed));
        out.u64(f.stamp.file);
        out.text(f.name);
        const QString &first = row[MessageColumn::ImportanceAndFile];
        out.text(first.left(std::max<qsizetype>(0, first.size() - f.name.size())));
        for (int column = MessageColumn::Attachments; column <= MessageColumn::Size; ++column)
            out.text(row[column]);
    }
    out.u64(checksum(out.data().constData(), out.data().size()));

    // The rows hold senders and subjects: the owner's alone, as the mail is.
    const QString directory = QFileInfo(cachePath).absolutePath();
    FileOps::makePrivateFolder(directory);
    // Not synced: a cache that a power cut damaged is refused and made again.
    FileOps::StagedFile staged(directory, cachePath);
    staged.write(out.data());
    staged.finish(FileOps::Sync::None);
    staged.placeOver(cachePath);
}

} // namespace HeaderCache
