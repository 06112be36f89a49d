#pragma once

#include "app/exchange/StoredMessage.h"
#include "common/MessageFile.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

// Stores to export: a generated folder whose messages cover what a message
// file may hold, and the demo's mail as the driver stores it; and the
// comparison of a folder with what came back from an export and an import.
namespace ExchangeFixture {

// Bytes of every value, so that an encoding that loses or alters one shows.
inline QByteArray binaryBytes(int seed, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(i < 256 ? i : int(state >> 16));
    }
    return bytes;
}

inline void setTime(const QString &path, const QDateTime &when)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(when, QFileDevice::FileModificationTime);
}

// count messages numbered from 0: every third with attachments (one with a
// name outside ASCII), every fourth with an image its body shows, high and
// low importance, unread and read, flags, subjects with escapes and
// characters outside ASCII, bodies with "From " lines and quoted ones.
[[nodiscard]] inline bool fillGenerated(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        QMap<QString, QByteArray> files;
        MessageFileBuilder m;
        m.importance = i % 7 == 1 ? "   " : i % 7 == 2 ? " " : "";
        m.flag = i % 5 == 3 ? " " : i % 5 == 4 ? "  " : "";
        const QByteArray name = i % 6 == 0 ? "Zo\xc3\xab K\xc3\xb6nig" : "Sender " + n;
        m.correspondent = QByteArray(i % 2 ? "|" : "") + "sender" + n + "@example.org|" + name + (i % 2 ? "0" : "1");
        m.subject = i % 4 == 0 ? "Fish &amp; chips &lt;" + n + "&gt;" : i % 4 == 1 ? "Gr\xc3\xbc\xc3\x9f" "e, message " + n : "Plain subject " + n;
        m.date = "Mar " + QByteArray::number(i % 28 + 1);
        m.size = QByteArray::number(i % 90 + 1) + "KB";
        m.attachments = "";
        QByteArray body = "<table><tr><td><p>Hello number " + n + ",</p>\r\n"
            "From the start of a line, and\r\n>From a quoted one, and >>From two.\r\n"
            "<p>Caf\xc3\xa9 cr\xc3\xa8me &amp; more</p></td></tr></table>\r\n";
        if (i % 4 == 0) {
            files.insert(QStringLiteral("logo_%1.png").arg(i), binaryBytes(i, 700 + i));
            body += "<img src=\"" + n + "/logo_" + n + ".png\" width=\"10\">\r\n";
        }
        if (i % 3 == 0) {
            const QString a = QStringLiteral("report %1.pdf").arg(i);
            const QString b = i % 9 == 0 ? QStringLiteral("\u00dcbersicht %1.txt").arg(i) : QStringLiteral("data-%1.bin").arg(i);
            files.insert(a, binaryBytes(i + 1, 3000 + i * 3));
            files.insert(b, i % 9 == 0 ? QByteArray("line one\r\nline two\n") : binaryBytes(i + 2, 500));
            m.attachments = (a + u'|' + b + u'|').toUtf8();
        }
        m.body = body;
        if (!TestFiles::writeMessage(folder, i, m.bytes(), files))
            return false;
        setTime(MessageFile::filePath(folder, QString::number(i)),
                QDateTime(QDate(2019 + i % 7, i % 12 + 1, i % 28 + 1), QTime(i % 24, i % 60, 7)));
    }
    return true;
}

// The demo's mail (the local service's data file) as the driver stores it:
// its images in the message directory, shown by the body, its attachments
// there too and in header line 2.
[[nodiscard]] inline bool fillDemo(const QString &folder, const QString &dataFile, int *stored)
{
    QFile file(dataFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject data = QJsonDocument::fromJson(file.readAll()).object();
    int number = 0;
    for (const QJsonValue account : data.value(u"accounts").toArray()) {
        for (const QJsonValue value : account.toObject().value(u"messages").toArray()) {
            const QJsonObject message = value.toObject();
            const QString n = QString::number(number);
            QMap<QString, QByteArray> files;
            QString html = message.value(u"html").toString();
            for (const QJsonValue image : message.value(u"images").toArray()) {
                const QString name = image.toObject().value(u"name").toString();
                files.insert(name, QByteArray::fromBase64(image.toObject().value(u"base64").toString().toLatin1()));
                html.replace(QStringLiteral("cid:") + name, n + u'/' + name);
            }
            QString attachmentList;
            for (const QJsonValue attachment : message.value(u"attachments").toArray()) {
                const QJsonObject a = attachment.toObject();
                const QString name = a.value(u"name").toString();
                files.insert(name, a.contains(u"base64") ? QByteArray::fromBase64(a.value(u"base64").toString().toLatin1())
                                                         : a.value(u"text").toString().toUtf8());
                attachmentList += name + u'|';
            }
            MessageFileBuilder m;
            const QString importance = message.value(u"importance").toString();
            m.importance = importance == u"high" ? "   " : importance == u"low" ? " " : "";
            m.attachments = attachmentList.toUtf8();
            m.correspondent = (message.value(u"unread").toBool() ? QStringLiteral("|") : QString()).toUtf8()
                + message.value(u"fromAddress").toString().toUtf8() + '|' + message.value(u"from").toString().toUtf8()
                + (message.value(u"unread").toBool() ? "0" : "1");
            // Escaped as the driver keeps text of the service's page.
            QString subject = message.value(u"subject").toString();
            subject.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
            m.subject = subject.toUtf8();
            const QDateTime when = QDateTime::fromString(message.value(u"date").toString(), Qt::ISODate);
            m.date = QLocale::c().toString(when, QStringLiteral("MMM d")).toUtf8();
            m.size = QByteArray::number(html.toUtf8().size() / 1000 + 1) + "KB";
            m.body = "<table><tr><td>" + html.toUtf8() + "</td></tr></table>\r\n";
            if (!TestFiles::writeMessage(folder, number, m.bytes(), files))
                return false;
            setTime(MessageFile::filePath(folder, n), when);
            ++number;
        }
    }
    *stored = number;
    return number > 0;
}

// Compares every message of original with the message at the same place of
// copy: the seven header lines, the body (its image references re-pointed to
// the copy's number) and the bytes of every file of the message directory.
inline void compareFolders(const QString &original, const QString &copy)
{
    const QStringList before = StoredMessages::fileNames(original);
    const QStringList after = StoredMessages::fileNames(copy);
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        const StoredMessage a = StoredMessage::read(original, before[i]);
        const StoredMessage b = StoredMessage::read(copy, after[i]);
        for (int line = 0; line < MessageHeader::LineCount; ++line)
            QCOMPARE(b.header.value(line), a.header.value(line));
        QCOMPARE(b.body, MessageFile::repointedText(a.body, a.number, b.number));
        QCOMPARE(b.files, a.files);
        for (const QString &name : a.files)
            QVERIFY2(TestFiles::read(b.directoryPath() + u'/' + name) == TestFiles::read(a.directoryPath() + u'/' + name),
                     qPrintable(name));
    }
}

} // namespace ExchangeFixture
