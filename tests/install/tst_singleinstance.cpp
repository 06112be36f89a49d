// The program started twice on one data directory: the second start hands over
// to the first and ends; on another data directory it runs.
#include "app/window/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartHandsOverAndEnds();
    void otherDataDirectoryRuns();
    void socketLivesInTheUsersRuntimeFolder();

private:
    // A portable installation in a folder of its own: the program, its driver
    // and a SETTINGS folder, so that the folder is the data directory.
    static bool installPortable(const QString &folder);
    static void startProgram(QProcess &process, const QString &folder);
};

void TestSingleInstance::socketLivesInTheUsersRuntimeFolder()
{
    QTemporaryDir runtime;
    QTemporaryDir data;
    QVERIFY(runtime.isValid() && data.isValid());
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString name = SingleInstance::serverName(DataDirectory(data.path()));
    QVERIFY2(name.startsWith(runtime.path() + u"/zentrio-"_s), qPrintable(name));
    {
        SingleInstance first(DataDirectory(data.path()));
        QVERIFY(first.claim());
        QVERIFY(QFileInfo(name).exists());
        // A second claim finds the lock and reaches the first through it.
        SingleInstance second(DataDirectory(data.path()));
        QVERIFY(!second.claim());
        QCOMPARE(second.notice(), QString());
    }
    if (before.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", before);
}

bool TestSingleInstance::installPortable(const QString &folder)
{
    return QFile::copy(QStringLiteral(ZENTRIO_PROGRAM), folder + u"/zentrio"_s)
           && QFile::copy(QStringLiteral(ROVIX_LIBRARY), folder + u"/librovix.so"_s)
           && QDir().mkpath(DataDirectory(folder).settingsPath());
}

void TestSingleInstance::startProgram(QProcess &process, const QString &folder)
{
    process.setProgram(folder + u"/zentrio"_s);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
}

void TestSingleInstance::secondStartHandsOverAndEnds()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(installPortable(folder.path()));

    // This test is the first program.
    SingleInstance first(DataDirectory(folder.path()));
    QVERIFY(first.claim());
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    QProcess second;
    startProgram(second, folder.path());
    QVERIFY(activated.wait(30000));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
}

void TestSingleInstance::otherDataDirectoryRuns()
{
    QTemporaryDir mine;
    QTemporaryDir other;
    QVERIFY(mine.isValid() && other.isValid());
    QVERIFY(installPortable(other.path()));
    SingleInstance first(DataDirectory(mine.path()));
    QVERIFY(first.claim());

    QProcess program;
    startProgram(program, other.path());
    // It takes its own directory and keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(other.path() + u"/.zentrio.lock"_s), 30000);
    QVERIFY(!program.waitForFinished(1000));
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
