/*
 * Tests exporting a folder of stored messages to mbox or .eml files, importing such files back
 * into a folder, and the command line that drives both. Each test builds temporary stores with
 * StoreFixture, fills them through ExchangeFixture or hand-written files, and runs
 * ExchangeJob::exportMbox, exportEml or importFiles with an ExchangeJob::Control. It then checks
 * the returned ExchangeReport (message and attachment counts, targets, problems, cancelled)
 * against what is on disk. The Control's progress callback can raise its own cancelRequested flag
 * mid-job, which is how the cancellation tests stop a job. Data-driven tests pair a _data method
 * that adds columns and rows with a method that QFETCHes them.
 */
#include "app/exchange/CommandLine.h"
#include "app/exchange/ExchangeJob.h"
#include "app/exchange/StoredMessage.h"
#include "common/FileOps.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tests/support/StoreFixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Regular files only, hidden ones included, sorted by name; subdirectories are left out, so the
// count is of written files, and a hidden partial file left by a job still shows up.
QStringList filesIn(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Every entry under root at any depth, hidden and system ones included, so a before-and-after pair
// of snapshots shows each path a job created anywhere in the store.
QStringList allPaths(const QString &root)
{
    QStringList paths;
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        paths.append(it.next());
    // QDirIterator gives no fixed order, so the list is sorted to compare equal as a plain
    // QStringList.
    paths.sort();
    return paths;
}

// A plain message with one attachment.
QByteArray simpleMessage(const QByteArray &subject, const QByteArray &attachmentName = "note.txt")
{
    // Each such message counts as one message and one attachment, which the command-line rows'
    // expected counts rely on.
    return "From: Ann <ann@example.org>\nSubject: " + subject + "\nDate: Tue, 3 Mar 2026 10:00:00 +0000\n"
           "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
           "--b1\nContent-Type: text/plain; charset=utf-8\n\nHello there\n"
           "--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\""
        + attachmentName + "\"\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n--b1--\n";
}

} // namespace

// Export to mbox and .eml and import of both: what goes out comes back the
// same, nothing outside the target is written or replaced, and hostile input
// ends in a report, never a crash or a half-written message.
class TestExchange : public QObject
{
    Q_OBJECT

private slots:
    // The format column is an int because the enum is cast in and compared as int in roundTrip.
    // Two stores times two formats give four rows.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("format");
        QTest::newRow("1,000 generated messages, mbox") << QStringLiteral("generated") << int(ExchangeJob::Format::Mbox);
        QTest::newRow("1,000 generated messages, eml") << QStringLiteral("generated") << int(ExchangeJob::Format::Eml);
        QTest::newRow("demo mail, mbox") << QStringLiteral("demo") << int(ExchangeJob::Format::Mbox);
        QTest::newRow("demo mail, eml") << QStringLiteral("demo") << int(ExchangeJob::Format::Eml);
    }
    void roundTrip()
    {
        QFETCH(QString, store);
        QFETCH(int, format);
        StoreFixture source, target;
        QTemporaryDir out;
        QVERIFY(source.isValid() && target.isValid() && out.isValid());
        const QString inbox = source.folder(MessageFolder::Inbox);
        // 1000 is used for the generated store; fillDemo overwrites count with the number of
        // messages it stored.
        int count = 1000;
        if (store == u"generated")
            QVERIFY(ExchangeFixture::fillGenerated(inbox, count));
        else
            QVERIFY(ExchangeFixture::fillDemo(inbox, QStringLiteral(DEMO_DATA_FILE), &count));
        // Each stored attachment name ends with '|', so counting '|' counts attachments. Example:
        // message 0 of the generated store lists "report 0.pdf|Übersicht 0.txt|", giving 2; images
        // shown by the body are not listed there and are not counted. Of 1000 generated messages,
        // 334 have i % 3 == 0, so the total is 668.
        int attachments = 0;
        for (const QString &name : StoredMessages::fileNames(inbox))
            attachments += int(StoredMessage::read(inbox, name).header.attachments.count(u'|'));

        // A default Control has no progress callback and no cancel request, so the job runs to the
        // end.
        ExchangeJob::Control control;
        const ExchangeJob::Source all = ExchangeJob::folderSource(source.data(), MessageFolder::Inbox);
        // An mbox export takes a file path; an .eml export takes a directory in which it writes
        // one file per message.
        const ExchangeReport exported = format == int(ExchangeJob::Format::Mbox)
            ? ExchangeJob::exportMbox(all, out.filePath(QStringLiteral("Inbox.mbox")), control)
            : ExchangeJob::exportEml(all, out.filePath(QStringLiteral("Inbox")), control);
        QVERIFY2(exported.problems.isEmpty(), qPrintable(exported.problems.join(u'\n')));
        QCOMPARE(exported.messages, count);
        QCOMPARE(exported.attachments, attachments);

        // The .eml files are named by date and subject; imported in the order
        // written, they take the original numbers.
        const QStringList files = exported.targets;
        // For .eml, targets holds one file per message; for mbox it holds the single file written.
        if (format == int(ExchangeJob::Format::Eml))
            QCOMPARE(files.size(), count);
        const QString copy = target.folder(MessageFolder::Inbox);
        const ExchangeReport imported = ExchangeJob::importFiles(copy, files, control);
        QVERIFY2(imported.problems.isEmpty(), qPrintable(imported.problems.join(u'\n')));
        QCOMPARE(imported.messages, count);
        QCOMPARE(imported.attachments, attachments);
        // compareFolders compares each header line, each body with its image paths re-pointed to
        // the copy's number, and each message directory file byte for byte.
        ExchangeFixture::compareFolders(inbox, copy);
        // A QCOMPARE failing inside compareFolders returns only from that helper, so this test
        // checks for the failure itself and stops before the next check.
        if (QTest::currentTestFailed())
            return;
        // Nothing hidden is left behind in the folder.
        QCOMPARE(QDir(copy).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(QRegularExpression(QStringLiteral("^\\."))),
                 QStringList());
    }

    // Three generated messages (0, 1, 2) plus a header-only message 3 make the four numbered
    // messages expected; the other entries written here must not reach the export.
    void onlyNumberedMessagesAreExported()
    {
        StoreFixture store;
        QTemporaryDir out;
        QVERIFY(store.isValid() && out.isValid());
        const QString inbox = store.folder(MessageFolder::Inbox);
        QVERIFY(ExchangeFixture::fillGenerated(inbox, 3));
        // What else a folder can hold: a cache, notes, a transient name, a
        // write under way, a directory without its message.
        for (const char *name : {".headers.cache", "notes.txt", "tamp.html", "abc.html", ".zentrio-1f.part", "2.html.bak"})
            QVERIFY(TestFiles::write(inbox + u'/' + QLatin1String(name), "<!>\r\n<!>\r\nnot a message"));
        // Directory 7 exists without a 7.html, so it holds no message.
        QVERIFY(QDir().mkpath(inbox + QStringLiteral("/7")));
        // A hidden partial file inside message 0's directory must not be exported as one of its
        // files.
        QVERIFY(TestFiles::write(inbox + QStringLiteral("/0/.zentrio-2a.part"), "half an image"));
        // A message directory that is a link to elsewhere lends the message nothing.
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QVERIFY(TestFiles::write(elsewhere.filePath(QStringLiteral("secret.txt")), "not the message's"));
        QVERIFY(QDir().mkpath(inbox + QStringLiteral("/1")));
        QVERIFY(TestFiles::write(inbox + QStringLiteral("/1/linked.txt"), "a link's target"));
        // Message 1 holds a real file and a symbolic link to a file outside the store; only the
        // real file's content may appear in the export.
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("secret.txt")), inbox + QStringLiteral("/1/link.txt")));
        QVERIFY(TestFiles::writeMessage(inbox, 3, "<!>\r\n<!>\r\n<!>\r\n<!a@b|A1>\r\n<!linked>\r\n<!Mar 1>\r\n<!1KB>\r\n"));
        // Message 3's directory is itself a link to elsewhere; the message still counts (4
        // exported), but secret.txt must not be exported with it.
        QVERIFY(QFile::link(elsewhere.path(), inbox + QStringLiteral("/3")));

        ExchangeJob::Control control;
        const ExchangeReport mbox = ExchangeJob::exportMbox(ExchangeJob::folderSource(store.data(), MessageFolder::Inbox),
                                                           out.filePath(QStringLiteral("a.mbox")), control);
        QCOMPARE(mbox.messages, 4);
        // value(0) yields an empty path if there are no targets, so the read fails the checks
        // rather than indexing out of range.
        const QByteArray written = TestFiles::read(mbox.targets.value(0));
        QVERIFY(!written.contains("half an image"));
        QVERIFY(!written.contains("not a message"));
        // Attachments are written in base64, so the contents are searched for in that form.
        QVERIFY(!written.contains(QByteArray("not the message's").toBase64()));
        QVERIFY(written.contains(QByteArray("a link's target").toBase64()));

        // The marked messages alone.
        const ExchangeReport marked = ExchangeJob::exportEml(
            ExchangeJob::folderSource(store.data(), MessageFolder::Inbox, {QStringLiteral("2.html")}),
            out.filePath(QStringLiteral("marked")), control);
        // Naming "2.html" in folderSource limits the export to that one message, giving exactly
        // one .eml file.
        QCOMPARE(marked.messages, 1);
        QCOMPARE(filesIn(out.filePath(QStringLiteral("marked"))).size(), 1);
    }

    // An existing file with the requested name is kept untouched and the export goes to
    // Inbox_2.mbox instead.
    void exportedNamesNeverReplaceAFile()
    {
        StoreFixture store;
        QTemporaryDir out;
        QVERIFY(store.isValid() && out.isValid());
        QVERIFY(ExchangeFixture::fillGenerated(store.folder(MessageFolder::Inbox), 4));
        const QString existing = out.filePath(QStringLiteral("Inbox.mbox"));
        QVERIFY(TestFiles::write(existing, "precious"));
        ExchangeJob::Control control;
        const ExchangeJob::Source source = ExchangeJob::folderSource(store.data(), MessageFolder::Inbox);
        const ExchangeReport mbox = ExchangeJob::exportMbox(source, existing, control);
        QCOMPARE(TestFiles::read(existing), QByteArray("precious"));
        QCOMPARE(mbox.targets, QStringList{out.filePath(QStringLiteral("Inbox_2.mbox"))});

        const QString emlFolder = out.filePath(QStringLiteral("eml"));
        const ExchangeReport first = ExchangeJob::exportEml(source, emlFolder, control);
        QMap<QString, QByteArray> before;
        for (const QString &path : first.targets)
            before.insert(path, TestFiles::read(path));
        // A second .eml export into the same directory must pick new names: 4 messages twice give
        // 8 files, no path of the second run repeats one of the first, and every first file keeps
        // its bytes.
        const ExchangeReport second = ExchangeJob::exportEml(source, emlFolder, control);
        QCOMPARE(filesIn(emlFolder).size(), 8);
        for (const QString &path : second.targets)
            QVERIFY(!before.contains(path));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(TestFiles::read(it.key()), it.value());
    }

    void cancellingLeavesCompleteFilesOnly()
    {
        StoreFixture store, target;
        QTemporaryDir out;
        QVERIFY(store.isValid() && target.isValid() && out.isValid());
        QVERIFY(ExchangeFixture::fillGenerated(store.folder(MessageFolder::Inbox), 10));
        const ExchangeJob::Source source = ExchangeJob::folderSource(store.data(), MessageFolder::Inbox);

        ExchangeJob::Control control;
        // The callback captures control by reference, so raising the flag here is seen by the
        // running job; it is raised when the reported count reaches 4.
        control.progress = [&control](qint64 done, qint64) {
            if (done == 4)
                control.cancelRequested = true;
        };
        const ExchangeReport mbox = ExchangeJob::exportMbox(source, out.filePath(QStringLiteral("Inbox.mbox")), control);
        QVERIFY(mbox.cancelled);
        // filesIn includes hidden files, so an empty list also proves that no temporary part of
        // the mbox was left.
        QCOMPARE(filesIn(out.path()), QStringList()); // no mbox, no hidden part of one

        // The same Control is reused, so its flag must be cleared or the .eml export would stop at
        // once.
        control.cancelRequested = false;
        const ExchangeReport eml = ExchangeJob::exportEml(source, out.filePath(QStringLiteral("eml")), control);
        QVERIFY(eml.cancelled);
        // The four messages reported before the flag was raised are kept as four complete files.
        QCOMPARE(eml.messages, 4);
        QCOMPARE(filesIn(out.filePath(QStringLiteral("eml"))).size(), 4);

        // Each file left is whole: it imports without a complaint.
        ExchangeJob::Control importing;
        // Importing without a complaint shows that each file left by the cancelled export is
        // whole.
        const ExchangeReport back = ExchangeJob::importFiles(target.folder(MessageFolder::Inbox), eml.targets, importing);
        QCOMPARE(back.messages, 4);
        QVERIFY(back.problems.isEmpty());

        // An import stopped half-way leaves whole messages and no hidden directory.
        StoreFixture second;
        QVERIFY(second.isValid());
        // The importing Control has no callback and no cancel request, so it serves here for a
        // full export of all 10 messages.
        const ExchangeReport all = ExchangeJob::exportMbox(source, out.filePath(QStringLiteral("all.mbox")), importing);
        QCOMPARE(all.messages, 10);
        ExchangeJob::Control stopping;
        int calls = 0;
        stopping.progress = [&](qint64, qint64) {
            // The job is stopped at the third progress call; the units of a call are not fixed by
            // this test, so only 0 < messages < 10 is asserted.
            if (++calls == 3)
                stopping.cancelRequested = true;
        };
        const ExchangeReport partial = ExchangeJob::importFiles(second.folder(MessageFolder::Inbox), all.targets, stopping);
        QVERIFY(partial.cancelled);
        QVERIFY(partial.messages > 0 && partial.messages < 10);
        const QString folder = second.folder(MessageFolder::Inbox);
        // The stored message count must equal the reported one, so no half-written message
        // remains; the next check looks for hidden leftovers.
        QCOMPARE(StoredMessages::fileNames(folder).size(), partial.messages);
        QCOMPARE(QDir(folder).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(QRegularExpression(QStringLiteral("^\\."))),
                 QStringList());
    }

    void hostileInputIsReportedAndContained_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QString>("problem");

        // Each mbox message begins with a "From " separator line; the good message ends with a
        // blank line before the next separator.
        const QByteArray good = "From a@b Thu Mar  5 09:04:00 2026\n" + simpleMessage("one") + "\n";
        QByteArray truncated = "From a@b Thu Mar  5 09:04:00 2026\n" + simpleMessage("two");
        // Chopping 20 bytes leaves the second message without its closing boundary.
        truncated.chop(20); // the last part and the closing boundary cut off
        // A cut-off message in the middle is reported with its position, while the messages on
        // either side still import: 2 stored.
        QTest::newRow("mbox with a message cut off in the middle")
            << good + truncated + "\n" + good << 2 << QStringLiteral("message 2 (at byte");
        QTest::newRow("mbox whose last message is cut off") << good + truncated << 1 << QStringLiteral("cut off");

        // Each of the 10,000 levels opens a multipart part inside the previous one, and the loop
        // below closes them in reverse order, so the structure is well formed but too deep to
        // accept: nothing is stored.
        QByteArray nested = "From: a@b\nSubject: deep\nMIME-Version: 1.0\n";
        for (int i = 0; i < 10000; ++i)
            nested += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\n\n--b"
                + QByteArray::number(i) + "\n";
        nested += "Content-Type: text/plain\n\nhi\n";
        for (int i = 9999; i >= 0; --i)
            nested += "--b" + QByteArray::number(i) + "--\n";
        QTest::newRow("eml nested 10,000 levels deep") << nested << 0 << QStringLiteral("nested too deeply");
        // The length is given explicitly because the literal holds NUL bytes, at which a C-string
        // length would stop.
        QTest::newRow("not mail at all") << QByteArray("\x89PNG\r\n\x1a\nrandom bytes\0\1\2", 22) << 0
                                         << QStringLiteral("not a mail message");
    }
    // The mbox rows are also written as input.eml, so the expected counts need the import to
    // recognise an mbox by its content. Each row must produce exactly one problem, prefixed with
    // the file path, and store no more messages than reported.
    void hostileInputIsReportedAndContained()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, imported);
        QFETCH(QString, problem);
        StoreFixture store;
        QTemporaryDir in;
        QVERIFY(store.isValid() && in.isValid());
        const QString file = in.filePath(QStringLiteral("input.eml"));
        QVERIFY(TestFiles::write(file, content));
        ExchangeJob::Control control;
        const ExchangeReport report = ExchangeJob::importFiles(store.folder(MessageFolder::Inbox), {file}, control);
        QCOMPARE(report.messages, imported);
        QCOMPARE(report.problems.size(), 1);
        QVERIFY2(report.problems[0].contains(problem), qPrintable(report.problems[0]));
        QVERIFY(report.problems[0].startsWith(file));
        QCOMPARE(StoredMessages::fileNames(store.folder(MessageFolder::Inbox)).size(), imported);
    }

    void attachmentNamesStayInsideTheMessage_data()
    {
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QString>("stored");
        QTest::newRow("parent path") << QByteArray("filename=\"../../../evil.sh\"") << QStringLiteral("_.._.._evil.sh");
        QTest::newRow("absolute path") << QByteArray("filename=\"/etc/passwd\"") << QStringLiteral("_etc_passwd");
        QTest::newRow("backslashes") << QByteArray("filename=\"..\\\\..\\\\win.ini\"") << QStringLiteral("_.._win.ini");
        // Each decoded control byte becomes '_': %01 gives one, %0A%0D give two, %7F gives one, so
        // "a\1b\n\rc\x7f.txt" is stored as "a_b__c_.txt".
        QTest::newRow("control characters, encoded") << QByteArray("filename*=utf-8''a%01b%0A%0Dc%7F.txt")
                                                     << QStringLiteral("a_b__c_.txt");
        // A name of dots alone is replaced by the fallback name "attachment".
        QTest::newRow("dots only") << QByteArray("filename=\"..\"") << QStringLiteral("attachment");
        // '|' separates names in the stored attachment list, so it cannot stay in a name.
        QTest::newRow("header line separator") << QByteArray("filename=\"a|b.txt\"") << QStringLiteral("a_b.txt");
        QTest::newRow("device name") << QByteArray("filename=\"CON.txt\"") << QStringLiteral("_CON.txt");
    }
    // Comparing whole-store path snapshots proves the import created exactly three entries, the
    // message directory, 0.html and the one attachment, and wrote nothing outside the message.
    void attachmentNamesStayInsideTheMessage()
    {
        QFETCH(QByteArray, disposition);
        QFETCH(QString, stored);
        StoreFixture store;
        QTemporaryDir in;
        QVERIFY(store.isValid() && in.isValid());
        const QByteArray message = "From: a@b\nSubject: names\nMIME-Version: 1.0\n"
                                   "Content-Type: multipart/mixed; boundary=\"x\"\n\n--x\nContent-Type: text/html\n\n<p>hi</p>\n"
                                   "--x\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
            + disposition + "\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n--x--\n";
        QVERIFY(TestFiles::write(in.filePath(QStringLiteral("m.eml")), message));
        const QStringList before = allPaths(store.data().root());
        ExchangeJob::Control control;
        const ExchangeReport report =
            ExchangeJob::importFiles(store.folder(MessageFolder::Inbox), {in.filePath(QStringLiteral("m.eml"))}, control);
        QCOMPARE(report.messages, 1);
        const QString inbox = store.folder(MessageFolder::Inbox);
        QStringList expected = before;
        expected << inbox + QStringLiteral("/0") << inbox + QStringLiteral("/0.html") << inbox + QStringLiteral("/0/") + stored;
        expected.sort();
        QCOMPARE(allPaths(store.data().root()), expected);
        QCOMPARE(TestFiles::read(inbox + QStringLiteral("/0/") + stored), QByteArray("hello"));
        // The stored header lists the cleaned name, ending with '|' like every entry of the
        // attachment list.
        QCOMPARE(StoredMessage::read(inbox, QStringLiteral("0.html")).header.attachments, stored + u'|');
    }

    void foreignMailIsStoredSafely_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("header");
        // Plain text is HTML-escaped, each line ends in "<br>\r\n" and leading spaces become
        // &nbsp;; the encoded subject is decoded and then escaped, and '|' in the sender's name
        // becomes &#124; so it cannot split the header line. Importance high is stored as three
        // spaces, and Status RO gives a read sender line ending in 1.
        QTest::newRow("plain text becomes HTML that shows it as written")
            << QByteArray("From: \"Bob | Co\" <bob@example.org>\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= <script>\n"
                          "Importance: high\nDate: Wed, 4 Mar 2026 08:00:00 +0000\nStatus: RO\n\n"
                          "a < b & c\n  <script>alert(1)</script>\n")
            << QStringLiteral("a &lt; b &amp; c<br>\r\n&nbsp;&nbsp;&lt;script&gt;alert(1)&lt;/script&gt;<br>\r\n")
            << QStringList()
            << QStringLiteral("   ||bob@example.org|Bob &#124; Co1|Gr\u00fc\u00dfe &lt;script&gt;|Mar 4");
        // The cid reference matches the Content-ID whatever the case of "cid:" and of the id, an
        // unknown cid is left as it is, and the inline image is stored as a file but not listed as
        // an attachment. X-Priority 5 gives low importance, one space; with no Status the sender
        // is unread, so the line starts with '|' and ends in 0.
        QTest::newRow("cid references point at the stored images")
            << QByteArray("From: a@example.org\nSubject: pictures\nX-Priority: 5\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/related; boundary=\"r\"\n\n--r\nContent-Type: text/html\n\n"
                          "<img src=\"cid:Pic1@x\"><img src='CID:pic1@x'><img src=\"cid:missing@x\">\n"
                          "--r\nContent-Type: image/png\nContent-ID: <pic1@x>\nContent-Transfer-Encoding: base64\n"
                          "Content-Disposition: inline; filename=\"my pic?.png\"\n\naGVsbG8=\n--r--\n")
            << QStringLiteral("<img src=\"0/my_pic_.png\"><img src='0/my_pic_.png'><img src=\"cid:missing@x\">")
            << QStringList{QStringLiteral("my_pic_.png")}
            << QStringLiteral(" |||a@example.org|a@example.org0|pictures|");
    }
    void foreignMailIsStoredSafely()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, body);
        QFETCH(QStringList, files);
        QFETCH(QString, header);
        StoreFixture store;
        QTemporaryDir in;
        QVERIFY(store.isValid() && in.isValid());
        QVERIFY(TestFiles::write(in.filePath(QStringLiteral("m.eml")), message));
        ExchangeJob::Control control;
        const QString inbox = store.folder(MessageFolder::Inbox);
        const ExchangeReport report = ExchangeJob::importFiles(inbox, {in.filePath(QStringLiteral("m.eml"))}, control);
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(u'\n')));
        const StoredMessage stored = StoredMessage::read(inbox, QStringLiteral("0.html"));
        QCOMPARE(stored.body, body);
        QCOMPARE(stored.files, files);
        const MessageHeader &h = stored.header;
        // The fields are joined in stored order with '|'; startsWith lets each row expect a date
        // prefix or none.
        QVERIFY2((h.importance + u'|' + h.attachments + u'|' + h.correspondent + u'|' + h.subject + u'|' + h.date).startsWith(header),
                 qPrintable(h.importance + u'|' + h.attachments + u'|' + h.correspondent + u'|' + h.subject + u'|' + h.date));
    }

    void aHundredMegabyteAttachmentGoesBothWays()
    {
        StoreFixture store;
        QTemporaryDir in;
        QVERIFY(store.isValid() && in.isValid());
        // A hundred megabytes in whole base64 lines.
        const QByteArray chunk = ExchangeFixture::binaryBytes(1, 57 * 1000);
        // 57,000 × 1755 = 100,035,000 bytes.
        const qint64 Size = chunk.size() * 1755;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        {
            // The file is closed at the end of this block, so all its bytes are written before the
            // import reads it.
            QFile file(in.filePath(QStringLiteral("big.eml")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("From: a@b\nSubject: big\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"x\"\n\n"
                               "--x\nContent-Type: text/plain\n\nsee the file\n--x\nContent-Type: application/octet-stream\n"
                               "Content-Disposition: attachment; filename=\"big.bin\"\nContent-Transfer-Encoding: base64\n\n")
                    > 0);
            for (qint64 done = 0; done < Size; done += chunk.size()) {
                // The hash is taken over the raw chunks as they are written, so the expected
                // digest never needs the whole attachment in memory.
                hash.addData(chunk);
                const QByteArray encoded = chunk.toBase64();
                for (qsizetype i = 0; i < encoded.size(); i += 76)
                    QVERIFY(file.write(encoded.mid(i, 76) + '\n') > 0);
            }
            QVERIFY(file.write("--x--\n") > 0);
        }
        ExchangeJob::Control control;
        const QString inbox = store.folder(MessageFolder::Inbox);
        const ExchangeReport report = ExchangeJob::importFiles(inbox, {in.filePath(QStringLiteral("big.eml"))}, control);
        QCOMPARE(report.messages, 1);
        QCOMPARE(report.attachments, 1);
        QFile stored(inbox + QStringLiteral("/0/big.bin"));
        QCOMPARE(stored.size(), Size);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCryptographicHash storedHash(QCryptographicHash::Sha256);
        // Hashing from the open device reads the stored file in pieces instead of loading 100 MB
        // at once.
        QVERIFY(storedHash.addData(&stored));
        QCOMPARE(storedHash.result(), hash.result());

        const ExchangeReport out = ExchangeJob::exportMbox(ExchangeJob::folderSource(store.data(), MessageFolder::Inbox),
                                                           in.filePath(QStringLiteral("big.mbox")), control);
        QCOMPARE(out.messages, 1);
        // The exported attachment is base64 again, so the mbox must be larger than the raw
        // attachment.
        QVERIFY(QFileInfo(out.targets.value(0)).size() > Size);
    }

    // @OUT@ stands for the temporary directory, which exists only once the test runs; commandLine
    // replaces it in arguments and expected text. The export row expects 4 attachments: of
    // messages 0 to 3, only 0 and 3 have attachments, two each. Exit codes expected are 0 for
    // success, 2 when a file is skipped, and 1 for an unknown folder or missing argument.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errors");
        QTest::newRow("export") << QStringList{QStringLiteral("--export-mbox"), QStringLiteral("inbox"), QStringLiteral("@OUT@/x.mbox")}
                                << 0 << QStringLiteral("Exported 4 messages, 4 attachments to @OUT@/x.mbox\n") << QString();
        QTest::newRow("import")
            << QStringList{QStringLiteral("--import"), QStringLiteral("Trash"), QStringLiteral("@OUT@/a.eml"), QStringLiteral("@OUT@/b.eml")}
            << 0 << QStringLiteral("Imported 2 messages, 2 attachments into Trash\n") << QString();
        QTest::newRow("import with a file missing")
            << QStringList{QStringLiteral("--import"), QStringLiteral("Drafts"), QStringLiteral("@OUT@/a.eml"), QStringLiteral("@OUT@/none.eml")}
            << 2 << QStringLiteral("Imported 1 message, 1 attachment into Drafts; 1 message skipped\n")
            << QStringLiteral("@OUT@/none.eml: No such file or directory\n");
        QTest::newRow("unknown folder") << QStringList{QStringLiteral("--import"), QStringLiteral("Archive"), QStringLiteral("@OUT@/a.eml")}
                                        << 1 << QString() << QStringLiteral("Unknown folder: Archive\n");
        QTest::newRow("export without a file") << QStringList{QStringLiteral("--export-mbox"), QStringLiteral("Sent")} << 1
                                               << QString() << QStringLiteral("Usage:");
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errors);
        StoreFixture store;
        QTemporaryDir out;
        QVERIFY(store.isValid() && out.isValid());
        QVERIFY(ExchangeFixture::fillGenerated(store.folder(MessageFolder::Inbox), 4));
        QVERIFY(TestFiles::write(out.filePath(QStringLiteral("a.eml")), simpleMessage("a")));
        QVERIFY(TestFiles::write(out.filePath(QStringLiteral("b.eml")), simpleMessage("b")));
        for (QString &argument : arguments)
            argument.replace(QStringLiteral("@OUT@"), out.path());
        output.replace(QStringLiteral("@OUT@"), out.path());
        errors.replace(QStringLiteral("@OUT@"), out.path());

        QString outText, errText;
        QTextStream outStream(&outText), errStream(&errText);
        // CommandLine::run writes to the given streams instead of the console, so its output can
        // be compared as text.
        QCOMPARE(CommandLine::run(arguments, store.data(), outStream, errStream), exitCode);
        // QTextStream buffers, so both streams are flushed before their strings are read.
        outStream.flush();
        errStream.flush();
        QCOMPARE(outText, output);
        // Errors are matched by prefix, so a row may expect only the start, such as "Usage:".
        QVERIFY2(errText.startsWith(errors), qPrintable(errText));
    }
};

// QTEST_GUILESS_MAIN supplies main without a GUI application; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
