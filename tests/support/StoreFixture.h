#pragma once

#include "app/store/MessageRow.h"
#include "common/DataDirectory.h"
#include "tests/support/TestFiles.h"

#include <QMap>
#include <QTemporaryDir>

// A data directory with its layout in a temporary folder, removed with the
// fixture. A test checks isValid() before it writes into it.
class StoreFixture
{
public:
    StoreFixture()
        : m_data(m_temp.path())
    {
        if (m_temp.isValid())
            m_data.createLayout();
    }

    bool isValid() const { return m_temp.isValid(); }
    const DataDirectory &data() const { return m_data; }
    QString folder(MessageFolder f) const { return m_data.folderPath(f); }

    // A message file with the given line 4, body, importance and flag.
    static QByteArray message(const QByteArray &correspondent, const QByteArray &body,
                              const QByteArray &importance = {}, const QByteArray &flag = {})
    {
        MessageFileBuilder file;
        file.importance = importance;
        file.flag = flag;
        file.correspondent = correspondent;
        file.body = body;
        return file.bytes();
    }

    [[nodiscard]] static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        return TestFiles::write(path, bytes);
    }

    static QByteArray readFile(const QString &path) { return TestFiles::read(path); }

    [[nodiscard]] static bool addMessage(const QString &folder, int number, const QByteArray &bytes,
                                         const QMap<QString, QByteArray> &files = {})
    {
        return TestFiles::writeMessage(folder, number, bytes, files);
    }

    static QMap<QString, QByteArray> snapshot(const QString &folder) { return TestFiles::snapshot(folder); }

    // The list row of a message written by message(): marked rows carry the
    // row marker in front of the size.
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
