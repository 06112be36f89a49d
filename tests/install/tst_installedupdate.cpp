// An installed copy (a temporary prefix, a fresh home) takes a driver update
// from the local service's signed release and loads it at its next start; a
// release that is damaged on the disk leaves it on the driver it had, and the
// start says so.
#include "app/update/logic/DriverChoice.h"
#include "common/DriverFileNames.h"
#include "app/update/logic/UpdateCheck.h"
#include "app/update/logic/UpdateFiles.h"
#include "app/update/logic/UpdateRecord.h"
#include "app/update/logic/UpdateSchedule.h"
#include "common/TextFile.h"
#include "tests/update/UpdateServiceFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestInstalledUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void updatesAndLoadsTheNewDriverAtItsNextStart();
    void cleanupTestCase();

private:
    // Starts the installed program in the fresh home and waits until it has
    // mapped a library whose path ends with `driver`; returns its maps.
    QString startAndWaitFor(const QString &driver);
    void stop();
    QString data() const { return m_home.filePath(u".local/share/Zentrio+"_s); }
    QString programDir() const { return m_prefix.filePath(u"lib/zentrio"_s); }

    UpdateServiceFixture m_service;
    QTemporaryDir m_prefix;
    QTemporaryDir m_home;
    QProcess m_program;
};

void TestInstalledUpdate::initTestCase()
{
    QVERIFY(m_prefix.isValid() && m_home.isValid());
    QProcess install;
    install.start(u"cmake"_s, {u"--install"_s, QStringLiteral(BUILD_DIR), u"--prefix"_s, m_prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QCOMPARE(install.exitCode(), 0);
    // What a build with a release key installs: line 6 of the installation's
    // deployment values.
    TextFile::writeAtomically(QDir(programDir()).filePath(u"deployment.txt"_s),
                              "\r\n\r\n\r\n\r\n\r\n" + UpdateTestKeys::PublicKey.toLatin1() + "\r\n");
    QVERIFY(m_service.start());
    QVERIFY(m_service.server->updates().setSigningSeed(UpdateTestKeys::SigningSeed));
    // The release is the built driver itself, under a higher version.
    QVERIFY(m_service.server->updates().loadDriver(ROVIX_LIBRARY));
}

QString TestInstalledUpdate::startAndWaitFor(const QString &driver)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, m_home.path());
    env.remove(u"XDG_DATA_HOME"_s);
    env.remove(u"XDG_CONFIG_HOME"_s);
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::SeparateChannels);
    m_program.start(m_prefix.filePath(u"bin/zentrio"_s), {});
    if (!m_program.waitForStarted())
        return {};
    QString maps;
    const QString mapsPath = u"/proc/%1/maps"_s.arg(m_program.processId());
    (void)QTest::qWaitFor([&] {
        QFile file(mapsPath);
        if (file.open(QIODevice::ReadOnly))
            maps = QString::fromLocal8Bit(file.readAll());
        return maps.contains(driver) || m_program.state() != QProcess::Running;
    }, 60000);
    return maps;
}

void TestInstalledUpdate::stop()
{
    m_program.terminate();
    if (!m_program.waitForFinished(20000)) {
        m_program.kill();
        m_program.waitForFinished(10000);
    }
}

void TestInstalledUpdate::updatesAndLoadsTheNewDriverAtItsNextStart()
{
    const QString packaged = QDir(programDir()).filePath(DriverFileNames::installed());
    // First start: the per-user folder is made, the packaged driver loaded.
    QVERIFY(startAndWaitFor(packaged).contains(packaged));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data() + u"/SETTINGS/update.txt"_s), 30000);
    stop();

    // The check, as "Update" runs it in that copy.
    const DataDirectory dir(data());
    const DriverChoiceInputs inputs{ programDir(), data(), UpdateRecord::keyLine(dir, programDir()),
                                     ReleaseFiles::packagedDriverVersion(), ReleaseFiles::programVersion() };
    QCOMPARE(inputs.publicKey, UpdateTestKeys::PublicKey);
    QVERIFY(m_service.switchTo("newer"));
    UpdateCheck check(dir, m_service.infoAddress(), inputs);
    QCOMPARE(check.run([](const QString &) { return true; }), UpdateOutcome::Completed);
    // Nothing beside the program.
    QVERIFY(!QFile::exists(QDir(programDir()).filePath(DriverFileNames::downloaded())));

    // The next start loads it and only then advances "update.txt".
    const QString updated = ReleaseFiles::userDriverPath(data(), 2);
    QVERIFY(startAndWaitFor(updated).contains(updated));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dir.settingsFile(UpdateRecord::PendingFile)), 30000);
    QCOMPARE(UpdateFiles::readInstalled(dir).releaseDate, UpdateSchedule::dateText(QDate::currentDate()));
    stop();

    // A later release arrives whole but is damaged on the disk afterwards.
    QVERIFY(m_service.switchTo("newer", 0, ",\"version\":3"));
    QCOMPARE(check.run([](const QString &) { return true; }), UpdateOutcome::Completed);
    const QString damaged = ReleaseFiles::userDriverPath(data(), 3);
    QByteArray bytes = TextFile::readBytes(damaged);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    TextFile::writeAtomically(damaged, bytes);

    QVERIFY(startAndWaitFor(updated).contains(updated));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += m_program.readAllStandardError())
                                 .contains("The driver update could not be applied: version 3: the driver file is "
                                           "not the one"),
                             30000);
    QVERIFY(!QFile::exists(damaged));
    stop();
}

void TestInstalledUpdate::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning)
        stop();
    m_service.server->stop();
}

QTEST_GUILESS_MAIN(TestInstalledUpdate)
#include "tst_installedupdate.moc"
