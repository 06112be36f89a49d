#include "driver/logic/ChosenRecords.h"
#include "driver/logic/InboxParser.h"
#include "driver/logic/InboxTable.h"
#include "driver/logic/MessageIdentity.h"
#include "tests/support/DriverRecords.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Base of every expected absolute message address: relative links in the rows must come out
// prefixed with it.
const QString MailHost = u"http://127.0.0.1:8025"_s;
// The inbox page's own address: relative links are resolved against it.
const QString InboxPage = MailHost + u"/cgi-bin/Zentrio?"_s;
// Base of the importance and attachment icon addresses; the parser is expected to recognise the
// icons by the file name at the end.
const QString Icons = u"http://127.0.0.1:8025/img/"_s;

using DriverRecords::InboxRow;

QString tableText(const QList<InboxRow> &rows)
{
    return DriverRecords::inboxTable(rows);
}

// Seeds record 0 with a stale sender before parsing, so a record the parse leaves empty shows up
// as a failure instead of passing on a fresh table.
MessageTable parsed(const QString &text)
{
    MessageTable table;
    table[0].SenderAddress = u"left over from an earlier account"_s;
    ParseInbox(text, InboxPage, table);
    return table;
}

} // namespace

class TestInboxParser : public QObject
{
    Q_OBJECT

private slots:
    void cutsTheTableOutOfThePage_data();
    void cutsTheTableOutOfThePage();

    void readsAWholeRow();
    void headerOnlyGivesNoRecords();
    void rowAttributes_data();
    void rowAttributes();
    void cells_data();
    void cells();
    void nestedTableCountsItsCellsAndEndsTheRow();
    void rowsBeyondTheTableAreDropped();
    void separatorRowsAreReadPast_data();
    void separatorRowsAreReadPast();
    void identities_data();
    void identities();

    void cleanCellText_data();
    void cleanCellText();

    void chosenRecords();
    void sharedBoxNames_data();
    void sharedBoxNames();
};

// The cut starts at the table marker, matched whatever its case, puts InboxTable::Opening in its
// place and ends at the first "</TABLE>", even a nested one's. It always ends with "</TABLE>" in
// capitals: a page without the marker gives just that, and an unended table runs to the page's
// end. A second marker starts the cut afresh.
void TestInboxParser::cutsTheTableOutOfThePage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");

    const QString open = InboxTable::Opening;
    QTest::newRow("no table") << u"<DIV>Your inbox is empty</DIV>"_s << u"</TABLE>"_s;
    QTest::newRow("marker as written")
        << u"<DIV><TABLE class=EE id=MsgTable cellSpacing=0>\r\n<TR><TD>x</TD></TR></TABLE><P>after</P>"_s
        << open + u"\r\n<TR><TD>x</TD></TR></TABLE>"_s;
    QTest::newRow("marker in capitals")
        << u"<TABLE ID=MSGTABLE><TR><TD>x</TD></TR></table>"_s << open + u"<TR><TD>x</TD></TR></TABLE>"_s;
    QTest::newRow("nested table ends the cut")
        << u"<TABLE id=msgtable><TR><TD><TABLE><TR><TD>in</TD></TR></TABLE></TD></TR></TABLE>"_s
        << open + u"<TR><TD><TABLE><TR><TD>in</TD></TR></TABLE>"_s;
    QTest::newRow("unended table, later marker starts afresh")
        << u"<TABLE id=msgtable><TR>first<TABLE id=msgtable><TR>second"_s
        << open + u"<TR>second</TABLE>"_s;
    QTest::newRow("unended table runs to the end")
        << u"<TABLE id=msgtable><TR>only"_s << open + u"<TR>only</TABLE>"_s;
}

void TestInboxParser::cutsTheTableOutOfThePage()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    QCOMPARE(InboxTable::cut(page), expected);
}

// Two rows: the first keeps the default sender and box but gets high importance, an attachment
// icon and a marked-up subject; the second overrides the attributes, box and sender with Bob's,
// leaving the other defaults.
void TestInboxParser::readsAWholeRow()
{
    InboxRow row;
    row.importance = u"<IMG src=\""_s + Icons + u"i.p.importance.h.gif\">"_s;
    row.attachment = u"<IMG src=\""_s + Icons + u"i.p.attach.gif\">"_s;
    row.subject = u"<B>Quarterly</B> report"_s;
    InboxRow old;
    old.trAttributes = u"name=bob@mail.test bgColor=#ffffff"_s;
    old.checkBox = u"<INPUT type=checkbox value=on name=m2>"_s;
    old.sender = u"<A href=\"/cgi-bin/getmsg?msg=M2\"><B>Bob</B></A>"_s;

    const MessageTable table = parsed(tableText({ row, old }));

    const MessageRecord &first = table[0];
    QCOMPARE(first.SenderAddress, u"alice@mail.test"_s);
    QCOMPARE(first.Selected, 1);
    // The ".h." importance icon reads as 3, and the first row keeps the default selected colour,
    // so it is selected.
    QCOMPARE(first.Importance, 3);
    QCOMPARE(first.HasAttachment, 1);
    QCOMPARE(first.CheckBoxName, u"m1"_s);
    QCOMPARE(first.From, u"Alice Example"_s);
    // The link stays as the page wrote it, "&amp;" included.
    QCOMPARE(first.Url, MailHost + u"/cgi-bin/getmsg?msg=M1&amp;start=0"_s);
    QCOMPARE(first.Subject, u"<B>Quarterly</B> report"_s);
    QCOMPARE(first.Date, u"Dec 12"_s);
    QCOMPARE(first.Size, u"2 KB"_s);

    const MessageRecord &second = table[1];
    QCOMPARE(second.SenderAddress, u"bob@mail.test"_s);
    // bgColor #ffffff is not the selected colour, so Bob's row is not selected.
    QCOMPARE(second.Selected, 0);
    QCOMPARE(second.Importance, 0);
    QCOMPARE(second.HasAttachment, 0);
    QCOMPARE(second.CheckBoxName, u"m2"_s);
    QCOMPARE(second.From, u"Bob"_s);

    // Only two rows were parsed, so record 2 must stay empty.
    QVERIFY(table[2].SenderAddress.isEmpty());
    QVERIFY(table[2].Url.isEmpty());
}

void TestInboxParser::headerOnlyGivesNoRecords()
{
    // A table with only its header row gives no records, and the stale record 0 is cleared.
    const MessageTable fromHeader = parsed(tableText({}));
    QVERIFY(fromHeader[0].SenderAddress.isEmpty());
    QVERIFY(fromHeader[0].From.isEmpty());

    // cut of a page without the table returns only "</TABLE>", which must also parse to nothing.
    const MessageTable fromNothing = parsed(InboxTable::cut(u"<P>no table here</P>"_s));
    QVERIFY(fromNothing[0].SenderAddress.isEmpty());
}

// Selected is 1 only when bgColor is exactly #fff7e5, in either case, and the address comes from
// the row's own name attribute. Quotes, attribute order, other attributes and line breaks between
// them must not change either result.
void TestInboxParser::rowAttributes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("selected");

    QTest::newRow("name first") << u"name=a@mail.test bgColor=#fff7e5"_s << u"a@mail.test"_s << 1;
    QTest::newRow("bgcolor first") << u"bgColor=#fff7e5 name=a@mail.test"_s << u"a@mail.test"_s << 1;
    // data-name=x comes first but is a different attribute; the address must come from the quoted
    // name= that follows.
    QTest::newRow("attributes ending in name= are not the name")
        << u"data-name=x class=n bgColor=#fff7e5 name=\"a@mail.test\" data-bgcolor=#fff7e5"_s << u"a@mail.test"_s << 1;
    QTest::newRow("other attribute between") << u"name=a@mail.test class=row bgColor=#fff7e5"_s << u"a@mail.test"_s << 1;
    QTest::newRow("double-quoted values") << u"name=\"a@mail.test\" bgColor=\"#fff7e5\""_s << u"a@mail.test"_s << 1;
    QTest::newRow("upper-case colour") << u"NAME=a@mail.test BGCOLOR=#FFF7E5"_s << u"a@mail.test"_s << 1;
    QTest::newRow("single-quoted name") << u"name='a@mail.test' bgColor=#fff7e5"_s << u"a@mail.test"_s << 1;
    QTest::newRow("read row") << u"name=a@mail.test bgColor=#ffffff"_s << u"a@mail.test"_s << 0;
    QTest::newRow("line breaks between attributes")
        << u"name=\"a@mail.test\"\r\n    bgcolor=\"#fff7e5\""_s << u"a@mail.test"_s << 1;
    QTest::newRow("no background") << u"name=a@mail.test"_s << u"a@mail.test"_s << 0;
    // #fff7e6 is one digit off #fff7e5, so the colour match is exact and the row counts as read.
    QTest::newRow("near-miss colour") << u"name=a@mail.test bgColor=#fff7e6"_s << u"a@mail.test"_s << 0;
}

void TestInboxParser::rowAttributes()
{
    QFETCH(QString, attributes);
    QFETCH(QString, address);
    QFETCH(int, selected);

    InboxRow row;
    row.trAttributes = attributes;
    const MessageTable table = parsed(tableText({ row }));
    QCOMPARE(table[0].SenderAddress, address);
    QCOMPARE(int(table[0].Selected), selected);
    // Changing only the row's attributes leaves the sender cell, and so the default From,
    // unchanged.
    QCOMPARE(table[0].From, u"Alice Example"_s);
}

// Each row replaces one named cell of a default row and compares one record field, turned into
// text, with the expected string.
void TestInboxParser::cells_data()
{
    QTest::addColumn<QString>("cell");     // which cell of the row is replaced
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Importance: ".l." gives 2 and ".h." gives 3, matched without regard to case, inside an IMG
    // tag or as a bare name; any other icon gives 0.
    QTest::newRow("low importance in an image tag")
        << u"importance"_s << u"<IMG src=\""_s + Icons + u"I.P.IMPORTANCE.L.GIF\">"_s << u"Importance"_s << u"2"_s;
    QTest::newRow("bare high importance name")
        << u"importance"_s << u"i.p.importance.h.gif"_s << u"Importance"_s << u"3"_s;
    QTest::newRow("other icon is normal importance")
        << u"importance"_s << u"<IMG src=\""_s + Icons + u"i.p.flag.gif\">"_s << u"Importance"_s << u"0"_s;
    QTest::newRow("attachment icon at the cell's very end")
        << u"attachment"_s << u"i.p.attach.gif"_s << u"HasAttachment"_s << u"1"_s;
    QTest::newRow("quoted check-box name")
        << u"checkBox"_s << u"<INPUT type=checkbox name=\"m 1\">"_s << u"CheckBoxName"_s << u"m 1"_s;
    QTest::newRow("name first, more attributes after it")
        << u"checkBox"_s << u"<INPUT name=m1 type=checkbox>"_s << u"CheckBoxName"_s << u"m1"_s;
    QTest::newRow("single-quoted name among extra attributes")
        << u"checkBox"_s << u"<INPUT class=sel name='m1' title=\"Select\" type=checkbox>"_s << u"CheckBoxName"_s << u"m1"_s;
    // The box name is read with its "&quot;" turned back into a quote.
    QTest::newRow("name with a quote written as &quot;")
        << u"checkBox"_s << u"<INPUT type=checkbox name=\"a&quot;b\">"_s << u"CheckBoxName"_s << u"a\"b"_s;
    QTest::newRow("attribute ending in name= is not the name")
        << u"checkBox"_s << u"<INPUT data-name=x type=checkbox name=m7>"_s << u"CheckBoxName"_s << u"m7"_s;
    // Only the input of type checkbox gives the name, so the hidden input written before it must
    // be skipped.
    QTest::newRow("the check box, not a hidden input before it")
        << u"checkBox"_s << u"<INPUT type=hidden name=row value=1><INPUT value=4 type=checkbox name=msg>"_s
        << u"CheckBoxName"_s << u"msg"_s;
    // Rows whose boxes share a name are told apart by CheckBoxValue, the box's value attribute.
    QTest::newRow("shared name: the value tells the row")
        << u"checkBox"_s << u"<INPUT value=4 type=checkbox name=msg>"_s << u"CheckBoxValue"_s << u"4"_s;
    QTest::newRow("pretty-printed box")
        << u"checkBox"_s << u"\r\n\r\n    <INPUT\r\n type=checkbox value=\"9\" name=\"m9\">\r\n  "_s << u"CheckBoxName"_s << u"m9"_s;
    // With no link in the sender cell, Url stays empty while From still takes the bold text.
    QTest::newRow("sender without link: no page")
        << u"sender"_s << u"<B>Carol</B>"_s << u"Url"_s << QString();
    QTest::newRow("sender without link: text")
        << u"sender"_s << u"<B>Carol</B>"_s << u"From"_s << u"Carol"_s;
    QTest::newRow("link followed by another attribute ends at its quote")
        << u"sender"_s << u"<A href=\"/m?1\" target=_blank>Dan</A>"_s << u"Url"_s << MailHost + u"/m?1"_s;
    QTest::newRow("attributes before the link")
        << u"sender"_s << u"<A class=from title=\"Open it\" href=\"/m?5\" target=_self>Dan</A>"_s << u"Url"_s << MailHost + u"/m?5"_s;
    // An unquoted href ends at the first space, so " class=x" is not part of the address.
    QTest::newRow("unquoted link")
        << u"sender"_s << u"<A href=/m?6 class=x>Dan</A>"_s << u"Url"_s << MailHost + u"/m?6"_s;
    QTest::newRow("absolute link used as it stands")
        << u"sender"_s << u"<A href=\"https://mail.example.test/cgi-bin/getmsg?msg=7\">Dan</A>"_s
        << u"Url"_s << u"https://mail.example.test/cgi-bin/getmsg?msg=7"_s;
    QTest::newRow("relative link resolved against the inbox page")
        << u"sender"_s << u"<A href=\"getmsg?msg=8\">Dan</A>"_s << u"Url"_s << MailHost + u"/cgi-bin/getmsg?msg=8"_s;
    // The space becomes %20 and the lone % becomes %25, so the stored address is fully encoded.
    QTest::newRow("link with a space and a lone %")
        << u"sender"_s << u"<A href=\"/m?n=a b&p=5%\">Dan</A>"_s << u"Url"_s << MailHost + u"/m?n=a%20b&p=5%25"_s;
    // A javascript: link leaves Url empty rather than storing the script.
    QTest::newRow("script link is no message page")
        << u"sender"_s << u"<A href=\"javascript:open(3)\">Dan</A>"_s << u"Url"_s << QString();
    QTest::newRow("sender behind blank lines and indentation")
        << u"sender"_s << u"\r\n\r\n      <A href=\"/m?9\">\r\n\r\n        Erin Example\r\n      </A>\r\n    "_s
        << u"From"_s << u"Erin Example"_s;
    QTest::newRow("sender in a bold tag after indentation")
        << u"sender"_s << u"<A href=\"/m?9\">\r\n  <B>Fay</B></A>"_s << u"From"_s << u"Fay"_s;
    QTest::newRow("pretty-printed subject is trimmed")
        << u"subject"_s << u"\r\n\r\n      Quarterly report\r\n    "_s << u"Subject"_s << u"Quarterly report"_s;
    QTest::newRow("single-quoted link")
        << u"sender"_s << u"<A href='/m?2'>Dan</A>"_s << u"Url"_s << MailHost + u"/m?2"_s;
    // An empty href is passed over and the next link in the cell is used.
    QTest::newRow("empty link, later link taken")
        << u"sender"_s << u"<A href=\"\">x</A><A href=\"/m?3\">Dan</A>"_s << u"Url"_s << MailHost + u"/m?3"_s;
    QTest::newRow("sender split over lines")
        << u"sender"_s << u"<A href=\"/m?4\">\r\nErin Example\r\n</A>"_s << u"From"_s << u"Erin Example"_s;
    // Only the lower-case "&nbsp;" is replaced, so Size keeps "&NBSP;" as written; the subject row
    // shows the lower-case form becoming a space while the tags stay.
    QTest::newRow("size with &NBSP; in capitals stays")
        << u"size"_s << u"2&NBSP;KB"_s << u"Size"_s << u"2&NBSP;KB"_s;
    QTest::newRow("subject keeps markup")
        << u"subject"_s << u"<I>Re:</I>&nbsp;lunch"_s << u"Subject"_s << u"<I>Re:</I> lunch"_s;
}

void TestInboxParser::cells()
{
    QFETCH(QString, cell);
    QFETCH(QString, content);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    InboxRow row;
    if (cell == u"importance"_s) row.importance = content;
    if (cell == u"attachment"_s) row.attachment = content;
    if (cell == u"checkBox"_s) row.checkBox = content;
    if (cell == u"sender"_s) row.sender = content;
    if (cell == u"subject"_s) row.subject = content;
    if (cell == u"size"_s) row.size = content;

    const MessageRecord record = parsed(tableText({ row }))[0];
    // Maps each field name to its value as text, numbers included, so one expected-string column
    // can check any field.
    const QHash<QString, QString> fields = {
        { u"Importance"_s, QString::number(record.Importance) },
        { u"HasAttachment"_s, QString::number(record.HasAttachment) },
        { u"CheckBoxName"_s, record.CheckBoxName },
        { u"CheckBoxValue"_s, record.CheckBoxValue },
        { u"Url"_s, record.Url },
        { u"From"_s, record.From },
        { u"Size"_s, record.Size },
        { u"Subject"_s, record.Subject },
    };
    QCOMPARE(fields.value(field), expected);
}

void TestInboxParser::nestedTableCountsItsCellsAndEndsTheRow()
{
    InboxRow nested;
    nested.attachment = u"<TABLE><TR><TD>in1</TD><TD>in2</TD></TR></TABLE>"_s;
    InboxRow after;
    after.trAttributes = u"name=zed@mail.test bgColor=#fff7e5"_s;

    MessageTable table;
    // whole starts true, so the false checked below can only come from ParseInbox.
    bool whole = true;
    ParseInbox(tableText({ nested, after }), InboxPage, table, &whole);

    // Cells: 1 importance, 2, 3 the outer cell, 4 "in1", 5 "in2", then the
    // inner "</TR>" ends the row before the sender cell.
    QCOMPARE(table[0].SenderAddress, u"alice@mail.test"_s);
    QVERIFY(table[0].From.isEmpty());
    QVERIFY(table[0].Url.isEmpty());
    // The inner row, without box, link or name, is no message row; the row
    // without a sender cell ends the reading, which says that it did not
    // read every row.
    QVERIFY(table[1].SenderAddress.isEmpty());
    QVERIFY(!whole);
    // Record 0 is still chosen, although its From and Url stayed empty.
    QVERIFY(ChosenRecords::indexes(table) == QList<int>{ 0 });
}

void TestInboxParser::separatorRowsAreReadPast_data()
{
    QTest::addColumn<QString>("separator");
    QTest::newRow("a date row across the table") << u"<TR class=day>\r\n<TD colSpan=9><B>Yesterday</B></TD></TR>\r\n"_s;
    QTest::newRow("a header cell, quoted attributes") << u"<TR style=\"height: 4px\"><TH colspan=\"9\">Last week</TH></TR>"_s;
    QTest::newRow("an empty spacer row") << u"<TR><TD></TD></TR>"_s;
    QTest::newRow("an advertisement with a link of its own")
        << u"<TR class=ad><TD colSpan=9><A href=\"http://ads.test/x\">Cheap flights</A></TD></TR>"_s;
    QTest::newRow("pretty-printed") << u"\n  <tr>\n    <td colspan=\"9\">\n      Older\n    </td>\n  </tr>\n"_s;
}

// Each separator row goes before Bob's row and again before the closing, so it is read past both
// between messages and at the table's end.
void TestInboxParser::separatorRowsAreReadPast()
{
    QFETCH(QString, separator);
    InboxRow first;
    InboxRow second;
    second.trAttributes = u"name=bob@mail.test"_s;
    second.checkBox = u"<INPUT type=checkbox value=M2 name=m2>"_s;
    second.sender = u"<A href=\"/cgi-bin/getmsg?msg=M2\">Bob</A>"_s;
    // The table is assembled by hand rather than with tableText, so that the separator rows can
    // sit between the message rows.
    const QString text = InboxTable::Opening + DriverRecords::inboxHeaderRow() + first.text() + separator
                         + second.text() + separator + InboxTable::Closing;

    MessageTable table;
    // whole starts false, so the true checked below can only come from ParseInbox.
    bool whole = false;
    ParseInbox(text, InboxPage, table, &whole);
    // Both messages are read, and the reading counts as whole: a row that is
    // no message neither ends the table nor hides the mail after it.
    QVERIFY(whole);
    QCOMPARE(table[0].SenderAddress, u"alice@mail.test"_s);
    QCOMPARE(table[1].SenderAddress, u"bob@mail.test"_s);
    QCOMPARE(table[1].Url, MailHost + u"/cgi-bin/getmsg?msg=M2"_s);
    QVERIFY(table[2].SenderAddress.isEmpty());
}

// Identity is "id N" when the link carries a message id, found under msg= or MID=. Otherwise, when
// the box values tell the rows apart, it is "from " plus sender, subject, date and the value. When
// neither tells them apart, it is empty.
void TestInboxParser::identities_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("identities");
    const QString mail = u"s@m.test|Subject|Dec 12"_s;
    QTest::newRow("the link's message id")
        << QStringList{ u"/get?msg=17"_s, u"/get?folder=in&MID=18&id=3"_s } << QStringList{ u"a"_s, u"b"_s }
        << QStringList{ u"id 17"_s, u"id 18"_s };
    // A service writing the same value in every box: the value tells nothing.
    QTest::newRow("constant box values, links without an id")
        << QStringList{ u"/read/1"_s, u"/read/2"_s } << QStringList{ u"on"_s, u"on"_s }
        << QStringList{ QString(), QString() };
    QTest::newRow("box values, no links")
        << QStringList{ QString(), QString() } << QStringList{ u"7"_s, u"8"_s }
        << QStringList{ u"from "_s + mail + u"|7"_s, u"from "_s + mail + u"|8"_s };
    // A value two rows share is no identity; the link's id still is.
    QTest::newRow("a reused value beside ids")
        << QStringList{ u"/get?msg=1"_s, u"/get?msg=2"_s } << QStringList{ u"x"_s, u"x"_s }
        << QStringList{ u"id 1"_s, u"id 2"_s };
    // Two rows with the same link id (a page listing a message twice) are
    // twins: neither is named.
    QTest::newRow("one id on two rows, values tell")
        << QStringList{ u"/get?msg=5"_s, u"/get?msg=5"_s } << QStringList{ u"1"_s, u"2"_s }
        << QStringList{ u"from "_s + mail + u"|1"_s, u"from "_s + mail + u"|2"_s };
}

void TestInboxParser::identities()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, values);
    QFETCH(QStringList, identities);
    QList<InboxRow> rows;
    for (int i = 0; i < links.size(); ++i) {
        InboxRow row;
        // Every row has the same sender and subject, so only the link and the box value can tell
        // the rows apart.
        row.trAttributes = u"name=s@m.test"_s;
        row.checkBox = u"<INPUT type=checkbox name=m value=%1>"_s.arg(values.at(i));
        row.sender = links.at(i).isEmpty() ? u"<B>S</B>"_s : u"<A href=\"%1\">S</A>"_s.arg(links.at(i));
        row.subject = u"Subject"_s;
        rows.append(row);
    }
    const MessageTable table = parsed(tableText(rows));
    QStringList actual;
    for (int i = 0; i < links.size(); ++i)
        actual.append(table[i].Identity);
    QCOMPARE(actual, identities);
    // The id is also found under msgid= after another parameter and comes back percent-decoded:
    // "a%20b" gives "a b".
    QCOMPARE(MessageIdentity::linkMessageId(u"http://m.test/x?Folder=1&msgid=a%20b"_s), u"a b"_s);
}

// 130 selected rows are more than the table holds: record 100 is still filled in full and is the
// last in use, and the count equals MessageTableSize, so the rows after it are dropped.
void TestInboxParser::rowsBeyondTheTableAreDropped()
{
    QList<InboxRow> rows;
    for (int i = 0; i < 130; ++i) {
        InboxRow row;
        row.trAttributes = u"name=s%1@mail.test bgColor=#fff7e5"_s.arg(i);
        row.sender = u"<A href=\"/m?%1\">Sender %1</A>"_s.arg(i);
        rows.append(row);
    }
    const MessageTable table = parsed(tableText(rows));
    QCOMPARE(table[0].SenderAddress, u"s0@mail.test"_s);
    QCOMPARE(table[100].SenderAddress, u"s100@mail.test"_s);
    QCOMPARE(table[100].From, u"Sender 100"_s);
    QCOMPARE(table[100].Url, MailHost + u"/m?100"_s);
    QCOMPARE(ChosenRecords::count(table), MessageTableSize);
    QVERIFY(ChosenRecords::isLastInUse(table, 100));
}

// TextOnly keeps only text that follows a tag, drops CR and LF without putting in spaces, trims,
// and turns "&nbsp;" into a space; a cell with no tag gives nothing. KeepMarkup keeps tags and
// line breaks and only turns lower-case "&nbsp;" into a space.
void TestInboxParser::cleanCellText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("textOnly");
    QTest::addColumn<QString>("expected");

    QTest::newRow("link text") << u"<A href=\"/m?1\">Alice</A>"_s << true << u"Alice"_s;
    QTest::newRow("bold inside link") << u"<A href=\"/m?1\"><B>Alice</B></A>"_s << true << u"Alice"_s;
    QTest::newRow("line breaks go") << u"<A href=x>\r\nAl\r\nice</A>"_s << true << u"Alice"_s;
    // "\r\n\r\nAlice" gives "Alice" whole, so dropping line breaks must not take the letter after
    // them.
    QTest::newRow("blank line keeps the next letter") << u"<A href=x>\r\n\r\nAlice</A>"_s << true << u"Alice"_s;
    QTest::newRow("LF line breaks keep every letter") << u"<A href=x>\nAl\nice\n</A>"_s << true << u"Alice"_s;
    QTest::newRow("CR line breaks keep every letter") << u"<A href=x>\rAl\rice</A>"_s << true << u"Alice"_s;
    QTest::newRow("indentation before the text's tag") << u"<A href=x>   <B>Alice</B>  </A>"_s << true << u"Alice"_s;
    QTest::newRow("non-breaking space") << u"<A>Al&nbsp;ice</A>"_s << true << u"Al ice"_s;
    QTest::newRow("text after the last tag") << u"<B></B>tail"_s << true << u"tail"_s;
    // Text with no tag at all gives an empty result, not the text itself.
    QTest::newRow("no tag gives nothing") << u"Alice"_s << true << QString();
    QTest::newRow("only tags give nothing") << u"<A><B></B></A>"_s << true << QString();
    QTest::newRow("markup kept") << u"<B>a</B>&nbsp;b\r\nc"_s << false << u"<B>a</B> b\r\nc"_s;
    QTest::newRow("capital NBSP kept") << u"a&NBSP;b&nbsp;c"_s << false << u"a&NBSP;b c"_s;
}

void TestInboxParser::cleanCellText()
{
    QFETCH(QString, text);
    QFETCH(bool, textOnly);
    QFETCH(QString, expected);
    QCOMPARE(CleanCellText(text, textOnly ? CellTextMode::TextOnly : CellTextMode::KeepMarkup), expected);
}

// Records 0 to 3 are filled: record 1 has no box name and record 3 is not selected. Record 4 is
// left empty.
void TestInboxParser::chosenRecords()
{
    MessageTable table;
    const QStringList boxes = { u"m1"_s, QString(), u"m3"_s, u"m4"_s };
    for (int i = 0; i < 4; ++i) {
        table[i].SenderAddress = u"s%1@mail.test"_s.arg(i);
        table[i].CheckBoxName = boxes[i];
        table[i].Selected = i == 3 ? 0 : 1;
    }
    // Record 5 lies beyond the end of the table and never counts.
    table[5].SenderAddress = u"beyond@mail.test"_s;
    table[5].Selected = 1;

    using Box = ChosenRecords::Box;
    // The selected records 0 to 2 are chosen even though record 1 has no box.
    QCOMPARE(ChosenRecords::indexes(table), (QList<int>{ 0, 1, 2 }));
    // Record 1 has no box to tick, so only m1 and m3 are listed, each with an empty value.
    QCOMPARE(ChosenRecords::boxesToTick(table, ChosenRecords::indexes(table)),
             (QList<Box>{ { u"m1"_s, QString() }, { u"m3"_s, QString() } }));
    // Record 3 is filled and followed by the empty record 4, so it is the last in use and record 2
    // is not.
    QVERIFY(!ChosenRecords::isLastInUse(table, 2));
    QVERIFY(ChosenRecords::isLastInUse(table, 3));
}

// boxesToTick gives no list when the chosen boxes cannot be told apart: a shared name with a
// repeated value, or a shared name without values. Boxes with names of their own are listed with
// an empty value, even when each has the value "on".
void TestInboxParser::sharedBoxNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("distinct");
    QTest::addColumn<QStringList>("ticked"); // "name=value" for records 0 and 2

    QTest::newRow("names of their own") << QStringList{ u"m1"_s, u"m2"_s, u"m3"_s }
                                        << QStringList{ u"on"_s, u"on"_s, u"on"_s } << true
                                        << QStringList{ u"m1="_s, u"m3="_s };
    QTest::newRow("shared name, values of their own") << QStringList{ u"msg"_s, u"msg"_s, u"msg"_s }
                                                      << QStringList{ u"1"_s, u"2"_s, u"3"_s } << true
                                                      << QStringList{ u"msg=1"_s, u"msg=3"_s };
    QTest::newRow("shared name and value") << QStringList{ u"msg"_s, u"msg"_s, u"msg"_s }
                                           << QStringList{ u"1"_s, u"2"_s, u"1"_s } << false << QStringList{};
    QTest::newRow("shared name without values") << QStringList{ u"msg"_s, u"x"_s, u"msg"_s }
                                                << QStringList{ QString(), QString(), QString() } << false
                                                << QStringList{};
}

void TestInboxParser::sharedBoxNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(bool, distinct);
    QFETCH(QStringList, ticked);

    QList<InboxRow> rows;
    for (int i = 0; i < names.size(); ++i) {
        InboxRow row;
        row.trAttributes = u"name=s%1@mail.test bgColor=#fff7e5"_s.arg(i);
        row.checkBox = u"<INPUT type=checkbox name=\"%1\" value=\"%2\">"_s.arg(names[i], values[i]);
        // A box without a value is written with no value attribute at all, not with an empty one.
        if (values[i].isEmpty())
            row.checkBox = u"<INPUT type=checkbox name=%1>"_s.arg(names[i]);
        rows.append(row);
    }
    const MessageTable table = parsed(tableText(rows));
    const auto boxes = ChosenRecords::boxesToTick(table, { 0, 2 });
    // has_value must match distinct; when there is no list there is nothing more to compare.
    QCOMPARE(boxes.has_value(), distinct);
    if (!boxes)
        return;
    QStringList found;
    for (const ChosenRecords::Box &box : *boxes)
        found.append(box.name + u'=' + box.value);
    QCOMPARE(found, ticked);
}

QTEST_GUILESS_MAIN(TestInboxParser)
#include "tst_inboxparser.moc"
