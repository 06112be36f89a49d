#include "app/update/logic/DriverFileNames.h"
#include "app/update/logic/UpdateCheck.h"
#include "app/update/logic/UpdateFiles.h"
#include "app/update/logic/UpdateRecord.h"
#include "common/FileError.h"
#include "common/TextFile.h"
#include "tests/support/LoopbackServer.h"
#include "tests/update/UpdateServiceFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(UpdateOutcome)

// The update check against the local service, every outcome and every attack
// a server could try: what it reports, what lands where a driver is taken
// from, and that "update.txt" waits for the next start.
class UpdateCheckTest : public QObject
{
    Q_OBJECT

public:
    // Before the application: the test's clients talk to a service in this process.
    static void initMain() { WebmailServer::ignoreBrokenPipes(); }

private:
    UpdateServiceFixture m_service;
    std::unique_ptr<QTemporaryDir> m_temp;
    DataDirectory m_dir;
    const QByteArray m_packaged = "the packaged driver";
    const QByteArray m_installedBefore = "01.03.2026\r\nOnce at week\r\n";

    QString programDir() const { return m_dir.root(); }
    QString waitingDriver() const { return QDir(programDir()).filePath(DriverFileNames::downloaded()); }
    QString packagedDriver() const { return QDir(programDir()).filePath(DriverFileNames::installed()); }
    QByteArray installedFile() const { return TextFile::readBytes(m_dir.settingsFile(u"update.txt"_s)); }
    // Everything in the program's directory but the folders.
    QStringList looseFiles() const
    {
        QStringList files = QDir(m_dir.root()).entryList(QDir::Files | QDir::Hidden);
        files.removeOne(DriverFileNames::installed());
        return files;
    }
    DriverChoiceInputs portable(const QString &key = UpdateTestKeys::PublicKey) const
    {
        return { programDir(), m_dir.root(), key, 1, u"1.0.0"_s };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.startPublishing());
    }

    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_dir = DataDirectory(m_temp->path());
        m_dir.createLayout();
        TextFile::writeAtomically(m_dir.settingsFile(u"update.txt"_s), m_installedBefore);
        TextFile::writeAtomically(packagedDriver(), m_packaged);
        QVERIFY(m_service.switchTo("newer"));
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("statement"); // extra admin fields
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<UpdateOutcome>("outcome");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("said"); // part of failureDetail()

        const QString key = UpdateTestKeys::PublicKey;
        QTest::newRow("no connection") << QByteArray("newer") << QByteArray() << false << key << true
                                       << UpdateOutcome::NoConnection << false << u"refused"_s;
        QTest::newRow("no newer release") << QByteArray("none") << QByteArray() << true << key << true
                                          << UpdateOutcome::NotNeeded << false << u"not newer"_s;
        QTest::newRow("declined") << QByteArray("newer") << QByteArray() << true << key << false
                                  << UpdateOutcome::Declined << true << QString();
        QTest::newRow("downloaded and verified") << QByteArray("newer") << QByteArray() << true << key << true
                                                 << UpdateOutcome::Completed << true << QString();
        // The attacks: each refused with its own words, before anyone is asked
        // where the statement already gives it away.
        QTest::newRow("truncated download") << QByteArray("fails") << QByteArray() << true << key << true
                                            << UpdateOutcome::Failed << true << u"bytes received"_s;
        QTest::newRow("good signature over other bytes")
            << QByteArray("tampered") << QByteArray() << true << key << true << UpdateOutcome::Failed << true
            << u"not the one its release statement describes"_s;
        QTest::newRow("statement changed after signing") << QByteArray("forged") << QByteArray() << true << key
                                                         << true << UpdateOutcome::Failed << false
                                                         << u"signature does not verify"_s;
        QTest::newRow("bad signature: another key") << QByteArray("newer") << QByteArray() << true
                                                    << UpdateTestKeys::ForeignKey << true << UpdateOutcome::Failed
                                                    << false << u"signature does not verify"_s;
        QTest::newRow("older signed driver with a future date")
            << QByteArray("newer") << QByteArray(",\"version\":1,\"date\":\"9999-12-31\"") << true << key << true
            << UpdateOutcome::NotNeeded << false << u"(version 1) is not newer"_s;
        QTest::newRow("statement for another product")
            << QByteArray("newer") << QByteArray(",\"product\":\"Rovix for another mail program\"") << true << key
            << true << UpdateOutcome::Failed << false << u"another product"_s;
        QTest::newRow("driver for a newer program")
            << QByteArray("newer") << QByteArray(",\"minProgram\":\"99.0\"") << true << key << true
            << UpdateOutcome::Failed << false << u"needs Zentrio+ 99.0"_s;
        QTest::newRow("missing key line") << QByteArray("newer") << QByteArray() << true << QString() << true
                                          << UpdateOutcome::NoKey << false << u"no update key"_s;
        QTest::newRow("malformed key line") << QByteArray("newer") << QByteArray() << true << u"c2hvcnQ="_s
                                            << true << UpdateOutcome::NoKey << false << u"not a valid key"_s;
    }

    void outcomes()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, statement);
        QFETCH(bool, online);
        QFETCH(QString, key);
        QFETCH(bool, answer);
        QFETCH(UpdateOutcome, outcome);
        QFETCH(bool, asked);
        QFETCH(QString, said);
        QVERIFY(m_service.switchTo(mode.toStdString(), 0, statement.toStdString()));
        // Port 1 on the loopback: nothing listens there.
        const QString address = online ? m_service.infoAddress() : u"http://127.0.0.1:1/update/update_info.txt"_s;
        UpdateCheck check(m_dir, address, portable(key));
        QStringList questions;
        const UpdateOutcome result = check.run([&](const QString &name) {
            questions << name;
            return answer;
        });
        QCOMPARE(result, outcome);
        QCOMPARE(questions, asked ? QStringList{ u"June release"_s } : QStringList{});
        QVERIFY2(check.failureDetail().contains(said, Qt::CaseInsensitive), qPrintable(check.failureDetail()));

        // The installed driver is never touched, and "update.txt" waits for
        // the next start to load the new one.
        QCOMPARE(TextFile::readBytes(packagedDriver()), m_packaged);
        QCOMPARE(installedFile(), m_installedBefore);
        const UpdateRecord::Pending pending = UpdateRecord::readPending(m_dir);
        if (outcome == UpdateOutcome::Completed) {
            QCOMPARE(TextFile::readBytes(waitingDriver()), m_service.driver);
            QVERIFY(TextFile::readBytes(ReleaseFiles::statementFor(waitingDriver())).contains("version: 2\n"));
            QCOMPARE(pending.version, 2);
            QCOMPARE(pending.checkDate, QDate::currentDate());
            QCOMPARE(looseFiles(), (QStringList{ DriverFileNames::downloaded(),
                                                 ReleaseFiles::statementFor(DriverFileNames::downloaded()) }));
        } else {
            // Nothing that the updater would take, and no part left behind.
            QCOMPARE(looseFiles(), QStringList{});
            QCOMPARE(pending.version, 0);
        }
        QCOMPARE(QDir(programDir()).entryList({ u".update-*"_s }, QDir::Dirs | QDir::Hidden), QStringList{});
    }

    void installedCopyKeepsTheUpdatePerUser()
    {
        // The program's folder is not the data directory: nothing is written
        // beside the program, the verified driver goes to the user's folder.
        QTemporaryDir program;
        QVERIFY(program.isValid());
        TextFile::writeAtomically(program.filePath(DriverFileNames::installed()), m_packaged);
        const DriverChoiceInputs inputs{ program.path(), m_dir.root(), UpdateTestKeys::PublicKey, 1, u"1.0.0"_s };
        UpdateCheck check(m_dir, m_service.infoAddress(), inputs);
        QCOMPARE(check.run([](const QString &) { return true; }), UpdateOutcome::Completed);
        QCOMPARE(QDir(program.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{ DriverFileNames::installed() });
        const QString stored = ReleaseFiles::userDriverPath(m_dir.root(), 2);
        QCOMPARE(TextFile::readBytes(stored), m_service.driver);
        QCOMPARE(chooseDriverToLoad(inputs).path, stored);
        // Owner-only, as everything in the data directory.
        QCOMPARE(QFile::permissions(QFileInfo(stored).absolutePath())
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        // Found once, not offered again.
        QCOMPARE(check.run([](const QString &) { return true; }), UpdateOutcome::NotNeeded);
    }

    void redirectsStayOnSecureAddresses_data()
    {
        QTest::addColumn<QString>("redirected"); // "info" or "statement"
        QTest::addColumn<QString>("to");          // {SERVICE}: the local service
        QTest::addColumn<UpdateOutcome>("outcome");
        QTest::addColumn<QString>("said");
        // Relative addresses in the information go by where it came from.
        QTest::newRow("within the loopback") << u"info"_s << u"{SERVICE}/update/update_info.txt"_s
                                             << UpdateOutcome::Completed << QString();
        QTest::newRow("information to plain http on the web")
            << u"info"_s << u"http://updates.example.invalid/update_info.txt"_s << UpdateOutcome::NoConnection
            << u"not secure"_s;
        QTest::newRow("statement to plain http on the web")
            << u"statement"_s << u"http://updates.example.invalid/release.txt"_s << UpdateOutcome::NoConnection
            << u"not secure"_s;
        // The network layer refuses this one before asking.
        QTest::newRow("statement to a local file") << u"statement"_s << u"file:///etc/passwd"_s
                                                   << UpdateOutcome::NoConnection << u"protocol"_s;
    }

    void redirectsStayOnSecureAddresses()
    {
        QFETCH(QString, redirected);
        QFETCH(QString, to);
        QFETCH(UpdateOutcome, outcome);
        QFETCH(QString, said);
        to.replace(u"{SERVICE}"_s, QString::fromStdString(m_service.base()));
        const std::string target = to.toStdString();
        const std::string service = m_service.base();
        LoopbackServer mirror;
        mirror.http.Get("/info", [&](const httplib::Request &, httplib::Response &response) {
            if (redirected == u"info")
                response.set_redirect(target, 302);
            else
                response.set_content("statement: /release\r\ndriver: " + service + "/update/librovix2.so\r\n",
                                     "text/plain");
        });
        mirror.http.Get("/release", [&](const httplib::Request &, httplib::Response &response) {
            response.set_redirect(target, 302);
        });
        mirror.start();
        UpdateCheck check(m_dir, mirror.url(u"/info"_s), portable());
        QCOMPARE(check.run([](const QString &) { return true; }), outcome);
        if (outcome != UpdateOutcome::Completed) {
            QVERIFY2(check.failureDetail().contains(said), qPrintable(check.failureDetail()));
            QCOMPARE(looseFiles(), QStringList{});
        }
    }

    void cancelledDownloadLeavesNothing()
    {
        QVERIFY(m_service.switchTo("newer", 100));
        UpdateCheck check(m_dir, m_service.infoAddress(), portable());
        bool driverStarted = false;
        connect(&check, &UpdateCheck::downloadStarted, this,
                [&](UpdateCheck::Stage stage) { driverStarted = stage == UpdateCheck::Stage::Driver; });
        qint64 lastReceived = 0;
        connect(&check, &UpdateCheck::downloadProgress, this, [&](qint64 received, qint64 total) {
            lastReceived = received;
            // Cancelled once part of the driver has arrived.
            if (driverStarted && received > 0 && received < total)
                check.cancel();
        });
        QCOMPARE(check.run([](const QString &) { return true; }), UpdateOutcome::Cancelled);
        QVERIFY(lastReceived < m_service.driver.size());
        QCOMPARE(looseFiles(), QStringList{});
        QCOMPARE(installedFile(), m_installedBefore);
    }

    void badDatesEndTheCheckBeforeAsking_data()
    {
        QTest::addColumn<QByteArray>("installed");
        QTest::newRow("month first") << QByteArray("03/01/2026\r\nManual\r\n");
        QTest::newRow("empty file") << QByteArray();
    }

    void badDatesEndTheCheckBeforeAsking()
    {
        QFETCH(QByteArray, installed);
        TextFile::writeAtomically(m_dir.settingsFile(u"update.txt"_s), installed);
        UpdateCheck check(m_dir, m_service.infoAddress(), portable());
        bool asked = false;
        try {
            check.run([&](const QString &) { return asked = true; });
            QFAIL("the check went on");
        } catch (const FileError &error) {
            QCOMPARE(error.path(), m_dir.settingsFile(u"update.txt"_s));
        }
        QVERIFY(!asked);
        QCOMPARE(looseFiles(), QStringList{});
    }

    void missingInstalledFileIsAFileError()
    {
        QVERIFY(QFile::remove(m_dir.settingsFile(u"update.txt"_s)));
        UpdateCheck check(m_dir, m_service.infoAddress(), portable());
        QVERIFY_THROWS_EXCEPTION(FileError, check.run([](const QString &) { return true; }));
    }

    void cleanupTestCase()
    {
        m_service.server->stop();
    }
};

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_updatecheck.moc"
