#include "common/FileError.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class MessageFileTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all slots and removed when the test object is destroyed.
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        // Called where a path is needed; a fixture that is not written stops the run.
        const QString path = m_dir.filePath(name);
        if (!TestFiles::write(path, bytes))
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }

    QByteArray read(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened ends the run instead of returning empty bytes.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        return file.readAll();
    }

private slots:
    void stripHeaderLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("value");
        // stripHeaderLine drops the first two characters and the last one without checking them.
        // "<!xy" gives "x", and the three-character, two-character and empty rows all give "".
        QTest::newRow("normal") << "<!Subject>" << "Subject";
        QTest::newRow("empty value") << "<!>" << "";
        QTest::newRow("three characters, unchecked") << "abc" << "";
        QTest::newRow("four characters") << "<!xy" << "x";
        QTest::newRow("two characters") << "<!" << "";
        QTest::newRow("empty line") << "" << "";
        // Only the final character is removed, so '>' inside the value stays.
        QTest::newRow("'>' inside a subject") << "<!a > b >> c>" << "a > b >> c";
    }
    void stripHeaderLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, value);
        QCOMPARE(MessageFile::stripHeaderLine(line), value);
    }

    void readHeaderWholeAndShort()
    {
        // Header order is importance, attachments, flag, correspondent, subject, date, size; the
        // body and the later "<!not a header>" line are not read as header.
        const QString full = write(QStringLiteral("full.html"),
            "<!   >\r\n<!a.pdf|b.doc|>\r\n<!  >\r\n<!|box|one|two0>\r\n<!Re: x > y>\r\n"
            "<!Mar 2>\r\n<!3KB>\r\n<p>body</p>\r\n<!not a header>\r\n");
        const MessageHeader h = MessageFile::readHeader(full);
        // Values keep their spaces: "<!   >" gives three spaces.
        QCOMPARE(h.importance, QStringLiteral("   "));
        QCOMPARE(h.attachments, QStringLiteral("a.pdf|b.doc|"));
        QCOMPARE(h.flag, QStringLiteral("  "));
        QCOMPARE(h.correspondent, QStringLiteral("|box|one|two0"));
        QCOMPARE(h.subject, QStringLiteral("Re: x > y"));
        QCOMPARE(h.date, QStringLiteral("Mar 2"));
        QCOMPARE(h.size, QStringLiteral("3KB"));

        // Only four header lines, the last without CR LF; the missing fields come back empty.
        const QString shortFile = write(QStringLiteral("short.html"), "<!>\r\n<!>\r\n<!>\r\n<!|a|b0>");
        const MessageHeader s = MessageFile::readHeader(shortFile);
        QCOMPARE(s.correspondent, QStringLiteral("|a|b0"));
        QVERIFY(s.subject.isEmpty() && s.date.isEmpty() && s.size.isEmpty());

        // An empty file gives an empty header, not an error.
        const MessageHeader empty = MessageFile::readHeader(write(QStringLiteral("empty.html"), ""));
        QVERIFY(empty.correspondent.isEmpty());

        // A header longer than one read block still reads whole, in UTF-8.
        const QByteArray longSubject = QByteArray(6000, 'x') + "\xc3\xa9";
        const MessageHeader l = MessageFile::readHeader(write(QStringLiteral("long.html"),
            "<!>\r\n<!>\r\n<!>\r\n<!a|b1>\r\n<!" + longSubject + ">\r\n<!d>\r\n<!s>\r\n"));
        QCOMPARE(l.subject, QString::fromUtf8(longSubject));
        // The size after the 6000-byte subject still comes out right, so no line was cut at a
        // block boundary.
        QCOMPARE(l.size, QStringLiteral("s"));

        // A missing file throws FileError.
        QVERIFY_THROWS_EXCEPTION(FileError, MessageFile::readHeader(m_dir.filePath(QStringLiteral("missing.html"))));
    }

    void lineFourWithThreeBars()
    {
        const QString v = QStringLiteral("|box|one|two0");
        // With the leading bar the cell is unread. The address is the first field after the bar,
        // and the display name is the last field without its digit: "|box|one|two0" gives "box",
        // "two" and '0'.
        QVERIFY(MessageFile::isUnread(v));
        QCOMPARE(MessageFile::address(v), QStringLiteral("box"));
        QCOMPARE(MessageFile::displayName(v), QStringLiteral("two"));
        QCOMPARE(MessageFile::statusDigit(v), QChar(u'0'));
        // No leading bar means read, and the address is then the first field.
        QVERIFY(!MessageFile::isUnread(QStringLiteral("a@b|Name1")));
        QCOMPARE(MessageFile::address(QStringLiteral("a@b|Name1")), QStringLiteral("a@b"));
    }

    void nextFreeNumberFillsGaps()
    {
        QTemporaryDir folder;
        // An empty folder gives 0.
        QCOMPARE(MessageFile::nextFreeNumber(folder.path()), 0);
        for (const char *name : { "0.html", "2.html" }) {
            QFile f(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A message directory alone does not take the number.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("1")));
        // 0.html and 2.html are taken and the directory "1" does not count, so the lowest free
        // number is 1.
        QCOMPARE(MessageFile::nextFreeNumber(folder.path()), 1);
    }

    void numbersAreTakenInAnyLetterCase_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("next");
        QTest::newRow("upper case") << QStringList{u"0.html"_s, u"1.HTML"_s, u"2.html"_s} << 3;
        QTest::newRow("mixed case") << QStringList{u"0.Html"_s, u"1.hTmL"_s} << 2;
        // A leading zero is not the plain spelling of a number, so neither file takes 0 or 1.
        QTest::newRow("not the plain spelling") << QStringList{u"00.html"_s, u"01.HTML"_s} << 0;
        QTest::newRow("not a message") << QStringList{u"0.htm"_s, u"0.html.bak"_s} << 0;
    }
    void numbersAreTakenInAnyLetterCase()
    {
        QFETCH(QStringList, names);
        QFETCH(int, next);
        QTemporaryDir folder;
        for (const QString &name : names) {
            QFile f(folder.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(MessageFile::nextFreeNumber(folder.path()), next);
        // numberTaken must agree with nextFreeNumber for 0 to 2: every number below next is taken,
        // and none at or above it.
        for (int n = 0; n < 3; ++n)
            QCOMPARE(MessageFile::numberTaken(folder.path(), n), n < next);
    }

    void numberOfAMessageFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("message");
        QTest::addColumn<QString>("number");
        QTest::newRow("lower case") << u"5.html"_s << true << u"5"_s;
        QTest::newRow("upper case") << u"5.HTML"_s << true << u"5"_s;
        // For a name that is not a message name, numberOf returns the name unchanged.
        QTest::newRow("suffix alone") << u".html"_s << false << u".html"_s;
        QTest::newRow("other suffix") << u"5.htm"_s << false << u"5.htm"_s;
    }
    void numberOfAMessageFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, message);
        QFETCH(QString, number);
        QCOMPARE(MessageFile::hasMessageSuffix(name), message);
        QCOMPARE(MessageFile::numberOf(name), number);
    }

    void repointTwentyReferencesAndPrefixes()
    {
        QString body;
        // Twenty lowercase references, one per line, all expected to change.
        for (int i = 0; i < 20; ++i)
            body += QStringLiteral("<img src=\"9/i%1.gif\">\r\n").arg(i);
        // Only src, SRC and Src with double quotes and src with single quotes are listed. "sRc"
        // stays, and so do 19 and 99, since "9/" must follow the quote directly.
        body += QStringLiteral("<img SRC=\"9/a.png\" alt=x><img Src=\"9/b.png\"><img src='9/c.png'>"
                               "<img src=\"19/d.png\"><img src=\"99/e.png\"><img sRc=\"9/f.png\">");
        const QString path = write(QStringLiteral("9.html"),
            "<!>\r\n<!>\r\n<!>\r\n<!a|b1>\r\n<!s>\r\n<!d>\r\n<!z>\r\n" + body.toUtf8());
        // The rewrite reaches 9.html in m_dir, the file named after the old number, which the test
        // reads back.
        MessageFile::repointImageReferences(m_dir.path(), QStringLiteral("9"), QStringLiteral("10"));
        const QString out = QString::fromUtf8(read(path));
        QCOMPARE(out.count(QStringLiteral("src=\"10/i")), 20);
        QVERIFY(out.contains(QStringLiteral("<img src=\"10/a.png\" alt=x>")));
        QVERIFY(out.contains(QStringLiteral("<img src=\"10/b.png\">")));
        QVERIFY(out.contains(QStringLiteral("<img src='10/c.png'>")));
        // Other directories and unlisted spellings stay as they were.
        QVERIFY(out.contains(QStringLiteral("src=\"19/d.png\"")));
        QVERIFY(out.contains(QStringLiteral("src=\"99/e.png\"")));
        QVERIFY(out.contains(QStringLiteral("sRc=\"9/f.png\"")));
        // The header lines and the final CR LF come through unchanged.
        QVERIFY(out.startsWith(QStringLiteral("<!>\r\n<!>\r\n<!>\r\n<!a|b1>\r\n")));
        QVERIFY(out.endsWith(QStringLiteral("\r\n")));
    }

    // The bytes are re-pointed exactly as the text read as Latin-1 is.
    void repointedBytesMatchText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("oldNumber");
        QTest::addColumn<QString>("newNumber");
        QTest::newRow("every prefix") << QByteArray("<img src=\"9/a\"><img src='9/b'><IMG SRC=\"9/c\"><x Src=\"9/d\">")
                                      << QStringLiteral("9") << QStringLiteral("10");
        // References that are unquoted, start with a space, use href or use sRc stay, and so do
        // numbers that only contain 9.
        QTest::newRow("other spellings and numbers stay")
            << QByteArray("sRc=\"9/a\" src=9/b src=\"99/c\" src=\"19/d\" href=\"9/e\" src=\" 9/f\"") << QStringLiteral("9")
            << QStringLiteral("3");
        QTest::newRow("reference at the very start and end") << QByteArray("src=\"7/") << QStringLiteral("7")
                                                             << QStringLiteral("123");
        QTest::newRow("references back to back") << QByteArray("src=\"7/src=\"7/src='7/7/")
                                                 << QStringLiteral("7") << QStringLiteral("8");
        // The replacement "0" is shorter than "1000", so the output is shorter than the input.
        QTest::newRow("number shorter than before") << QByteArray("<img src=\"1000/a.png\">") << QStringLiteral("1000")
                                                    << QStringLiteral("0");
        // Bytes above 0x7f and a NUL byte: Latin-1 maps each byte to one character, so the byte
        // and text versions can be compared exactly.
        QTest::newRow("bytes of any encoding") << (QByteArray("caf\xe9 src=\"5/\xff") + '\0' + QByteArray(".png\" \xc3\xa9"))
                                               << QStringLiteral("5") << QStringLiteral("6");
        QTest::newRow("number of a non-ASCII name") << QByteArray("src=\"\xe9/a\" src=\"\xc3\xa9/b\"")
                                                    << QStringLiteral("\u00e9") << QStringLiteral("2");
        // The old number has no Latin-1 form; the byte version must still give what the text
        // version gives.
        QTest::newRow("name beyond Latin-1") << QByteArray("src=\"?/a\"") << QStringLiteral("\u0416")
                                             << QStringLiteral("2");
        QTest::newRow("nothing to re-point") << QByteArray("<p>no images</p>") << QStringLiteral("4")
                                             << QStringLiteral("5");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("4") << QStringLiteral("5");
    }

    void repointedBytesMatchText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, oldNumber);
        QFETCH(QString, newNumber);
        // Decode as Latin-1, re-point the text, encode back as Latin-1; every byte survives that
        // round trip.
        const QByteArray expected =
            MessageFile::repointedText(QString::fromLatin1(bytes), oldNumber, newNumber).toLatin1();
        QCOMPARE(MessageFile::repointedBytes(bytes, oldNumber, newNumber), expected);
    }

    void rewriters_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("operation"); // 0 flag, 1 read, 2 unread
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("newCell");
        // tail ends without CR LF, and every rewrite adds one at the end of the file.
        const QByteArray tail = "<!Subj>\r\n<!Jan 5>\r\n<!2KB>\r\n<p>a  b</p>";
        QTest::newRow("flag red, file gains final CR LF")
            << "<!>\r\n<!>\r\n<!>\r\n<!a|N1>\r\n" + tail << 0 << "  "
            << "<!>\r\n<!>\r\n<!  >\r\n<!a|N1>\r\n" + tail + "\r\n" << QString();
        QTest::newRow("read an unread message")
            << "<!>\r\n<!>\r\n<!>\r\n<!|a@b|Ann0>\r\n" + tail << 1 << " "
            << "<!>\r\n<!>\r\n<! >\r\n<!a@b|Ann1>\r\n" + tail + "\r\n" << "a@b|Ann1";
        QTest::newRow("read an already read message keeps line 4")
            << "<!>\r\n<!>\r\n<!>\r\n<!a@b|Ann2>\r\n" + tail << 1 << ""
            << "<!>\r\n<!>\r\n<!>\r\n<!a@b|Ann2>\r\n" + tail + "\r\n" << QString();
        // markUnread adds the leading bar and sets the digit to 0.
        QTest::newRow("unread a read message")
            << "<!>\r\n<!>\r\n<!>\r\n<!a@b|Ann1>\r\n" + tail << 2 << ""
            << "<!>\r\n<!>\r\n<!>\r\n<!|a@b|Ann0>\r\n" + tail + "\r\n" << "|a@b|Ann0";
        QTest::newRow("unread an unread message keeps line 4")
            << "<!>\r\n<!>\r\n<!>\r\n<!|a@b|Ann0>\r\n" + tail << 2 << ""
            << "<!>\r\n<!>\r\n<!>\r\n<!|a@b|Ann0>\r\n" + tail + "\r\n" << QString();
        // The rewriters read the state as the listing does, whatever the
        // line's first two characters are: a damaged line 4 that lists as
        // unread is marked read, one that lists as read is left alone.
        QTest::newRow("damaged line that lists as unread is read")
            << "<!>\r\n<!>\r\n<!>\r\n\xe8!|ben@webmail.test|Ben<!>\r\n" + tail << 1 << ""
            << "<!>\r\n<!>\r\n<!>\r\n<!ben@webmail.test|Ben<1>\r\n" + tail + "\r\n"
            << "ben@webmail.test|Ben<1";
        QTest::newRow("cut line that lists as read is kept")
            << "<!>\r\n<!>\r\n<!>\r\n<!|\r\n" + tail << 1 << ""
            << "<!>\r\n<!>\r\n<!>\r\n<!|\r\n" + tail + "\r\n" << QString();
    }
    void rewriters()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, operation);
        QFETCH(QString, flag);
        QFETCH(QByteArray, after);
        QFETCH(QString, newCell);
        const QString path = write(QStringLiteral("rw.html"), before);
        QString cell;
        if (operation == 0)
            MessageFile::setFlag(path, flag);
        else if (operation == 1)
            cell = MessageFile::markRead(path, flag);
        else
            cell = MessageFile::markUnread(path, flag);
        // The whole file is compared, so any change outside the expected lines would show.
        QCOMPARE(read(path), after);
        QCOMPARE(cell, newCell);
    }

    void rewritersKeepBodyBytes()
    {
        // A body in another encoding, and a UTF-8 display name, come through
        // every rewriter byte for byte.
        const QByteArray body = "<p>caf\xe9 \xff\xfe <img src=\"4/a.gif\"></p>\r\n";
        const QString path = write(QStringLiteral("4.html"),
            "<!>\r\n<!>\r\n<!>\r\n<!|z@y|Zo\xc3\xab" "0>\r\n<!s>\r\n<!d>\r\n<!z>\r\n" + body);
        QCOMPARE(MessageFile::markRead(path, QString()), QString::fromUtf8("z@y|Zo\xc3\xab" "1"));
        MessageFile::setFlag(path, QStringLiteral(" "));
        MessageFile::repointImageReferences(m_dir.path(), QStringLiteral("4"), QStringLiteral("7"));
        QCOMPARE(read(path), QByteArray("<!>\r\n<!>\r\n<! >\r\n<!z@y|Zo\xc3\xab" "1>\r\n<!s>\r\n<!d>\r\n<!z>\r\n"
                                        "<p>caf\xe9 \xff\xfe <img src=\"7/a.gif\"></p>\r\n"));
    }

    void composeWritesSevenLines()
    {
        MessageHeader h;
        h.importance = QStringLiteral("   ");
        h.attachments = QStringLiteral("a.pdf|b.doc|");
        h.correspondent = QStringLiteral("|x@y|X0");
        h.subject = QStringLiteral("Hi");
        // Every field is written as "<!value>\r\n", empty ones too, and the body follows with no
        // CR LF after it.
        QCOMPARE(MessageFile::compose(h, QStringLiteral("<p>b</p>")),
                 QByteArray("<!   >\r\n<!a.pdf|b.doc|>\r\n<!>\r\n<!|x@y|X0>\r\n<!Hi>\r\n<!>\r\n<!>\r\n<p>b</p>"));
    }
};

QTEST_GUILESS_MAIN(MessageFileTest)
#include "tst_messagefile.moc"
