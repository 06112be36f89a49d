#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTest>

// Fixture files for the tests. A write that fails must fail the test and stop
// it: a QVERIFY inside a void helper only leaves the helper, and the test then
// runs on against files it never wrote. So the writers return whether they
// wrote, say why when they did not, and the test checks them:
//     QVERIFY(TestFiles::write(path, bytes));
// or, in a test function or another void helper that the caller checks with
// QTest::currentTestFailed(), WRITE_FIXTURE(path, bytes).
namespace TestFiles {

// Writes the bytes to path, replacing the file. False, with a warning naming
// the path and the system's reason, when the file is not written whole.
[[nodiscard]] inline bool write(const QString &path, const QByteArray &bytes);

// Writes <folder>/<number>.html and, when files are given, the message's
// directory <folder>/<number>/ with those files.
[[nodiscard]] inline bool writeMessage(const QString &folder, int number, const QByteArray &bytes,
                                const QMap<QString, QByteArray> &files = {});

// The file's bytes; empty when it cannot be read.
inline QByteArray read(const QString &path);

// Every entry of a folder, with the content of each plain file, recursively
// (hidden entries included, directories as "name/"): a picture to compare.
inline QMap<QString, QByteArray> snapshot(const QString &folder);

} // namespace TestFiles

// A message file: header values as "<!" value ">" CR LF lines, then the body.
// Message files have seven header lines; the builder below makes those, this
// one writes exactly the lines given, for files with a damaged header.
inline QByteArray messageBytes(const QStringList &values, const QString &body = {});

// The seven header lines of a message file and its body, with values a test
// rarely cares about filled in.
struct MessageFileBuilder
{
    QByteArray importance;             // line 1: "" normal, " " low, "   " high
    QByteArray attachments = "a.pdf|"; // line 2: file names, each followed by "|"
    QByteArray flag;                   // line 3: "" none, " " green tick, "  " red tick
    QByteArray correspondent;          // line 4: ["|" unread] address "|" name status digit
    QByteArray subject = "Subject";    // line 5
    QByteArray date = "Mar 2";         // line 6
    QByteArray size = "3KB";           // line 7
    QByteArray body;

    QByteArray bytes() const;
};

// Fails the calling function (and through QTest::currentTestFailed() its
// callers) when the fixture is not written.
#define WRITE_FIXTURE(path, bytes)                                                                      \
    do {                                                                                                \
        if (!TestFiles::write((path), (bytes)))                                                         \
            QFAIL("a fixture file could not be written");                                               \
    } while (false)

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray readFixture(const QString &path);

// Definitions: header-only, so that the tests still including the older
// header path need no library of their own.

namespace TestFiles {

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush()) {
        qWarning("fixture %s not written: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

inline bool writeMessage(const QString &folder, int number, const QByteArray &bytes,
                  const QMap<QString, QByteArray> &files)
{
    const QString n = QString::number(number);
    if (!write(folder + u'/' + n + QStringLiteral(".html"), bytes))
        return false;
    if (files.isEmpty())
        return true;
    if (!QDir().mkpath(folder + u'/' + n)) {
        qWarning("fixture directory %s/%s not made", qPrintable(folder), qPrintable(n));
        return false;
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!write(folder + u'/' + n + u'/' + it.key(), it.value()))
            return false;
    }
    return true;
}

inline QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + u'/' + name;
        if (QFileInfo(path).isDir()) {
            entries.insert(name + u'/', QByteArray());
            const auto inner = snapshot(path);
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                entries.insert(name + u'/' + it.key(), it.value());
        } else {
            entries.insert(name, read(path));
        }
    }
    return entries;
}

} // namespace TestFiles

inline QByteArray messageBytes(const QStringList &values, const QString &body)
{
    QByteArray bytes;
    for (const QString &value : values)
        bytes += "<!" + value.toUtf8() + ">\r\n";
    return bytes + body.toUtf8();
}

inline QByteArray MessageFileBuilder::bytes() const
{
    QByteArray bytes;
    for (const QByteArray *value : {&importance, &attachments, &flag, &correspondent, &subject, &date, &size})
        bytes += "<!" + *value + ">\r\n";
    return bytes + body;
}

inline QByteArray readFixture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}
