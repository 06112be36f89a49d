/*
 * Runs UpdateCheck::run end to end against the local update service in each of its modes. Each
 * case checks the returned UpdateOutcome, which release names reach the question callback, which
 * loose files remain in the data directory root, and what update.txt holds afterwards.
 * initTestCase starts the service once. init gives each test a fresh data directory, with
 * update.txt at an older date, and sets the service back to "newer". An unreadable or missing
 * update.txt makes run throw FileError instead of returning an outcome.
 */
#include "app/update/logic/DriverFileNames.h"
#include "app/update/logic/UpdateCheck.h"
#include "app/update/logic/UpdateFiles.h"
#include "common/FileError.h"
#include "common/TextFile.h"
#include "tests/update/UpdateServiceFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets UpdateOutcome serve as a data column for QFETCH.
Q_DECLARE_METATYPE(UpdateOutcome)

// The update check against the local service, every outcome: what it
// reports, what lands in the program's directory and what "update.txt" says
// afterwards.
class UpdateCheckTest : public QObject
{
    Q_OBJECT

public:
    // Before the application: the test's clients talk to a service in this process.
    static void initMain() { WebmailServer::ignoreBrokenPipes(); }

private:
    // One service for the whole test case, started in initTestCase and stopped in cleanupTestCase.
    UpdateServiceFixture m_service;
    std::unique_ptr<QTemporaryDir> m_temp;
    DataDirectory m_dir;

    // Where a completed check leaves the driver: under its downloaded name in the data directory
    // root.
    QString driverPath() const { return QDir(m_dir.root()).filePath(DriverFileNames::downloaded()); }
    QByteArray installedFile() const { return TextFile::readBytes(m_dir.settingsFile(u"update.txt"_s)); }
    // Everything in the program's directory but the folders.
    QStringList looseFiles() const { return QDir(m_dir.root()).entryList(QDir::Files | QDir::Hidden); }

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
        TextFile::writeAtomically(m_dir.settingsFile(u"update.txt"_s), "01.03.2026\r\nOnce at week\r\n");
        // An earlier test may have left the service in another mode.
        QVERIFY(m_service.switchTo("newer"));
    }

    // answer is the callback's reply to the question; asked says whether the question must have
    // been put at all.
    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<UpdateOutcome>("outcome");
        QTest::addColumn<bool>("asked");

        const QString key = UpdateTestKeys::PublicKey;
        QTest::newRow("no connection") << QByteArray("newer") << false << key << true << UpdateOutcome::NoConnection
                                       << false;
        QTest::newRow("no newer release") << QByteArray("none") << true << key << true << UpdateOutcome::NotNeeded
                                          << false;
        QTest::newRow("declined") << QByteArray("newer") << true << key << false << UpdateOutcome::Declined << true;
        QTest::newRow("downloaded and verified") << QByteArray("newer") << true << key << true
                                                 << UpdateOutcome::Completed << true;
        QTest::newRow("download fails") << QByteArray("fails") << true << key << true << UpdateOutcome::Failed
                                        << true;
        QTest::newRow("tampered file refused") << QByteArray("tampered") << true << key << true
                                               << UpdateOutcome::Failed << true;
        // The wrong-key and no-key rows still reach the question; they fail only after the user
        // has said yes.
        QTest::newRow("signed with another key") << QByteArray("newer") << true << UpdateTestKeys::ForeignKey
                                                 << true << UpdateOutcome::Failed << true;
        QTest::newRow("no key installed") << QByteArray("newer") << true << QString() << true
                                          << UpdateOutcome::Failed << true;
    }

    void outcomes()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, online);
        QFETCH(QString, key);
        QFETCH(bool, answer);
        QFETCH(UpdateOutcome, outcome);
        QFETCH(bool, asked);
        QVERIFY(m_service.switchTo(mode.toStdString()));
        // Port 1 on the loopback: nothing listens there.
        const QString address = online ? m_service.infoAddress() : u"http://127.0.0.1:1/update/update_info.txt"_s;
        UpdateCheck check(m_dir, address, key);
        QStringList questions;
        // Records every name it is asked about and replies with the row's answer.
        const UpdateOutcome result = check.run([&](const QString &name) {
            questions << name;
            return answer;
        });
        QCOMPARE(result, outcome);
        QCOMPARE(questions, asked ? QStringList{ u"June release"_s } : QStringList{});

        // The maker's file is kept whenever it arrived.
        QCOMPARE(QFile::exists(m_dir.settingsFile(u"update_info.txt"_s)), online);
        if (outcome == UpdateOutcome::Completed) {
            QCOMPARE(TextFile::readBytes(driverPath()), m_service.driver);
            // Not the temporary file's owner-only permissions.
            QVERIFY(QFile::permissions(driverPath()) & QFile::ReadOther);
            // The first line takes the release's date and the schedule line is kept.
            QCOMPARE(installedFile(), QByteArray("15.06.2026\r\nOnce at week\r\n"));
            // The downloaded driver is the only loose file, so no temporary file is left next to
            // it.
            QCOMPARE(looseFiles(), QStringList{ DriverFileNames::downloaded() });
        } else {
            // Nothing that the updater would take, no part left behind, and
            // the installed release unchanged.
            QCOMPARE(looseFiles(), QStringList{});
            QCOMPARE(installedFile(), QByteArray("01.03.2026\r\nOnce at week\r\n"));
        }
    }

    // update.txt already carries the release's own date, so only a strictly later release date
    // counts as newer.
    void sameDateIsNotNewer()
    {
        TextFile::writeAtomically(m_dir.settingsFile(u"update.txt"_s), "15.06.2026\r\nManual\r\n");
        UpdateCheck check(m_dir, m_service.infoAddress(), UpdateTestKeys::PublicKey);
        QCOMPARE(check.run([](const QString &) { return true; }), UpdateOutcome::NotNeeded);
    }

    void cancelledDownloadLeavesNothing()
    {
        // A 100 ms delay per chunk spreads the driver over many progress signals, so the cancel
        // lands part-way through it.
        QVERIFY(m_service.switchTo("newer", 100));
        UpdateCheck check(m_dir, m_service.infoAddress(), UpdateTestKeys::PublicKey);
        bool driverStarted = false;
        // Only the driver stage arms the cancel, so earlier downloads such as the statement finish
        // normally.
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
        // The cancel stopped the transfer before the whole driver was received.
        QVERIFY(lastReceived < m_service.driver.size());
        QCOMPARE(looseFiles(), QStringList{});
        QCOMPARE(installedFile(), QByteArray("01.03.2026\r\nOnce at week\r\n"));
    }

    void badDatesEndTheCheckBeforeAsking_data()
    {
        QTest::addColumn<QByteArray>("installed");
        // A month-first date and an empty file both fail to give a date.
        QTest::newRow("month first") << QByteArray("03/01/2026\r\nManual\r\n");
        QTest::newRow("empty file") << QByteArray();
    }

    void badDatesEndTheCheckBeforeAsking()
    {
        QFETCH(QByteArray, installed);
        TextFile::writeAtomically(m_dir.settingsFile(u"update.txt"_s), installed);
        UpdateCheck check(m_dir, m_service.infoAddress(), UpdateTestKeys::PublicKey);
        bool asked = false;
        try {
            // The lambda assigns true and returns it, so any question would be both recorded and
            // accepted.
            check.run([&](const QString &) { return asked = true; });
            QFAIL("the check went on");
        } catch (const FileError &error) {
            // The error names update.txt's path, so the user can be told which file is wrong.
            QCOMPARE(error.path(), m_dir.settingsFile(u"update.txt"_s));
        }
        QVERIFY(!asked);
        QCOMPARE(looseFiles(), QStringList{});
    }

    void missingInstalledFileIsAFileError()
    {
        QVERIFY(QFile::remove(m_dir.settingsFile(u"update.txt"_s)));
        UpdateCheck check(m_dir, m_service.infoAddress(), UpdateTestKeys::PublicKey);
        // A missing update.txt is reported the same way as an unreadable date.
        QVERIFY_THROWS_EXCEPTION(FileError, check.run([](const QString &) { return true; }));
    }

    void cleanupTestCase()
    {
        m_service.server->stop();
    }
};

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_updatecheck.moc"
