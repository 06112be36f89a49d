#pragma once

#include "app/store/FolderScan.h"
#include "app/store/HeaderCache.h"
#include "app/store/MessageRow.h"

#include <QList>
#include <QString>

#include <memory>

// A header cache of made-up rows, as large as a test needs, without a
// message file behind it: every kind of cell a listing meets (high
// importance, unread, a size that begins with the row marker, texts beyond
// ASCII, empty cells), and dates that repeat.
struct MadeUpCache
{
    static constexpr quint64 Folder = 42;

    QList<ScannedFile> files;
    QList<MessageRow> rows;

    explicit MadeUpCache(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString name = QString::number(i) + QStringLiteral(".html");
            const qint64 written = qint64(1700000000 + i) * 1000000000;
            files.append(ScannedFile{name, FileStamp{1000 + i, written, written, quint64(i + 1)}});
            const QString number = QString::number(i);
            rows.append(MessageRow{
                (i % 7 == 0 ? QStringLiteral("   ") : QString()) + name,
                i % 4 == 0 ? QString() : QStringLiteral("a.pdf|b.png|"),
                i % 5 == 0 ? QStringLiteral("  ") : QString(),
                (i % 3 == 0 ? QStringLiteral("|") : QString()) + QStringLiteral("ann") + number
                    + QStringLiteral("@x.test|Ann ") + number + QStringLiteral("1"),
                i % 6 == 0 ? QStringLiteral("Grüße ✓ ") + number : QStringLiteral("Subject ") + number,
                QStringLiteral("Mar ") + QString::number(i % 28 + 1),
                (i % 11 == 0 ? QStringLiteral("|") : QString()) + QString::number(i % 90) + QStringLiteral("KB")});
        }
    }

    FolderCount count() const
    {
        return countRows(rows);
    }

    // Saves the cache at path, scanned a minute after the last file was written.
    void save(const QString &path) const
    {
        FolderScan scan;
        scan.folder = Folder;
        scan.time = qint64(1700000000 + rows.size() + 60) * 1000000000;
        HeaderCache::save(path, scan, files, rows);
    }

    std::shared_ptr<const HeaderCache::Snapshot> saveAndRead(const QString &path) const
    {
        save(path);
        return HeaderCache::Snapshot::read(path, Folder);
    }
};
