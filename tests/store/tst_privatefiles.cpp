// Under a umask of 000, every file the program and its driver create in the
// data directory must still be the owner's alone, and every folder too: the
// mail, the settings with their passwords, the remembered ids, the address
// history, the remote-images list, drafts and sent copies, the search index,
// an update's records and a diagnostic bundle.
#include "app/compose/AddressHistory.h"
#include "app/compose/StoredCopy.h"
#include "app/search/SearchIndex.h"
#include "app/store/InstallationSetup.h"
#include "app/store/RemoteImageSenders.h"
#include "app/update/logic/UpdateRecord.h"
#include "common/FileOps.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "driver/logic/DiagnosticBundle.h"
#include "common/InboxFile.h"
#include "driver/logic/StoredMessages.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

class PrivateFilesTest : public QObject
{
    Q_OBJECT

private:
    mode_t m_umask = 0;

    // Every entry under root whose mode lets the group or others in.
    static QStringList openToOthers(const QString &root)
    {
        QStringList found;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat status;
            if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || S_ISLNK(status.st_mode))
                continue;
            const mode_t wanted = S_ISDIR(status.st_mode) ? 0700 : 0600;
            if ((status.st_mode & 07777) != wanted)
                found << u"%1 %2"_s.arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')).arg(path);
        }
        return found;
    }

private slots:
    void initTestCase() { m_umask = ::umask(0); }
    void cleanupTestCase() { ::umask(m_umask); }

    void everythingWrittenIsTheOwners()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const DataDirectory dir(temp.filePath(u"Zentrio+"_s));
        QTemporaryDir program;
        QVERIFY(program.isValid());
        // An installation file readable by all, as packages install them.
        TextFile::writeAtomically(program.filePath(u"help.htm"_s), "<p>help</p>");
        QVERIFY(QFile::setPermissions(program.filePath(u"help.htm"_s), QFile::Permissions(0x6644)));

        InstallationSetup::prepare(dir, program.path());
        Settings::saveAccounts(dir, { { u"Anna"_s, u"anna@webmail.test"_s, u"pw"_s } });
        Settings::saveOptions(dir, MailOptions());
        Settings::markSignOutOwed(dir);
        // A settings file left readable by an older version is made private
        // by its next rewrite.
        QVERIFY(QFile::setPermissions(dir.settingsFile(Settings::OptionsFile), QFile::Permissions(0x6644)));
        Settings::saveOptions(dir, MailOptions());
        AddressHistory::record(dir, u"ben@webmail.test"_s);
        RemoteImageSenders(dir.settingsFile(RemoteImageSenders::FileName)).allow(u"ben@webmail.test"_s);
        OutgoingMessage message;
        message.To = u"ben@webmail.test"_s;
        message.Subject = u"Hello"_s;
        message.Body = u"Hi"_s;
        StoredCopy::addSentCopy(dir, u"anna@webmail.test"_s, message, QDate(2026, 12, 13));
        StoredCopy::addDraft(dir, message, QDate(2026, 12, 13));
        // The driver's writing: a fetched message with its folder, and the
        // memory of stored messages.
        const int number = InboxFile::addMessage(dir.folderPath(MessageFolder::Inbox),
                                                 "<!>\r\n<!>\r\n<!>\r\n<!|a@b|A1>\r\n<!S>\r\n<!D>\r\n<!1KB>\r\n<p>x</p>", 0);
        FileOps::makePrivateFolder(dir.folderPath(MessageFolder::Inbox) + u'/' + QString::number(number));
        StoredMessages remembered(dir.settingsPath(), u"anna@webmail.test"_s);
        MessageRecord record;
        record.SenderAddress = u"ben@webmail.test"_s;
        record.CheckBoxValue = u"m1"_s;
        remembered.rememberStoredWhole(std::span<const MessageRecord>(&record, 1));
        remembered.save();
        // A copy made from a file others could read keeps only the owner's rights.
        const QString outside = temp.filePath(u"outside.txt"_s);
        TextFile::writeAtomically(outside, "x");
        QVERIFY(QFile::setPermissions(outside, QFile::Permissions(0x6644)));
        QVERIFY(FileOps::copyNew(outside, dir.attachmentsPath() + u"/copy.txt"_s, FileOps::Sync::None));
        UpdateRecord::writePending(dir, { 2, QDate(2026, 12, 13), u"June"_s });
        DiagnosticReport report;
        report.time = QDateTime(QDate(2026, 12, 13), QTime(9, 0));
        report.address = u"http://127.0.0.1/x"_s;
        DiagnosticBundle::write(dir.diagnosticsPath(), report, {});
        {
            SearchIndex index(dir, u"private-files"_s);
            index.update();
        }

        QVERIFY(QFile::exists(SearchIndex::filePath(dir)));
        QCOMPARE(openToOthers(dir.root()), QStringList{});
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(dir.root()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(PrivateFilesTest)
#include "tst_privatefiles.moc"
