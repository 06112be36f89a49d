#include "app/store/HeaderCache.h"

#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

// The first bytes of every cache; the number after them names the layout, so
// that a cache of another layout is never read as this one.
constexpr char Magic[] = "Zentrio header cache\n";
constexpr qsizetype MagicLength = sizeof(Magic) - 1;
// Layout 2: a table of fixed-size entries (the stamp and where each of the
// entry's texts ends) ahead of the texts, so that any row is found without
// reading the rows before it. Layout 1 kept each text's length in front of it.
constexpr quint32 Layout = 2;
// The name and the seven header values, in this order in the texts.
constexpr int StringsPerEntry = 8;
enum Field { Name, Importance, Attachments, Flag, Correspondent, Subject, Date, Size };
// After the magic: layout, folder, scan time, entry count.
constexpr qsizetype HeaderSize = 4 + 8 + 8 + 4;
// Size, modification time, change time and identity; then the ends.
constexpr qsizetype EntrySize = 4 * 8 + StringsPerEntry * 4;
// A write within this long before the cache looked at the folder may share its
// times with a later write (clocks tick coarsely, some file systems keep whole
// seconds), so such a file is read again next time.
constexpr qint64 RacyNs = qint64(2) * 1000000000;
// From this many entries on, a whole cache is decoded on two threads.
constexpr qsizetype DecodedInTwoFrom = 8192;

// A checksum over the whole file: a cache cut short or damaged anywhere is
// refused. Not a defence against someone who can write the data directory,
// who could as well change the messages. Four independent lanes, so that the
// processor works on them side by side: the window waits for this at start.
quint64 checksumOf(const char *data, qsizetype size)
{
    auto mix = [](quint64 h, quint64 word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 31);
    };
    auto wordAt = [data](qsizetype at) {
        quint64 word;
        std::memcpy(&word, data + at, 8);
        return qFromLittleEndian(word);
    };
    quint64 lanes[4] = {0x9E3779B97F4A7C15ull ^ quint64(size), 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                        0x27D4EB2F165667C5ull};
    qsizetype i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = mix(lanes[lane], wordAt(i + 8 * lane));
    }
    for (; i + 8 <= size; i += 8)
        lanes[0] = mix(lanes[0], wordAt(i));
    quint64 tail = 0;
    for (int shift = 0; i < size; ++i, shift += 8)
        tail |= quint64(quint8(data[i])) << shift;
    quint64 h = mix(lanes[0], tail);
    for (int lane = 1; lane < 4; ++lane)
        h = mix(h, lanes[lane]);
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

template<typename T>
T readAt(const char *data)
{
    T v;
    std::memcpy(&v, data, sizeof v);
    return qFromLittleEndian(v);
}

template<typename T>
void append(QByteArray &out, T v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

// Runs work over [0, count) in two halves side by side when count is large:
// the halves must not share anything they write.
void inTwoHalves(qsizetype count, const std::function<void(qsizetype, qsizetype)> &work)
{
    const qsizetype half = count >= DecodedInTwoFrom && std::thread::hardware_concurrency() > 1 ? count / 2 : count;
    std::thread other;
    if (half < count) {
        try {
            other = std::thread(work, half, count);
        } catch (const std::system_error &) {
        }
    }
    work(0, half);
    if (other.joinable())
        other.join();
    else if (half < count)
        work(half, count);
}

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

std::shared_ptr<const Snapshot> Snapshot::read(const QString &cachePath, quint64 folderIdentity)
{
    QFile file(cachePath);
    if (folderIdentity == 0 || !file.open(QIODevice::ReadOnly))
        return nullptr;
    std::shared_ptr<Snapshot> snapshot(new Snapshot);
    QByteArray &bytes = snapshot->m_bytes;
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() < MagicLength + HeaderSize + 8
        || std::memcmp(bytes.constData(), Magic, size_t(MagicLength)) != 0)
        return nullptr;
    const qsizetype bodySize = bytes.size() - 8;
    if (readAt<quint64>(bytes.constData() + bodySize) != checksumOf(bytes.constData(), bodySize))
        return nullptr;

    const char *header = bytes.constData() + MagicLength;
    if (readAt<quint32>(header) != Layout || readAt<quint64>(header + 4) != folderIdentity)
        return nullptr;
    const qint64 time = qint64(readAt<quint64>(header + 12));
    const qsizetype count = qsizetype(readAt<quint32>(header + 20));
    const qsizetype tableAt = MagicLength + HeaderSize;
    if (count > (bodySize - tableAt) / EntrySize)
        return nullptr;
    const qsizetype textAt = tableAt + count * EntrySize;
    const qsizetype textSize = bodySize - textAt;
    snapshot->m_table = bytes.constData() + tableAt;
    snapshot->m_text = bytes.constData() + textAt;
    snapshot->m_count = count;
    snapshot->m_folder = folderIdentity;
    snapshot->m_time = time;

    // Every text must lie inside the file, each after the one before, and
    // together fill the texts exactly: then no row can be read amiss later.
    // The counts come in the same pass; both markers are one ASCII character,
    // the same in the bytes as in the texts.
    const char *text = snapshot->m_text;
    quint32 previous = 0;
    qint64 newest = 0;
    FolderCount folderCount;
    qsizetype marked = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const char *entry = snapshot->m_table + i * EntrySize;
        quint32 ends[StringsPerEntry];
        for (int field = 0; field < StringsPerEntry; ++field) {
            ends[field] = readAt<quint32>(entry + 32 + field * 4);
            if (ends[field] < previous || qsizetype(ends[field]) > textSize)
                return nullptr;
            previous = ends[field];
        }
        newest = std::max({newest, qint64(readAt<quint64>(entry + 8)), qint64(readAt<quint64>(entry + 16))});
        const bool unread = ends[Correspondent] > ends[Flag] && text[ends[Flag]] == char(MessageFile::UnreadMarker.unicode());
        ++(unread ? folderCount.Unread : folderCount.Read);
        marked += ends[Size] > ends[Date] && text[ends[Date]] == char(RowMarker.unicode()) ? 1 : 0;
    }
    if (qsizetype(previous) != textSize)
        return nullptr;
    snapshot->m_newest = newest;
    snapshot->m_folderCount = folderCount;
    snapshot->m_markedCount = marked;
    return snapshot;
}

quint32 Snapshot::end(qsizetype entry, int field) const
{
    return readAt<quint32>(m_table + entry * EntrySize + 32 + field * 4);
}

QByteArrayView Snapshot::text(qsizetype entry, int field) const
{
    const quint32 start = field > 0 ? end(entry, field - 1) : entry > 0 ? end(entry - 1, StringsPerEntry - 1) : 0;
    return QByteArrayView(m_text + start, qsizetype(end(entry, field) - start));
}

ScannedFile Snapshot::file(qsizetype i) const
{
    const char *entry = m_table + i * EntrySize;
    return ScannedFile{QString::fromUtf8(text(i, Name)),
                       FileStamp{qint64(readAt<quint64>(entry)), qint64(readAt<quint64>(entry + 8)),
                                 qint64(readAt<quint64>(entry + 16)), readAt<quint64>(entry + 24)}};
}

template<typename Decoder>
MessageRow Snapshot::decodeRow(qsizetype i, Decoder &&repeated) const
{
    MessageRow row;
    const QString name = QString::fromUtf8(text(i, Name));
    const QByteArrayView importance = text(i, Importance);
    // Most messages are of normal importance: the cell is the name itself.
    row[MessageColumn::ImportanceAndFile] = importance.isEmpty() ? name : QString::fromUtf8(importance) + name;
    row[MessageColumn::Attachments] = repeated(text(i, Attachments));
    row[MessageColumn::Flag] = repeated(text(i, Flag));
    row[MessageColumn::Correspondent] = QString::fromUtf8(text(i, Correspondent));
    row[MessageColumn::Subject] = QString::fromUtf8(text(i, Subject));
    row[MessageColumn::Date] = repeated(text(i, Date));
    row[MessageColumn::Size] = repeated(text(i, Size));
    return row;
}

MessageRow Snapshot::row(qsizetype i) const
{
    return decodeRow(i, [](QByteArrayView bytes) { return QString::fromUtf8(bytes); });
}

QList<MessageRow> Snapshot::rows(qsizetype first, qsizetype end, SharedValues *shared) const
{
    QList<MessageRow> rows(end - first);
    rowsInto(first, end, rows.data(), shared);
    return rows;
}

void Snapshot::rowsInto(qsizetype first, qsizetype end, MessageRow *into, SharedValues *sharedValues) const
{
    // Dates, sizes and the short marks repeat from message to message: the
    // rows share one copy of each value (a folder of 100,000 messages holds a
    // few hundred dates), which saves a tenth of the list's memory. A value
    // is looked up by its stored bytes, so a repeated one is never decoded.
    SharedValues ownValues;
    SharedValues &shared = sharedValues ? *sharedValues : ownValues;
    auto share = [&shared](QByteArrayView bytes) {
        if (bytes.isEmpty())
            return QString();
        if (bytes.size() > 16)
            return QString::fromUtf8(bytes);
        const std::string_view key(bytes.data(), size_t(bytes.size()));
        const auto known = shared.find(key);
        if (known != shared.end())
            return known->second;
        QString value = QString::fromUtf8(bytes);
        if (shared.size() < 4096)
            shared.emplace(key, value);
        return value;
    };
    for (qsizetype i = first; i < end; ++i)
        into[i - first] = decodeRow(i, share);
}

quint64 checksum(QByteArrayView bytes)
{
    return checksumOf(bytes.data(), bytes.size());
}

bool couldVouchFor(const FolderScan::Folder &folder, qint64 time)
{
    return folder.identity != 0 && folder.modified < time - RacyNs && folder.changed < time - RacyNs;
}

bool Snapshot::describesUnchanged(const FolderScan::Folder &folder) const
{
    return couldVouchFor(folder, m_time) && m_newest < m_time - RacyNs;
}

bool Contents::trusted(const Entry &cached, const ScannedFile &now) const
{
    const FileStamp &stamp = cached.file.stamp;
    return cached.file.name == now.name && stamp == now.stamp && stamp.changed < time - RacyNs
           && stamp.modified < time - RacyNs;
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
    const std::shared_ptr<const Snapshot> snapshot = Snapshot::read(cachePath, scan.folder);
    if (!snapshot)
        return contents;
    contents.entries.resize(size_t(snapshot->size()));
    inTwoHalves(snapshot->size(), [&](qsizetype first, qsizetype end) {
        QList<MessageRow> rows = decode == Decode::Rows ? snapshot->rows(first, end) : QList<MessageRow>();
        for (qsizetype i = first; i < end; ++i) {
            Entry &entry = contents.entries[size_t(i)];
            entry.file = snapshot->file(i);
            if (decode == Decode::Rows)
                entry.row = std::move(rows[i - first]);
        }
    });
    contents.usable = true;
    contents.time = snapshot->time();
    return contents;
}

void save(const QString &cachePath, const FolderScan &scan, const QList<ScannedFile> &files,
          const QList<MessageRow> &rows)
{
    const qsizetype count = std::min(files.size(), rows.size());
    QByteArray table;
    table.reserve(count * EntrySize);
    QByteArray text;
    text.reserve(count * 100);
    for (qsizetype i = 0; i < count; ++i) {
        const ScannedFile &f = files.at(i);
        const MessageRow &row = rows.at(i);
        append(table, quint64(f.stamp.size));
        append(table, quint64(f.stamp.modified));
        append(table, quint64(f.stamp.changed));
        append(table, f.stamp.file);
        const QString &first = row[MessageColumn::ImportanceAndFile];
        const QString importance = first.left(std::max<qsizetype>(0, first.size() - f.name.size()));
        for (const QString *value : {&f.name, &importance, &row[MessageColumn::Attachments], &row[MessageColumn::Flag],
                                     &row[MessageColumn::Correspondent], &row[MessageColumn::Subject],
                                     &row[MessageColumn::Date], &row[MessageColumn::Size]}) {
            text += value->toUtf8();
            if (text.size() > qsizetype(std::numeric_limits<quint32>::max()))
                throw FileError(cachePath, QStringLiteral("The folder's headers are too large to cache"));
            append(table, quint32(text.size()));
        }
    }
    QByteArray out;
    out.reserve(MagicLength + HeaderSize + table.size() + text.size() + 8);
    out.append(Magic, MagicLength);
    append(out, Layout);
    append(out, scan.folder);
    append(out, quint64(scan.time));
    append(out, quint32(count));
    out += table;
    out += text;
    append(out, checksumOf(out.constData(), out.size()));

    // The rows hold senders and subjects: the owner's alone, as the mail is.
    const QString directory = QFileInfo(cachePath).absolutePath();
    FileOps::makePrivateFolder(directory);
    // Not synced: a cache that a power cut damaged is refused and made again.
    FileOps::StagedFile staged(directory, cachePath);
    staged.write(out);
    staged.finish(FileOps::Sync::None);
    staged.placeOver(cachePath);
}

} // namespace HeaderCache
