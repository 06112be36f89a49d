/*
 * Exercises the diagnostic bundle writer in four parts. scrub removes given secrets from page text
 * in each encoding a page may carry them, along with password and hidden field values.
 * scrubAddress drops user info and secrets from an address, and stripPageAddresses cuts query and
 * fragment from addresses in the page. write stores one report folder under a root and prunes old
 * ones. Each test builds a DiagnosticReport with the report helper, changes the fields it needs,
 * and checks the returned string or the files read back through TextFile.
 */
#include "common/TextFile.h"
#include "driver/logic/DiagnosticBundle.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// The diagnostic bundles: what they hold, that no password survives in any
// form a page or an address may write it, and that only the newest stay.
class tst_DiagnosticBundle : public QObject
{
    Q_OBJECT

private slots:
    void pageTextWithoutSecrets_data();
    void pageTextWithoutSecrets();
    void addressWithoutSecrets();
    void bundleHoldsTheReportAndIsPrivate();
    void onlyTheNewestStay();
    void pageAddressesLoseQueryAndFragment_data();
    void pageAddressesLoseQueryAndFragment();
    void bundleCarriesNoSessionToken();
};

namespace {

// An ampersand, space, quote and angle brackets make its HTML-escaped, percent-encoded and
// form-encoded forms all differ from the plain text, so every encoding row tests a distinct match.
const QString Password = u"p&ss w\"rd<1>"_s;

// Base report at a given time and step; its address already carries a query, and its screenshot
// bytes are compared back unchanged after writing.
DiagnosticReport report(const QDateTime &time, PageStep step = PageStep::InboxTable)
{
    DiagnosticReport r;
    r.step = step;
    r.time = time;
    r.address = u"http://127.0.0.1:8025/cgi-bin/Zentrio?page=1"_s;
    r.pageText = u"<BODY><TABLE class=EE></TABLE></BODY>"_s;
    r.screenshotPng = QByteArray("\x89PNG\r\n\x1a\n", 8);
    r.programVersion = u"1.2.3"_s;
    return r;
}

} // namespace

void tst_DiagnosticBundle::pageTextWithoutSecrets_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    // Only the password itself is replaced; the label before it stays.
    QTest::newRow("as typed") << u"<P>pw: "_s + Password + u"</P>"_s << u"<P>pw: [removed]</P>"_s;
    // Escaped form: the password is replaced together with its entities.
    QTest::newRow("escaped") << u"<P>"_s + Password.toHtmlEscaped() + u"</P>"_s << u"<P>[removed]</P>"_s;
    // Here the space is %20; in the next row it is +, and both must be found as the same password.
    QTest::newRow("percent-encoded") << u"<A href=\"/x?p=p%26ss%20w%22rd%3C1%3E\">"_s
                                     << u"<A href=\"/x?p=[removed]\">"_s;
    QTest::newRow("form-encoded") << u"<A href=\"/x?p=p%26ss+w%22rd%3C1%3E\">"_s << u"<A href=\"/x?p=[removed]\">"_s;
    // hunter2 is not among the secrets passed to scrub: the value goes because the field's type is
    // password, and its quotes go with it, while the unrelated field keeps its value.
    QTest::newRow("password field's value")
        << u"<FORM><INPUT type=password name=pw value=\"hunter2\"><INPUT name=q value=mail></FORM>"_s
        << u"<FORM><INPUT type=password name=pw value=[removed]><INPUT name=q value=mail></FORM>"_s;
    // Attribute order and the quoting of type do not matter, and a hidden field's value counts as
    // secret just like a password field's.
    QTest::newRow("hidden token, quoted type, value first")
        << u"<INPUT value=abc123 name=sid type=\"hidden\">"_s << u"<INPUT value=[removed] name=sid type=\"hidden\">"_s;
    // The > inside the quoted value must not end the tag early; otherwise the rest of the value
    // would be left in the output.
    QTest::newRow("a value holding \">\"")
        << u"<INPUT type=password value=\"a>b\"><P>after</P>"_s << u"<INPUT type=password value=[removed]><P>after</P>"_s;
}

void tst_DiagnosticBundle::pageTextWithoutSecrets()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    QCOMPARE(DiagnosticBundle::scrub(page, {Password, QString()}), expected);
}

void tst_DiagnosticBundle::addressWithoutSecrets()
{
    // The percent-encoded password appears twice, as the user-info password and as a query value;
    // the user name and password must go while scheme, host, path and the query key stay.
    const QString address = DiagnosticBundle::scrubAddress(
        u"http://anna:"_s + QString::fromLatin1(QUrl::toPercentEncoding(Password)) + u"@mail.test/login?pw="_s
            + QString::fromLatin1(QUrl::toPercentEncoding(Password)),
        {Password});
    QVERIFY2(!address.contains(u"anna"_s), qPrintable(address));
    QVERIFY2(!address.contains(u"p%26ss"_s), qPrintable(address));
    QVERIFY(address.startsWith(u"http://mail.test/login?pw="_s));
}

void tst_DiagnosticBundle::bundleHoldsTheReportAndIsPrivate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(u"DIAGNOSTICS"_s);
    // With this time and the default InboxTable step, the folder name is expected as
    // 20261213-093005-042-message-table: date, time to the second, three-digit milliseconds, then
    // a label for the step.
    DiagnosticReport r = report(QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5, 42)));
    r.pageText = u"<BODY><P>"_s + Password + u"</P></BODY>"_s;
    r.address += u"&pw="_s + QString::fromLatin1(QUrl::toPercentEncoding(Password));

    // Returns the new folder's path inside root; root does not exist yet, and its permissions are
    // checked below, so write creates it.
    const QString folder = DiagnosticBundle::write(root, r, {Password});
    QCOMPARE(QFileInfo(folder).fileName(), u"20261213-093005-042-message-table"_s);
    // Exactly these four files, sorted by name, and nothing else.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             QStringList({u"address.txt"_s, u"page-text.txt"_s, u"report.txt"_s, u"screenshot.png"_s}));
    QCOMPARE(TextFile::readAll(folder + u"/page-text.txt"_s), u"<BODY><P>[removed]</P></BODY>"_s);
    QCOMPARE(TextFile::readBytes(folder + u"/screenshot.png"_s), r.screenshotPng);
    const QStringList lines = TextFile::readLines(folder + u"/report.txt"_s);
    // The first report line states what the InboxTable step failed to find.
    QCOMPARE(lines.value(0), u"The service's inbox page has changed: no message table found"_s);
    QVERIFY(lines.contains(u"Program version: 1.2.3"_s));
    QVERIFY(lines.contains(u"Missing: message table"_s));

    // Nothing of it for anyone but the owner, and the password nowhere.
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther
                                              | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // Group and others may neither read nor enter the root, the bundle folder or any file below;
    // only read and execute bits are checked.
    QCOMPARE(QFileInfo(root).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
        const QByteArray bytes = TextFile::readBytes(path);
        // Raw bytes of every file, the address file included, are searched for both the plain and
        // the percent-encoded start of the password.
        QVERIFY2(!bytes.contains("p&ss") && !bytes.contains("p%26ss"), qPrintable(path));
    }
}

void tst_DiagnosticBundle::onlyTheNewestStay()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(u"DIAGNOSTICS"_s);
    // A folder of the user's own is no bundle and stays.
    QVERIFY(QDir().mkpath(root + u"/notes"_s));
    const QDateTime start(QDate(2026, 12, 13), QTime(9, 0));
    QStringList written;
    // Kept + 5 bundles one second apart; only the newest Kept may remain, so the first one written
    // is pruned and the last one survives.
    for (int i = 0; i < DiagnosticBundle::Kept + 5; ++i)
        written.append(QFileInfo(DiagnosticBundle::write(root, report(start.addSecs(i)), {})).fileName());
    // Two in the same millisecond get two folders.
    const QString twin = QFileInfo(DiagnosticBundle::write(root, report(start.addSecs(99)), {})).fileName();
    // Same time and step as twin, so write has to choose a distinct name instead of overwriting;
    // both twins are newest and stay.
    const QString twin2 = QFileInfo(DiagnosticBundle::write(root, report(start.addSecs(99)), {})).fileName();
    QVERIFY(twin != twin2);

    const QStringList left = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Kept + 7 bundles were written, so the 7 oldest are gone; the Kept that remain plus the notes
    // folder give Kept + 1, since pruning only counts folders it wrote.
    QCOMPARE(left.size(), DiagnosticBundle::Kept + 1);
    QVERIFY(left.contains(u"notes"_s));
    QVERIFY(!left.contains(written.constFirst()));
    QVERIFY(left.contains(written.constLast()));
    QVERIFY(left.contains(twin) && left.contains(twin2));
}

void tst_DiagnosticBundle::pageAddressesLoseQueryAndFragment_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    // How many page addresses lost a query or fragment, as reported in Stripped::pageAddresses.
    QTest::addColumn<int>("stripped");
    QTest::newRow("quoted link") << u"<A href=\"/cgi-bin/Zentrio?sid=T0K&m=3\">x</A>"_s
                                 << u"<A href=\"/cgi-bin/Zentrio\">x</A>"_s << 1;
    QTest::newRow("single-quoted source") << u"<IMG src='https://img.test/p.png?t=T0K'>"_s
                                          << u"<IMG src='https://img.test/p.png'>"_s << 1;
    QTest::newRow("unquoted form target") << u"<FORM action=/send?sid=T0K method=post>"_s
                                          << u"<FORM action=/send method=post>"_s << 1;
    // The escaped &amp; separator does not matter; everything from ? on goes.
    QTest::newRow("escaped ampersand") << u"<A HREF=\"x.cgi?a=1&amp;sid=T0K\">"_s << u"<A HREF=\"x.cgi\">"_s << 1;
    // A fragment-only address leaves an empty attribute value; the attribute itself stays.
    QTest::newRow("fragment only") << u"<a href=\"#sid=T0K\">"_s << u"<a href=\"\">"_s << 1;
    // A bare address in the text is stripped as well and ends at the next space.
    QTest::newRow("address written as text") << u"<P>Go to https://mail.test/reset?token=T0K now</P>"_s
                                             << u"<P>Go to https://mail.test/reset now</P>"_s << 1;
    // A ? outside any address is left alone and counts nothing.
    QTest::newRow("plain link stays") << u"<A href=\"/inbox\">in</A> <P>a?b</P>"_s
                                      << u"<A href=\"/inbox\">in</A> <P>a?b</P>"_s << 0;
}

void tst_DiagnosticBundle::pageAddressesLoseQueryAndFragment()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    QFETCH(int, stripped);
    // Filled by stripPageAddresses with the count of what it removed.
    DiagnosticBundle::Stripped what;
    QCOMPARE(DiagnosticBundle::stripPageAddresses(page, &what), expected);
    QCOMPARE(what.pageAddresses, stripped);
}

void tst_DiagnosticBundle::bundleCarriesNoSessionToken()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DiagnosticReport r = report(QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5, 42)));
    // The token sits in the address's query and fragment; the page carries it in a link, a
    // single-quoted form action, a hidden field and a bare text address.
    r.address = u"http://mail.test/cgi-bin/Zentrio?sid=T0KEN42&folder=inbox#T0KEN42"_s;
    r.pageText = u"<BODY><A href=\"/m?sid=T0KEN42\">m</A><FORM action='/send?sid=T0KEN42'>"
                 "<INPUT type=hidden name=sid value=T0KEN42></FORM>"
                 "<P>https://mail.test/x?sid=T0KEN42</P></BODY>"_s;
    // No secrets are given, so the token can only be removed by address stripping and hidden-field
    // scrubbing.
    const QString folder = DiagnosticBundle::write(dir.filePath(u"DIAGNOSTICS"_s), r, {});
    QDirIterator files(folder, QDir::Files);
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY2(!TextFile::readBytes(path).contains("T0KEN42"), qPrintable(path));
    }
    // The stored address keeps scheme, host and path only.
    QCOMPARE(TextFile::readLines(folder + u"/address.txt"_s), QStringList{ u"http://mail.test/cgi-bin/Zentrio"_s });
    // The report says exactly what went.
    const QStringList lines = TextFile::readLines(folder + u"/report.txt"_s);
    QVERIFY(lines.contains(u"Address: http://mail.test/cgi-bin/Zentrio"_s));
    // Parameter names are listed in the order they appear, never their values.
    QVERIFY(lines.contains(u"Removed: the address's query (parameters sid, folder)"_s));
    QVERIFY(lines.contains(u"Removed: the address's fragment"_s));
    // The three are the link, the form action and the bare text address; the hidden field's value
    // is counted separately on the next line.
    QVERIFY(lines.contains(u"Removed: the query or fragment of 3 address(es) in the page text"_s));
    QVERIFY(lines.contains(u"Removed: the values of 1 password or hidden field(s)"_s));
}

QTEST_GUILESS_MAIN(tst_DiagnosticBundle)

#include "tst_diagnosticbundle.moc"
