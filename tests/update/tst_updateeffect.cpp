#include "common/DriverFileNames.h"
#include "app/update/logic/UpdaterLaunch.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

// The updater as the program leaves it behind: the program starts it at exit
// and ends; the updater waits for that, then swaps the driver. The program is
// played by a child process of this test, started from a copy of this test
// program, that launches the updater through the program's own launch code.
class UpdateEffectTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    QDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Gone, or ended and waiting to be collected by whoever adopted it.
    static bool processEnded(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close > 0 && close + 2 < line.size() && (line.at(close + 2) == 'Z' || line.at(close + 2) == 'X');
    }
    static QByteArray bytesOf(const QString &file) { return TextFile::readBytes(file); }

private slots:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_dir = QDir(m_temp->path());
        // The updater sits beside the program, as installed.
        QVERIFY(QFile::copy(QStringLiteral(UPDATER_PATH), path(DriverFileNames::updater())));
        QVERIFY(QFile::copy(QStringLiteral(STUB_V1), path(DriverFileNames::installed())));
    }

    void swapAfterTheProgramEnded_data()
    {
        QTest::addColumn<QString>("downloaded");
        QTest::addColumn<QString>("installedAfter");
        QTest::addColumn<bool>("previousKept");
        QTest::newRow("complete driver") << QStringLiteral(STUB_V2) << QStringLiteral(STUB_V2) << true;
        QTest::newRow("lacking an export") << QStringLiteral(STUB_LACKING) << QStringLiteral(STUB_V1) << false;
        QTest::newRow("not a library") << QStringLiteral(NOT_A_LIBRARY) << QStringLiteral(STUB_V1) << false;
        QTest::newRow("nothing downloaded") << QString() << QStringLiteral(STUB_V1) << false;
    }

    void swapAfterTheProgramEnded()
    {
        QFETCH(QString, downloaded);
        QFETCH(QString, installedAfter);
        QFETCH(bool, previousKept);
        if (!downloaded.isEmpty())
            QVERIFY(QFile::copy(downloaded, path(DriverFileNames::downloaded())));
        const QByteArray before = bytesOf(path(DriverFileNames::installed()));

        // The stand-in program starts the updater, reports its id, and runs
        // until its input closes.
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"UPDATE_EFFECT_TEST_PROGRAM"_s, m_dir.absolutePath());
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 10000);
        const qint64 updaterPid = program.readLine().trimmed().toLongLong();
        QVERIFY(updaterPid > 0);
        QVERIFY(program.state() == QProcess::Running);

        // While the program runs, its driver stays untouched.
        QVERIFY(!processEnded(updaterPid));
        QCOMPARE(bytesOf(path(DriverFileNames::installed())), before);
        QVERIFY(!QFile::exists(path(DriverFileNames::previous())));

        program.closeWriteChannel();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        // The updater is no child of ours: it is done when its process is gone.
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(updaterPid), 20000);

        QCOMPARE(bytesOf(path(DriverFileNames::installed())), bytesOf(installedAfter));
        QVERIFY(!QFile::exists(path(DriverFileNames::downloaded())));
        QCOMPARE(QFile::exists(path(DriverFileNames::previous())), previousKept);
        if (previousKept)
            QCOMPARE(bytesOf(path(DriverFileNames::previous())), before);
        // No staging file is left behind.
        QCOMPARE(m_dir.entryList(QDir::Files).size(), previousKept ? 3 : 2);
    }
};

// In its stand-in role the program starts the updater for its folder, tells
// the updater's id and waits for its input to close, like a program that
// exits when the user says so.
int main(int argc, char *argv[])
{
    const QString programDir = qEnvironmentVariable("UPDATE_EFFECT_TEST_PROGRAM");
    if (!programDir.isEmpty()) {
        QCoreApplication app(argc, argv);
        qint64 pid = 0;
        if (!UpdaterLaunch::start(programDir, &pid))
            return 1;
        std::printf("%lld\n", static_cast<long long>(pid));
        std::fflush(stdout);
        char buffer[64];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    UpdateEffectTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updateeffect.moc"
