/*
 * Exercises the MboxFormat helpers on their own: writeQuoted passes pieces to a callback,
 * separatorLine builds a "From " line, split finds message spans, and unquoted reverses the
 * quoting. The quoting test is a round trip: each row is quoted, two copies are joined behind
 * separator lines, split, unquoted and compared with the original. The separator and split tests
 * check exact bytes.
 */
#include "app/exchange/MboxFormat.h"

#include <QTest>
#include <QTimeZone>

// The mbox file's own rules: the "From " line, the quoting that must come
// back exactly, and where one message ends and the next begins.
class TestMboxFormat : public QObject
{
    Q_OBJECT

private slots:
    // A line gets one more ">" when it begins with "From " after any number of ">", so ">>From y"
    // becomes ">>>From y"; the output always ends with one added "\n".
    void quotingIsReversed_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("quoted");
        QTest::newRow("no From line") << QByteArray("Subject: a\n\nbody\n") << QByteArray("Subject: a\n\nbody\n\n");
        QTest::newRow("From at a line start") << QByteArray("S: a\n\nFrom here\n") << QByteArray("S: a\n\n>From here\n\n");
        QTest::newRow("quoted From gets one more")
            << QByteArray("S: a\n\n>From x\n>>From y\n") << QByteArray("S: a\n\n>>From x\n>>>From y\n\n");
        QTest::newRow("From inside a line stays") << QByteArray("S: a\n\nsaid From me\n")
                                                  << QByteArray("S: a\n\nsaid From me\n\n");
        QTest::newRow("From without a blank is no From line") << QByteArray("S: a\n\nFromage\n")
                                                              << QByteArray("S: a\n\nFromage\n\n");
        QTest::newRow("no line end at the end") << QByteArray("S: a\n\nFrom end") << QByteArray("S: a\n\n>From end\n\n");
        // With CR LF lines the quoting keeps each "\r\n", and the closing blank line is a bare
        // "\n".
        QTest::newRow("CR LF lines") << QByteArray("S: a\r\n\r\nFrom x\r\n") << QByteArray("S: a\r\n\r\n>From x\r\n\n");
    }
    void quotingIsReversed()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, quoted);
        QByteArray written;
        MboxFormat::writeQuoted(message, [&written](QByteArrayView piece) { written += piece; });
        QCOMPARE(written, quoted);

        // Two copies in one file read back as two messages, each as it was
        // (a message without a line end at its end gets one).
        const QByteArray file = MboxFormat::separatorLine("a@b", QDateTime::currentDateTimeUtc()) + written
            + MboxFormat::separatorLine("a@b", QDateTime::currentDateTimeUtc()) + written;
        // Each span gives the offset and length of one message, without its separator line.
        const QList<MboxFormat::Span> spans = MboxFormat::split(file);
        QCOMPARE(spans.size(), 2);
        // "S: a\n\nFrom end" comes back as "S: a\n\nFrom end\n", because writing gave it a line
        // end.
        const QByteArray expected = message.endsWith('\n') ? message : message + '\n';
        for (const MboxFormat::Span &span : spans)
            QCOMPARE(MboxFormat::unquoted(QByteArrayView(file).sliced(span.offset, span.length)), expected);
    }

    void separatorLine_data()
    {
        QTest::addColumn<QByteArray>("sender");
        QTest::addColumn<QByteArray>("line");
        // The day of the month is padded with a space to two characters, as in "Mar  5".
        const QByteArray date = " Thu Mar  5 09:04:00 2026\n";
        QTest::newRow("address") << QByteArray("a@example.org") << "From a@example.org" + date;
        // An empty sender, or one holding a blank or a line break, is written as MAILER-DAEMON; a
        // line break would otherwise begin a false "From " line.
        QTest::newRow("empty") << QByteArray() << "From MAILER-DAEMON" + date;
        QTest::newRow("blank inside") << QByteArray("a b@c") << "From MAILER-DAEMON" + date;
        QTest::newRow("line break inside") << QByteArray("a\nFrom x") << "From MAILER-DAEMON" + date;
    }
    void separatorLine()
    {
        QFETCH(QByteArray, sender);
        QFETCH(QByteArray, line);
        QCOMPARE(MboxFormat::separatorLine(sender, QDateTime(QDate(2026, 3, 5), QTime(9, 4), Qt::UTC)), line);
    }

    void splitTakesEveryFromLineAndSkipsAPreamble()
    {
        // Text before the first "From " line is skipped, and the last message has no empty line
        // after it.
        const QByteArray file = "junk before\nFrom a Thu Mar  5 09:04:00 2026\nS: 1\n\none\n\n"
                                "From b Thu Mar  5 09:04:00 2026\nS: 2\n\ntwo\n"; // the last without its empty line
        const QList<MboxFormat::Span> spans = MboxFormat::split(file);
        QCOMPARE(spans.size(), 2);
        // The empty line before the next "From " line belongs to neither message.
        QCOMPARE(QByteArrayView(file).sliced(spans[0].offset, spans[0].length), QByteArrayView("S: 1\n\none\n"));
        QCOMPARE(QByteArrayView(file).sliced(spans[1].offset, spans[1].length), QByteArrayView("S: 2\n\ntwo\n"));
        // Text with no "From " line gives no spans at all.
        QVERIFY(MboxFormat::split("no mbox at all\n").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMboxFormat)
#include "tst_mboxformat.moc"
