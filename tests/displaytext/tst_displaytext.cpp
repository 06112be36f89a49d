/*
 * Checks, row by row, that DisplayText::fromHeaderValue turns stored header text into the text
 * shown. Named and numeric references are resolved once, while unknown, control-character,
 * surrogate or overlong ones are left as written.
 */
#include "app/store/DisplayText.h"

#include <QTest>

class DisplayTextTest : public QObject
{
    Q_OBJECT

private slots:
    void fromHeaderValue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Lunch?" << "Lunch?";
        QTest::newRow("angle brackets") << "Books &lt;ready&gt;" << "Books <ready>";
        // Only one level is resolved: "&amp;amp;" becomes "&amp;", not "&".
        QTest::newRow("ampersand once only") << "Tom &amp;amp; Jerry" << "Tom &amp; Jerry";
        QTest::newRow("quotes and space") << "&quot;x&quot;&nbsp;&#39;y&apos;" << "\"x\" 'y'";
        QTest::newRow("numeric") << "Caf&#233; &#xE9;t&#XE9;" << "Caf\u00e9 \u00e9t\u00e9";
        QTest::newRow("unknown stays") << "a &copy; b &x c & d" << "a &copy; b &x c & d";
        QTest::newRow("control character refused") << "a&#10;b&#0;c" << "a&#10;b&#0;c";
        QTest::newRow("surrogate refused") << "&#xD800;" << "&#xD800;";
        QTest::newRow("trailing ampersand") << "AT&" << "AT&";
        // The ten-digit reference stays as written while the eight-digit one becomes é.
        QTest::newRow("reference too long to be one") << "&#0000000233;x&#00000233;" << "&#0000000233;x\u00e9";
        // Read in one pass: looking for a ";" to the end after every "&"
        // held the list for minutes on a value this long.
        QTest::newRow("a million ampersands") << QString(1000000, u'&') + QStringLiteral("&amp;") << QString(1000001, u'&');
    }
    // Runs once for each row of fromHeaderValue_data and compares the whole result exactly.
    void fromHeaderValue()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(DisplayText::fromHeaderValue(stored), shown);
    }
};

QTEST_GUILESS_MAIN(DisplayTextTest)
#include "tst_displaytext.moc"
