/*
 * Tests the page parsing helpers one at a time. MessagePage cuts the message out of a fetched page
 * and builds its header values, ReadAttachmentList reads links and names, MessageImages handles
 * image addresses, and SafeFileName::sanitize cleans file names. Most tests are data-driven: a
 * _data slot adds rows of input and expected output, and the slot with the same name makes one
 * call per row and compares. Rows with inputs repeated 100,000 or a million times check that
 * results stay correct at that size.
 */
#include "driver/logic/MessageImages.h"
#include "driver/logic/MessagePage.h"
#include "common/SafeFileName.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A message page as the driver's serializer writes it.
const QString MessageBody = u"\r\n<TBODY>\r\n<TR>\r\n<TD>Hello Bob,<BR>\r\nsee the figures.</TD></TR></TBODY></TABLE>\r\n"_s;
// The two attachment links write the ampersand once as &amp; and once as &AMP;, so decoding is
// checked in both letter cases.
const QString Page = u"<DIV id=top><A href=\"/cgi-bin/hmhome?\">Home</A></DIV>\r\n"
                     u"<TABLE class=msg height=209 width=\"100%\" cellPadding=4>"_s
    + MessageBody
    + u"<DIV class=ht>Attachments:<BR>\r\n"
      u"<A href=\"/cgi-bin/getatt?msg=M1&amp;att=0&amp;vscan=scan\">report.pdf</A><BR>\r\n"
      u"<A href=\"/cgi-bin/getatt?msg=M1&AMP;att=1&amp;vscan=scan\">Figures 2026.xls</A>\r\n</DIV>"_s;

} // namespace

// Each _data slot feeds the slot that has the same name without the suffix.
class TestMessagePage : public QObject
{
    Q_OBJECT

private slots:
    void messageCut_data();
    void messageCut();
    void attachmentList();
    void attachmentLinksAsWritten_data();
    void attachmentLinksAsWritten();
    void attachmentListKeepsEveryLink();
    void attachmentsListedBeyondLinks_data();
    void attachmentsListedBeyondLinks();
    void attachmentDownloadLink_data();
    void attachmentDownloadLink();
    void headerValues();
    void imageAddresses();
    void imageReferencesInLongBodies_data();
    void imageReferencesInLongBodies();
    void imageReferencesRewritten();
    void sanitizedNames_data();
    void sanitizedNames();
};

void TestMessagePage::messageCut_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");

    // A cut is the text after the frame's opening tag, up to the class=ht tag after it, with
    // CutOpening and CutClosing around it. A page with no frame gives an empty string.
    const QString open = MessagePage::CutOpening;
    const QString close = MessagePage::CutClosing;
    QTest::newRow("message page") << Page << open + MessageBody + close;
    QTest::newRow("no height=209") << u"<DIV>nothing here</DIV>"_s << QString();
    // Two marked tables side by side: the later one is the frame, the
    // earlier one page furniture.
    QTest::newRow("two frames: the later one")
        << u"<TABLE height=209>first</TABLE><TABLE HEIGHT=209>second</TABLE><DIV CLASS=HT>x</DIV>"_s
        << open + u"second</TABLE>"_s + close;
    // The inner table also carries height=209 and a P has class=htnote, yet the cut spans the
    // whole outer table. A nested marked table is not taken as the frame, and class=htnote does
    // not count as class=ht.
    QTest::newRow("body carrying the frame markers keeps its whole body")
        << u"<TABLE height=209 width=\"100%\"><TR><TD><P class=htnote>quoted</P>"
           u"<TABLE height=209><TR><TD>inner</TD></TR></TABLE><P>last words</P></TD></TR></TABLE>"
           u"<DIV class=ht>Virus scanning</DIV>"_s
        << open + u"<TR><TD><P class=htnote>quoted</P><TABLE height=209><TR><TD>inner</TD></TR></TABLE>"
                  u"<P>last words</P></TD></TR></TABLE>"_s + close;
    // Furniture before the frame and the mail's own markers inside it, in
    // the attribute orders and letter cases services write.
    const QString furniture = u"<TABLE class=promo height=209 width=\"100%\"><TR><TD><IMG src=\"http://ads.test/x.gif\">"
                              u"<DIV class=ht>Offer</DIV></TD></TR></TABLE>\r\n"_s;
    // The mail holds its own marked table and class=ht DIV. The expected cut keeps the whole mail
    // and stops at the footer DIV after the frame's </TABLE>.
    const QString mail = u"<TR><TD><P>Hi</P><TABLE HEIGHT=209 class=quote><TR><TD>quoted</TD></TR></TABLE>"
                         u"<DIV class=ht>sig</DIV><P>last words</P></TD></TR></TABLE>"_s;
    QTest::newRow("furniture before the frame, frame markers in the mail")
        << furniture + u"<TABLE height=209 width=\"100%\" bgColor=#ffffff>"_s + mail + u"<DIV class=ht>footer</DIV>"_s
        << open + mail + close;
    // Here height=209 comes last among the frame's attributes, and the footer DIV has a quoted ">"
    // before class=ht. The expected cut shows that this ">" does not end the tag early.
    QTest::newRow("attributes reordered, furniture nested in a layout table")
        << u"<TABLE width=\"100%\"><TR><TD>"_s + furniture + u"</TD></TR></TABLE>"
           u"<TABLE bgColor=#ffffff cellPadding=10 width=\"100%\" height=209>"_s + mail
           + u"<DIV title=\"a>b\" class=ht>footer</DIV>"_s
        << open + mail + close;
    // height=2090 and data-height=209 are not the attribute, so only the third table is the frame.
    QTest::newRow("only a near marker: not the frame")
        << u"<TABLE height=2090>no</TABLE><TABLE data-height=209>no</TABLE><TABLE height=209>yes</TABLE>"_s
        << open + u"yes"_s + close;
    // Markers written in plain text, before the frame or inside it, neither start nor end the cut.
    QTest::newRow("markers mentioned in the text are not the frame")
        << u"<P>Subject: set height=209 and class=ht</P><TABLE bgColor=#ffffff height=209><TR><TD>"
           u"Use height=209 with class=ht.</TD></TR></TABLE><DIV class=ht>x</DIV>"_s
        << open + u"<TR><TD>Use height=209 with class=ht.</TD></TR></TABLE>"_s + close;
    QTest::newRow("marker in the text only: no frame") << u"<P>height=209</P>"_s << QString();
    // Without a class=ht tag, the cut ends before the page's last tag, here </TABLE>, leaving out
    // that tag and "tail".
    QTest::newRow("no class=ht: up to the last tag")
        << u"<TABLE height=209><TR><TD>a</TD></TR></TABLE>tail"_s
        << open + u"<TR><TD>a</TD></TR>"_s + close;
    // The marker counts on a TD too. With no tag after it, the cut runs to the end, and class=ht
    // in the text does not stop it.
    QTest::newRow("no tag after the frame: all of it")
        << u"<TD height=209>plain text class=ht rest"_s << open + u"plain text class=ht rest"_s + close;
    // Read once: looking back for the nearest "<" at every mention held the
    // check for minutes on a mail this long.
    QTest::newRow("a mail mentioning the footer marker 100,000 times")
        << u"<TABLE height=209>"_s + u"class=ht "_s.repeated(100000) << open + u"class=ht "_s.repeated(100000) + close;
}

void TestMessagePage::messageCut()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    QCOMPARE(MessagePage::cutMessage(page), expected);
    // The length of CutOpening is pinned as well, and checked on every row.
    QCOMPARE(MessagePage::CutOpening.size(), 48);
}

void TestMessagePage::attachmentList()
{
    MessageRecord record;
    record.HasAttachment = 0;
    // HasAttachment starts at 0 and a stale entry sits at index 5, so the test sees the flag set
    // from the page and the stale entry cleared.
    record.Attachments[0][5] = u"stale"_s;
    ReadAttachmentList(record, Page);

    QCOMPARE(record.HasAttachment, 1);
    // Attachments[0] holds the links and Attachments[1] the names at the same index, with &amp;
    // and &AMP; both decoded to "&".
    QCOMPARE(record.Attachments[0][0], u"/cgi-bin/getatt?msg=M1&att=0&vscan=scan"_s);
    QCOMPARE(record.Attachments[1][0], u"report.pdf"_s);
    QCOMPARE(record.Attachments[0][1], u"/cgi-bin/getatt?msg=M1&att=1&vscan=scan"_s);
    QCOMPARE(record.Attachments[1][1], u"Figures 2026.xls"_s);
    QVERIFY(record.Attachments[0][2].isEmpty());
    QVERIFY(record.Attachments[0][5].isEmpty());

    // The inbox row's paper clip is replaced by what the page shows.
    record.HasAttachment = 1;
    // A page without links sets HasAttachment to 0 and empties the names kept from the earlier
    // call.
    ReadAttachmentList(record, u"<TABLE height=209>no files</TABLE>"_s);
    QCOMPARE(record.HasAttachment, 0);
    QVERIFY(record.Attachments[1][0].isEmpty());
}

void TestMessagePage::attachmentLinksAsWritten_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expectedLink");
    QTest::addColumn<QString>("expectedName");

    // The address is taken from href wherever it sits among the attributes, in either quote style.
    // Names have character references decoded, &#233; and &#xE9; both giving é. They are also
    // trimmed of line breaks and indentation.
    QTest::newRow("extra attributes after the address")
        << u"<A title=\"Open attachment\" href=\"getattach?msg=3&part=0&vscan=scan\" class=att target=_self>report.pdf</A>"_s
        << u"getattach?msg=3&part=0&vscan=scan"_s << u"report.pdf"_s;
    QTest::newRow("entities in the name")
        << u"<A href=\"/a?n=1&vscan=scan\">R&amp;D &lt;final&gt; &#233;t&#xE9;.pdf</A>"_s
        << u"/a?n=1&vscan=scan"_s << u"R&D <final> \u00e9t\u00e9.pdf"_s;
    QTest::newRow("name behind blank lines and indentation")
        << u"<A href=\"/a?n=2&vscan=scan\">\r\n\r\n    notes.txt\r\n  </A>"_s << u"/a?n=2&vscan=scan"_s
        << u"notes.txt"_s;
    QTest::newRow("more query after the marker")
        << u"<A href=\"/a?vscan=scan&n=3\">x.txt</A>"_s << u"/a?vscan=scan&n=3"_s << u"x.txt"_s;
    QTest::newRow("single-quoted absolute address")
        << u"<A href='http://files.test/a?n=4&amp;vscan=scan'>y.txt</A>"_s
        << u"http://files.test/a?n=4&vscan=scan"_s << u"y.txt"_s;
    QTest::newRow("unknown reference stays as written")
        << u"<A href=\"/a?n=5&vscan=scan\">a&bogus;b.txt</A>"_s << u"/a?n=5&vscan=scan"_s << u"a&bogus;b.txt"_s;
    // Read in one pass: looking for a ";" to the end after every "&" held
    // the check for minutes on a name this long.
    QTest::newRow("a million ampersands in the name")
        << u"<A href=\"/a?n=6&vscan=scan\">"_s + QString(1000000, u'&') + u"&amp;.txt</A>"_s
        << u"/a?n=6&vscan=scan"_s << QString(1000001, u'&') + u".txt"_s;
}

void TestMessagePage::attachmentLinksAsWritten()
{
    QFETCH(QString, link);
    QFETCH(QString, expectedLink);
    QFETCH(QString, expectedName);
    MessageRecord record;
    // The link sits in the class=ht DIV after a frame. Each row gives one link, so index 1 must
    // stay empty.
    ReadAttachmentList(record, u"<TABLE height=209><TR><TD>x</TD></TR></TABLE><DIV class=ht>"_s + link
                                   + u"</DIV>"_s);
    QCOMPARE(record.HasAttachment, 1);
    QCOMPARE(record.Attachments[0][0], expectedLink);
    QCOMPARE(record.Attachments[1][0], expectedName);
    QVERIFY(record.Attachments[0][1].isEmpty());
}

// Fourteen links with no frame and no class=ht DIV are all read, and Attachments[0] grows to 14
// entries.
void TestMessagePage::attachmentListKeepsEveryLink()
{
    QString page;
    for (int i = 0; i < 14; ++i)
        page += u"<A href=\"/a?n=%1&amp;vscan=scan\">f%1.txt</A>"_s.arg(i);
    MessageRecord record;
    ReadAttachmentList(record, page);
    QCOMPARE(record.HasAttachment, 1);
    QCOMPARE(record.Attachments[0].size(), 14);
    QCOMPARE(record.Attachments[1][10], u"f10.txt"_s);
    QCOMPARE(record.Attachments[1][13], u"f13.txt"_s);
    QCOMPARE(record.Attachments[0][13], u"/a?n=13&vscan=scan"_s);
}

void TestMessagePage::attachmentsListedBeyondLinks_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("beyond");

    // head puts a count of 4 in the subject and frame has the mail itself mention 5. Neither may
    // be read as a list of attachments.
    const QString head = u"<TABLE class=hd><TR><TD>Subject:</TD><TD>The 4 attachments: a.pdf b.pdf</TD></TR>"
                         u"<TR><TD>Date:</TD><TD>Dec 12</TD></TR></TABLE>\r\n"_s;
    const QString frame = u"<TABLE height=209><TR><TD>I attach 5 attachments: x.doc, y.doc</TD></TR></TABLE>"
                          u"<DIV class=ht>footer</DIV>"_s;
    const auto link = [](int n, const QString &text) {
        return u"<A href=\"/getatt?msg=1&amp;part=%1&amp;vscan=scan\">%2</A>"_s.arg(n).arg(text);
    };
    // false when the links cover every listed file: a size in brackets, or a name beside a link
    // that shows a picture, is not an extra file.
    QTest::newRow("every listed file linked") << Page << false;
    QTest::newRow("names and sizes beside their links")
        << head + u"<P><B>Attachments:</B> "_s + link(0, u"a.pdf"_s) + u"&nbsp;(1.2 KB) "_s + link(1, u"My b.pdf"_s)
               + u" (3 MB)</P>"_s + frame
        << false;
    QTest::newRow("links showing a picture, names beside them")
        << head + u"<UL><LI>"_s + link(0, u"<IMG src=dl.gif>"_s) + u" a.pdf</LI><LI>"_s
               + link(1, u"<IMG src=dl.gif>"_s) + u" b.pdf</LI></UL>"_s + frame
        << false;
    // true when a listed name has no link, or when a count in brackets or in a heading exceeds the
    // links, 3 against 2. A count of 2 against 2 gives false.
    QTest::newRow("a listed name without a link")
        << head + u"<P>Attachments: "_s + link(0, u"a.pdf"_s) + u" b.pdf (removed)</P>"_s + frame << true;
    QTest::newRow("a count above the links")
        << head + u"<P>Attachments (3): "_s + link(0, u"a.pdf"_s) + link(1, u"b.pdf"_s) + u"</P>"_s + frame << true;
    QTest::newRow("a count in the heading before the list")
        << head + u"<DIV class=atth>3 attachments</DIV><UL><LI>"_s + link(0, u"a.pdf"_s) + u"</LI><LI>"_s
               + link(1, u"b.pdf"_s) + u"</LI></UL>"_s + frame
        << true;
    QTest::newRow("a count that the links meet")
        << head + u"<P>Attachments (2): "_s + link(0, u"a.pdf"_s) + link(1, u"b.pdf"_s) + u"</P>"_s + frame << false;
    // The list after the frame, as the classic markup of some services.
    QTest::newRow("listed after the frame, a name without a link")
        << frame.left(frame.indexOf(u"<DIV"_s)) + u"<DIV class=ht>Files: "_s + link(0, u"a.pdf"_s) + u" c.zip</DIV>"_s
        << true;
    // What the subject and the mail itself say of files is no list.
    QTest::newRow("files spoken of in the subject and the mail")
        << head + u"<P>"_s + link(0, u"a.pdf"_s) + u"</P>"_s + frame << false;
    QTest::newRow("no attachment link") << head + frame << false;
    // A hundred thousand links, each showing its name, must still give false.
    QString many;
    for (int n = 0; n < 100000; ++n)
        many += link(n, u"f%1.txt"_s.arg(n));
    QTest::newRow("a hundred thousand links, each named") << head + u"<P>"_s + many + u"</P>"_s + frame << false;
}

void TestMessagePage::attachmentsListedBeyondLinks()
{
    QFETCH(QString, page);
    QFETCH(bool, beyond);
    QCOMPARE(MessagePage::listsMoreAttachmentsThanLinks(page), beyond);
}

void TestMessagePage::attachmentDownloadLink_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");

    // The result is the href that contains "domain=" followed by the given domain, with &amp;
    // decoded. Another domain, or DOMAIN in capitals, gives an empty string.
    QTest::newRow("link with two &amp;")
        << u"<A href=\"http://127.0.0.1:8025/dl?f=7&amp;s=1&amp;domain=mail.test\">Download</A>"_s
        << u"http://127.0.0.1:8025/dl?f=7&s=1&domain=mail.test"_s;
    QTest::newRow("other domain only") << u"<A href=\"/dl?domain=other.test\">x</A>"_s << QString();
    QTest::newRow("marker's case matters") << u"<A href=\"/dl?DOMAIN=mail.test\">x</A>"_s << QString();
}

void TestMessagePage::attachmentDownloadLink()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    QCOMPARE(MessagePage::attachmentDownloadLink(page, u"mail.test"_s), expected);
}

void TestMessagePage::headerValues()
{
    MessageRecord record;
    record.SenderAddress = u"alice@mail.test"_s;
    record.From = u"Alice"_s;
    record.Subject = u"<B>Two</B>\r\nlines"_s;
    record.Date = u"Dec 12"_s;
    record.Size = u"2 KB"_s;

    record.Importance = 3;
    // Importance 3 gives three spaces, 2 one space and 0 an empty string. The attachment line ends
    // at the first empty name, so c.txt is left out, and each kept name is followed by "|".
    MessageHeader header = MessagePage::downloadHeader(record, { u"a.pdf"_s, u"b.doc"_s, QString(), u"c.txt"_s });
    QCOMPARE(header.importance, u"   "_s);
    QCOMPARE(header.attachments, u"a.pdf|b.doc|"_s);
    QCOMPARE(header.flag, QString());
    // The expected correspondent line joins the sender address and From, as shown.
    QCOMPARE(header.correspondent, u"|alice@mail.test|Alice0"_s);
    // A line break would shift every later header line.
    QCOMPARE(header.subject, u"<B>Two</B> lines"_s);

    record.Importance = 2;
    QCOMPARE(MessagePage::downloadHeader(record, {}).importance, u" "_s);
    record.Importance = 0;
    QCOMPARE(MessagePage::downloadHeader(record, {}).importance, QString());
    QCOMPARE(MessagePage::downloadHeader(record, {}).attachments, QString());
}

void TestMessagePage::imageAddresses()
{
    // The expected list holds a.gif once, though two tags name it. It accepts SRC in capitals,
    // single quotes and a line break before ">", and drops c.jpeg and d.gif?x=1. That leaves three
    // addresses in order of first use.
    const QString body = u"<IMG src=\"http://h/img/a.gif\"><IMG SRC='http://h/b.PNG'>"
                         u"<IMG src=\"http://h/img/a.gif\" width=3><IMG src=\"http://h/c.jpeg\">"
                         u"<IMG src=\"http://h/d.gif?x=1\"><IMG src=\"http://h/e.bmp\"\r\n>"_s;
    QCOMPARE(MessageImages::addresses(body),
             (QStringList{ u"http://h/img/a.gif"_s, u"http://h/b.PNG"_s, u"http://h/e.bmp"_s }));
    // lastSegment splits at either "/" or "\" and returns a name without separators whole.
    QCOMPARE(MessageImages::lastSegment(u"http://h/x\\y/z.gif"_s), u"z.gif"_s);
    QCOMPARE(MessageImages::lastSegment(u"z.gif"_s), u"z.gif"_s);

    // Of these, only the https address counts as fetchable; a file address and a relative path do
    // not.
    QVERIFY(MessageImages::isFetchable(u"https://h/a.gif"_s));
    QVERIFY(!MessageImages::isFetchable(u"file:///etc/a.gif"_s));
    QVERIFY(!MessageImages::isFetchable(u"/img/a.gif"_s));

    // What is requested: resolved against the message page, as tolerantly as
    // the page load reads it.
    const QString page = u"http://h:8025/cgi-bin/getmsg?msg=3"_s;
    // "/img/a.gif" resolves against host and port, and "pics/b.gif" against the page's directory
    // /cgi-bin/. Space, "|" and "%" become %20, %7C and %25, and &amp; is decoded. File and data
    // addresses give an empty string.
    QCOMPARE(MessageImages::fetchAddress(page, u"/img/a.gif"_s), u"http://h:8025/img/a.gif"_s);
    QCOMPARE(MessageImages::fetchAddress(page, u"pics/b.gif"_s), u"http://h:8025/cgi-bin/pics/b.gif"_s);
    QCOMPARE(MessageImages::fetchAddress(page, u"http://o/x y|z%.gif"_s), u"http://o/x%20y%7Cz%25.gif"_s);
    QCOMPARE(MessageImages::fetchAddress(page, u"http://o/i?a=1&amp;b=2.gif"_s), u"http://o/i?a=1&b=2.gif"_s);
    QVERIFY(MessageImages::fetchAddress(page, u"file:///etc/a.gif"_s).isEmpty());
    QVERIFY(MessageImages::fetchAddress(page, u"data:image/gif;base64,R0lG.gif"_s).isEmpty());
}

void TestMessagePage::imageReferencesInLongBodies_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("addresses");
    // Read once: looking for an image ending up to the next ">" again at every
    // "src=" held the check for minutes on a mail this long.
    QTest::newRow("100,000 sources without an ending")
        << u"<IMG "_s + u"src=\"x "_s.repeated(100000) << QStringList();
    QTest::newRow("100,000 sources, the ending after the tag")
        << u"<IMG "_s + u"src='x "_s.repeated(100000) + u"><IMG src=\"a.gif\">"_s << QStringList{ u"a.gif"_s };
}

void TestMessagePage::imageReferencesInLongBodies()
{
    QFETCH(QString, body);
    QFETCH(QStringList, addresses);
    QCOMPARE(MessageImages::addresses(body), addresses);
    // localised may change only the quoted "a.gif" into "12/a.gif", so the unended x sources pass
    // through untouched. In the first row nothing changes.
    QCOMPARE(MessageImages::localised(body, u"12"_s, { { u"a.gif"_s, u"a.gif"_s } }),
             QString(body).replace(u"\"a.gif\""_s, u"\"12/a.gif\""_s));
}

void TestMessagePage::imageReferencesRewritten()
{
    const QString body = u"<IMG src=\"http://h/a.gif\">x<IMG src='http://h/a.gif'>"
                         u"<IMG Src=\"http://other/a.gif\"><IMG src=\"http://h/c.jpeg\"><IMG src=\"file:///x.gif\">"_s;
    const QHash<QString, QString> names = {
        { u"http://h/a.gif"_s, u"a.gif"_s },
        { u"http://other/a.gif"_s, u"a_2.gif"_s },
    };
    // names maps each address to its file. Matching src attributes, in any quoting and letter
    // case, become src="12/<name>" in double quotes. c.jpeg, absent from the map, and the file
    // address stay as written.
    QCOMPARE(MessageImages::localised(body, u"12"_s, names),
             u"<IMG src=\"12/a.gif\">x<IMG src=\"12/a.gif\">"
             u"<IMG src=\"12/a_2.gif\"><IMG src=\"http://h/c.jpeg\"><IMG src=\"file:///x.gif\">"_s);
}

void TestMessagePage::sanitizedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"report.pdf"_s << false << u"report.pdf"_s;
    QTest::newRow("spaces kept for attachments") << u"Figures 2026.xls"_s << false << u"Figures 2026.xls"_s;
    // As the expected values show, separators become "_" and leading dots are dropped:
    // "../../evil.sh" gives ".._.._evil.sh" and then "_.._evil.sh". A name of dots alone, or an
    // empty one, falls back to the third argument.
    QTest::newRow("climbing out") << u"../../evil.sh"_s << false << u"_.._evil.sh"_s;
    QTest::newRow("dot-dot alone") << u".."_s << false << u"attachment"_s;
    QTest::newRow("both separators") << u"a/b\\c.txt"_s << false << u"a_b_c.txt"_s;
    // Each control character becomes "_", so CR LF inside the name gives "__". Line breaks and
    // spaces around the name are trimmed.
    QTest::newRow("control characters") << u"x\u0001y\r\n.txt"_s << false << u"x_y__.txt"_s;
    QTest::newRow("line breaks around the name") << u"\r\n report.pdf\r\n"_s << false << u"report.pdf"_s;
    QTest::newRow("header list separator") << u"a|b.txt"_s << false << u"a_b.txt"_s;
    QTest::newRow("empty") << QString() << false << u"attachment"_s;
    // A device name such as CON gets a "_" prefix.
    QTest::newRow("device name") << u"CON.txt"_s << false << u"_CON.txt"_s;
    // For images, spaces, "%" and "#" also become "_", while letters outside ASCII are kept.
    QTest::newRow("image link characters") << u"my pic%20#1.gif"_s << true << u"my_pic_20_1.gif"_s;
    QTest::newRow("image letters kept") << u"Grüße.png"_s << true << u"Grüße.png"_s;
    // Both long rows end at 180 UTF-8 bytes with the extension kept: 88 two-byte é make 176 bytes
    // plus 4 for ".pdf", and 176 "a" plus ".pdf" the same. The cut takes whole characters.
    QTest::newRow("two-byte letters cut whole")
        << QString(100, u'é') + u".pdf"_s << false << QString(88, u'é') + u".pdf"_s;
    // Shortened in one pass: cutting one character at a time and encoding
    // the rest again took minutes for a name this long.
    QTest::newRow("a million characters")
        << QString(1000000, u'a') + u".pdf"_s << false << QString(176, u'a') + u".pdf"_s;
    QTest::newRow("a million dots before the name") << QString(1000000, u'.') + u"x.pdf"_s << false << u"x.pdf"_s;
}

void TestMessagePage::sanitizedNames()
{
    QFETCH(QString, name);
    QFETCH(bool, image);
    QFETCH(QString, expected);
    const auto use = image ? SafeFileName::Use::Image : SafeFileName::Use::Attachment;
    QCOMPARE(SafeFileName::sanitize(name, use, u"attachment"_s), expected);

    // Every row also checks that a 300-é name, 604 bytes in UTF-8, shrinks to at most MaxUtf8Bytes
    // and still ends in ".pdf", for the row's use.
    const QString longName = QString(300, u'é') + u".pdf"_s;
    const QString shortened = SafeFileName::sanitize(longName, use, u"attachment"_s);
    QVERIFY(shortened.toUtf8().size() <= SafeFileName::MaxUtf8Bytes);
    QVERIFY(shortened.endsWith(u".pdf"_s));
}

QTEST_GUILESS_MAIN(TestMessagePage)
#include "tst_messagepage.moc"
