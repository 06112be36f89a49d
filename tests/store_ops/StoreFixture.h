/*
 * A test helper that owns a temporary data directory and creates its layout at construction.
 * Static functions write message files byte for byte, read them back, take a recursive picture of
 * a folder for comparison and build MessageRow values. A message file is seven header lines of the
 * form <!...> ended by CRLF, followed by the body. The writers return false on the first failed
 * step rather than failing the test themselves, so callers wrap them in QVERIFY.
 */
#pragma once

#include "common/DataDirectory.h"
#include "app/store/MessageRow.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

// A data directory in a temporary folder, with functions that write and read
// message files byte for byte. Every fixture write is checked.
class StoreFixture
{
public:
    // m_temp is declared before m_data, so the temporary folder exists before its path is taken
    // here. Reordering the two fields would build m_data from a QTemporaryDir not yet constructed.
    StoreFixture()
        : m_data(m_temp.path())
    {
        // On failure QVERIFY records it and only returns from the constructor, skipping
        // createLayout; the calling test goes on running.
        QVERIFY(m_temp.isValid());
        m_data.createLayout();
    }

    const DataDirectory &data() const { return m_data; }
    QString folder(MessageFolder f) const { return m_data.folderPath(f); }

    static QByteArray message(const QByteArray &correspondent, const QByteArray &body,
                              const QByteArray &importance = {}, const QByteArray &flag = {})
    {
        // The header lines are importance, a fixed "a.pdf|", flag, correspondent, subject, date
        // and size. For example, message("a@b|A1", "x") begins
        // "<!>\r\n<!a.pdf|>\r\n<!>\r\n<!a@b|A1>\r\n".
        return "<!" + importance + ">\r\n<!a.pdf|>\r\n<!" + flag + ">\r\n<!" + correspondent
            + ">\r\n<!Subject>\r\n<!Mar 2>\r\n<!3KB>\r\n" + body;
    }

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // True only when every byte was written and flushed. Truncate stops a shorter rewrite from
        // leaving the old tail behind.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size() && file.flush();
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // An unreadable file reads as empty, the same as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Writes <number>.html and, when files are given, the message directory.
    static bool addMessage(const QString &folder, int number, const QByteArray &bytes,
                           const QMap<QString, QByteArray> &files = {})
    {
        const QString n = QString::number(number);
        if (!writeFile(folder + u'/' + n + QStringLiteral(".html"), bytes))
            return false;
        // With no extra files, no message directory is made.
        if (files.isEmpty())
            return true;
        // mkpath also succeeds when the directory already exists, so adding to an existing message
        // is allowed.
        if (!QDir().mkpath(folder + u'/' + n))
            return false;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (!writeFile(folder + u'/' + n + u'/' + it.key(), it.value()))
                return false;
        }
        return true;
    }

    // Every entry of a folder, with the content of each plain file, recursively
    // (hidden entries included): a picture of the folder to compare.
    static QMap<QString, QByteArray> snapshot(const QString &folder)
    {
        QMap<QString, QByteArray> entries;
        const QDir dir(folder);
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            const QString path = folder + u'/' + name;
            if (QFileInfo(path).isDir()) {
                // A folder is recorded with a trailing slash and no content, so an empty folder
                // still shows, and its entries follow under that prefix. For example, folder 1
                // holding a.pdf gives "1/" and "1/a.pdf".
                entries.insert(name + u'/', QByteArray());
                const auto inner = snapshot(path);
                for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                    entries.insert(name + u'/' + it.key(), it.value());
            } else {
                entries.insert(name, readFile(path));
            }
        }
        return entries;
    }

    // Builds a row matching a file written by message(). A marked row's size gets a leading bar,
    // "|3KB" against "3KB".
    static MessageRow row(const QString &fileName, const QString &correspondent = QStringLiteral("a@b|A1"),
                          bool marked = true, const QString &flag = {})
    {
        MessageRow r;
        r[MessageColumn::ImportanceAndFile] = fileName;
        r[MessageColumn::Flag] = flag;
        r[MessageColumn::Correspondent] = correspondent;
        r[MessageColumn::Subject] = QStringLiteral("Subject");
        r[MessageColumn::Date] = QStringLiteral("Mar 2");
        r[MessageColumn::Size] = marked ? QStringLiteral("|3KB") : QStringLiteral("3KB");
        return r;
    }

private:
    QTemporaryDir m_temp;
    DataDirectory m_data;
};
