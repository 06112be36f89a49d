#include "driver/logic/DownloadBrowser.h"
#include "driver/logic/DownloadChosen.h"

#include "common/DataDirectory.h"
#include "common/MessageFile.h"
#include "service/HostileNames.h"

#include <QtTest>

#include <cstdio>

using namespace Qt::StringLiterals;

// A thousand attachment and image names that a hostile or broken page could
// send, stored through the whole storing path: every file lands inside its
// own message directory, none beside or above it, and every one is stored
// (names that collide after cleaning get their own variants).
namespace {

const QString MailHost = u"http://127.0.0.1:8025"_s;
const QString Domain = u"mail.test"_s;
constexpr int NameCount = 1000;
constexpr int PerMessage = 10; // attachments and images each

// The names the service's hostile-names switch sends too.
QStringList hostileNames()
{
    QStringList names;
    for (const std::string &name : ::hostileNames(NameCount))
        names << QString::fromStdString(name);
    return names;
}

QString htmlText(const QString &text)
{
    return text.toHtmlEscaped();
}

// An image address that carries the hostile name (with an image's ending,
// or the driver would not fetch it): as written for every other image, so
// that separators, ".." and "\\" reach the name taken from the address;
// percent-encoded for every other, so that "a/b" arrives as "a%2Fb", which a
// careless decoder would turn back into a path.
QString imageAddress(int message, int j, const QString &name)
{
    const QByteArray kept = j % 2 == 0 ? QByteArray("/.\\") : QByteArray();
    return MailHost + u"/i/%1/%2/"_s.arg(message).arg(j)
        + QString::fromLatin1(QUrl::toPercentEncoding(name, kept)) + u".png"_s;
}

// The form in which the fake service recognises an address: "." and ".."
// segments resolved, as any client resolves them before asking.
QString served(const QString &address)
{
    return QUrl(address).adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

class PageTable : public DownloadBrowser
{
public:
    QHash<QString, QString> pages;
    QHash<QString, QByteArray> files;
    QString allowedRoot;   // every download must land below it
    QStringList escapes;   // downloads aimed outside it

    bool navigateAndWait(const QString &address, int) override
    {
        m_history.append(address);
        return true;
    }
    bool goBackAndWait(int) override
    {
        m_history.removeLast();
        return true;
    }
    QString pageText() override { return pages.value(m_history.value(m_history.size() - 1)); }
    QString pageAddress() override { return m_history.value(m_history.size() - 1); }
    bool lastPageFailed() override { return !pages.contains(pageAddress()); }
    bool downloadToFile(const QString &address, const QString &path) override
    {
        const QString canonical = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
        if (!canonical.startsWith(allowedRoot + u'/') || QFileInfo(path).fileName().contains(u'/')) {
            escapes << path;
            return false;
        }
        const QByteArray bytes = files.value(served(address), files.value(address));
        if (bytes.isEmpty())
            return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    bool stopRequested() const override { return false; }
    void showStatus(const QString &) override {}
    void showDownloadCounter(const QString &) override {}

private:
    QStringList m_history;
};

// Every entry under root, relative to it.
QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace

class TestHostileNames : public QObject
{
    Q_OBJECT

private slots:
    void everyNameStaysInItsMessageDirectory();
};

void TestHostileNames::everyNameStaysInItsMessageDirectory()
{
    QTemporaryDir outer;
    QVERIFY(outer.isValid());
    // Sentinels beside and above the data directory show a write that escaped.
    const QString root = outer.path() + u"/a/b/data"_s;
    QVERIFY(QDir().mkpath(root));
    const DataDirectory data(root);
    data.createLayout();
    const QString inbox = data.folderPath(MessageFolder::Inbox);
    const QStringList outsideBefore = tree(outer.path());

    const QStringList names = hostileNames();
    PageTable browser;
    browser.allowedRoot = QFileInfo(inbox).canonicalFilePath();
    MessageTable table;
    QHash<int, QSet<QByteArray>> expectedContents; // record -> the bytes of its files
    const int messages = NameCount / PerMessage;
    for (int m = 0; m < messages; ++m) {
        MessageRecord &record = table[m];
        record.SenderAddress = u"s%1@mail.test"_s.arg(m);
        record.From = u"Sender"_s;
        record.Subject = u"Hostile %1"_s.arg(m);
        record.Url = MailHost + u"/cgi-bin/getmsg?msg=H%1"_s.arg(m);
        record.Selected = 1;
        record.HasAttachment = 1;
        QString body = u"<p>message %1</p>"_s.arg(m);
        QString links;
        for (int j = 0; j < PerMessage; ++j) {
            const QString &name = names.at(m * PerMessage + j);
            const QString page = MailHost + u"/cgi-bin/getatt?msg=H%1&att=%2&vscan=scan"_s.arg(m).arg(j);
            const QString download = MailHost + u"/dl?f=%1-%2&domain=mail.test"_s.arg(m).arg(j);
            links += u"<A href=\"/cgi-bin/getatt?msg=H%1&amp;att=%2&amp;vscan=scan\">%3</A>"_s.arg(m).arg(j).arg(htmlText(name));
            browser.pages.insert(page, u"<A href=\"%1\">Download</A>"_s.arg(download.toHtmlEscaped()));
            const QByteArray attachment = "attachment " + QByteArray::number(m * PerMessage + j);
            browser.files.insert(download, attachment);
            expectedContents[m].insert(attachment);

            const QString image = imageAddress(m, j, name);
            body += u"<IMG src=\"%1\">"_s.arg(image.toHtmlEscaped());
            const QByteArray imageBytes = "image " + QByteArray::number(m * PerMessage + j);
            browser.files.insert(served(image), imageBytes);
            expectedContents[m].insert(imageBytes);
        }
        browser.pages.insert(record.Url, u"<TABLE height=209 width=\"100%\">"_s + body
                                             + u"</TABLE><DIV class=ht>"_s + links + u"</DIV>"_s);
    }

    const DownloadSettings settings{inbox, MailHost, Domain, true, {}};
    QVERIFY(DownloadChosen(table, 100, browser, settings));

    QVERIFY2(browser.escapes.isEmpty(), qPrintable(browser.escapes.join(u'\n')));
    // Nothing appeared outside the data directory's Inbox.
    QStringList outsideAfter = tree(outer.path());
    outsideAfter.removeIf([](const QString &entry) { return entry.startsWith(u"a/b/data/MAIL/INBOX/"_s); });
    QCOMPARE(outsideAfter, outsideBefore);

    int stored = 0;
    int escapes = int(browser.escapes.size());
    for (int m = 0; m < messages; ++m) {
        QCOMPARE(table[m].Fetched, FetchOutcome::StoredWhole);
        const QString number = QString::number(m);
        const QString directory = inbox + u'/' + number;
        // Only plain files, directly in the message directory.
        QSet<QByteArray> contents;
        const QFileInfoList entries =
            QDir(directory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (!entry.isFile() || entry.isSymLink()) {
                ++escapes;
                continue;
            }
            QFile file(entry.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            contents.insert(file.readAll());
        }
        QCOMPARE(entries.size(), 2 * PerMessage);
        QCOMPARE(contents, expectedContents.value(m));
        stored += int(contents.size());
        // The header names every attachment as stored, and every image
        // reference names a file of the directory.
        const QStringList listed =
            MessageFile::readHeader(inbox + u'/' + number + u".html"_s).attachments.split(u'|', Qt::SkipEmptyParts);
        QCOMPARE(listed.size(), PerMessage);
        for (const QString &name : listed)
            QVERIFY2(QFileInfo(directory + u'/' + name).isFile(), qPrintable(name));
        QFile message(inbox + u'/' + number + u".html"_s);
        QVERIFY(message.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(message.readAll());
        static const QRegularExpression reference(u"src=\"([^\"]*)\""_s, QRegularExpression::CaseInsensitiveOption);
        int references = 0;
        for (auto it = reference.globalMatch(text); it.hasNext();) {
            const QString source = it.next().captured(1);
            QVERIFY2(source.startsWith(number + u'/') && !source.mid(number.size() + 1).contains(u'/'),
                     qPrintable(source));
            QVERIFY2(QFileInfo(inbox + u'/' + source).isFile(), qPrintable(source));
            ++references;
        }
        QCOMPARE(references, PerMessage);
    }
    std::printf("hostile names: %d attachment and %d image names tried, %d files stored, %d escapes\n",
                NameCount, NameCount, stored, escapes);
    QCOMPARE(escapes, 0);
}

QTEST_GUILESS_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
