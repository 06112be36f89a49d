#include "app/update/logic/DriverChoice.h"
#include "app/update/logic/ReleaseStatement.h"
#include "app/update/logic/UpdateRecord.h"
#include "common/DriverFileNames.h"
#include "app/update/logic/UpdaterLaunch.h"
#include "common/TextFile.h"
#include "tests/update/TestReleases.h"
#include "tests/update/UpdateTestKeys.h"

#include <QCryptographicHash>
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

    // The maker's statement for a library's bytes.
    static QByteArray statementOf(const QByteArray &library) { return TestReleases::signedRelease(library); }
    UpdateRecord::UpdaterResult result() const { return UpdateRecord::readUpdaterResult(DataDirectory(m_dir.path())); }
    // Runs the updater by hand, as someone (or something) else might.

private slots:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_dir = QDir(m_temp->path());
        // The updater sits beside the program, as installed.
        QVERIFY(QFile::copy(QStringLiteral(UPDATER_PATH), path(DriverFileNames::updater())));
        QVERIFY(QFile::copy(QStringLiteral(STUB_V1), path(DriverFileNames::installed())));
        // A portable copy, with the key it trusts in its settings.
        QVERIFY(QDir().mkpath(path(u"SETTINGS"_s)));
        TextFile::writeAtomically(path(u"SETTINGS/deployment.txt"_s),
                                  "\r\n\r\n\r\n\r\n\r\n" + UpdateTestKeys::PublicKey.toLatin1() + "\r\n");
    }

    void swapAfterTheProgramEnded_data()
    {
        QTest::addColumn<QString>("downloaded");
        QTest::addColumn<QString>("statementFor"); // the library the statement describes
        QTest::addColumn<QString>("installedAfter");
        QTest::addColumn<bool>("previousKept");
        QTest::addColumn<QString>("logged"); // "applied", or part of the reason, or empty for no log
        QTest::newRow("complete driver") << QStringLiteral(STUB_V2) << QStringLiteral(STUB_V2)
                                         << QStringLiteral(STUB_V2) << true << u"applied"_s;
        QTest::newRow("lacking an export") << QStringLiteral(STUB_LACKING) << QStringLiteral(STUB_LACKING)
                                           << QStringLiteral(STUB_V1) << false << u"lacks SendMail"_s;
        QTest::newRow("not a library") << QStringLiteral(NOT_A_LIBRARY) << QStringLiteral(NOT_A_LIBRARY)
                                       << QStringLiteral(STUB_V1) << false << u"Cannot load library"_s;
        // Never loaded: its constructors would run with the user's rights.
        QTest::newRow("a good statement of other bytes")
            << QStringLiteral(STUB_LACKING) << QStringLiteral(STUB_V2) << QStringLiteral(STUB_V1) << false
            << u"has "_s;
        QTest::newRow("no statement") << QStringLiteral(STUB_V2) << QString() << QStringLiteral(STUB_V1) << false
                                      << u"statement cannot be read"_s;
        QTest::newRow("nothing downloaded") << QString() << QString() << QStringLiteral(STUB_V1) << false
                                            << QString();
    }

    void swapAfterTheProgramEnded()
    {
        QFETCH(QString, downloaded);
        QFETCH(QString, statementFor);
        QFETCH(QString, installedAfter);
        QFETCH(bool, previousKept);
        QFETCH(QString, logged);
        if (!downloaded.isEmpty())
            QVERIFY(QFile::copy(downloaded, path(DriverFileNames::downloaded())));
        if (!statementFor.isEmpty())
            TextFile::writeAtomically(ReleaseFiles::statementFor(path(DriverFileNames::downloaded())),
                                      statementOf(bytesOf(statementFor)));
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
        QVERIFY(!QFile::exists(ReleaseFiles::statementFor(path(DriverFileNames::downloaded()))));
        QCOMPARE(QFile::exists(path(DriverFileNames::previous())), previousKept);
        if (previousKept) {
            QCOMPARE(bytesOf(path(DriverFileNames::previous())), before);
            // The new driver's statement is kept beside it: the next check
            // compares with its version.
            const DriverChoiceInputs inputs{ m_dir.path(), m_dir.path(), UpdateTestKeys::PublicKey, 1, u"1.0.0"_s };
            QCOMPARE(versionOfLoaded(inputs, path(DriverFileNames::installed())), 2);
        } else {
            QVERIFY(!QFile::exists(ReleaseFiles::statementFor(path(DriverFileNames::installed()))));
        }
        // The next start reads what happened.
        const UpdateRecord::UpdaterResult record = result();
        QCOMPARE(record.present, !logged.isEmpty());
        if (logged == u"applied") {
            QVERIFY(record.applied);
            QCOMPARE(record.version, 2);
        } else if (!logged.isEmpty()) {
            QVERIFY(!record.applied);
            QVERIFY2(record.reason.contains(logged), qPrintable(record.reason));
        }
        // No staging file is left behind.
        QCOMPARE(m_dir.entryList(QDir::Files).size(), previousKept ? 4 : 2);
    }

    void updaterRefusesToBeMisused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("no process to wait for") << QStringList{} << u"--pid"_s;
        QTest::newRow("process id 0") << QStringList{ u"--pid"_s, u"0"_s } << u"--pid"_s;
        QTest::newRow("a negative process id") << QStringList{ u"--pid"_s, u"-1"_s } << u"--pid"_s;
        QTest::newRow("a foreign folder") << QStringList{ u"--pid"_s, u"999999"_s, u"--dir"_s, u"{OTHER}"_s }
                                          << u"not this updater's own folder"_s;
    }

    void updaterRefusesToBeMisused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        // A folder with a download of its own that must stay as it is.
        QTemporaryDir other;
        QVERIFY(other.isValid());
        QVERIFY(QFile::copy(QStringLiteral(STUB_V1), other.filePath(DriverFileNames::installed())));
        QVERIFY(QFile::copy(QStringLiteral(STUB_V2), other.filePath(DriverFileNames::downloaded())));
        QVERIFY(QFile::copy(QStringLiteral(STUB_V2), path(DriverFileNames::downloaded())));
        TextFile::writeAtomically(ReleaseFiles::statementFor(path(DriverFileNames::downloaded())),
                                  statementOf(bytesOf(QStringLiteral(STUB_V2))));
        arguments.replaceInStrings(u"{OTHER}"_s, other.path());

        QProcess updater;
        updater.start(path(DriverFileNames::updater()), arguments);
        QVERIFY(updater.waitForFinished(20000));
        QCOMPARE(updater.exitCode(), 2);
        const QString output = QString::fromUtf8(updater.readAllStandardOutput());
        QVERIFY2(output.contains(u"refused"_s) && output.contains(said), qPrintable(output));
        QCOMPARE(bytesOf(path(DriverFileNames::installed())), bytesOf(QStringLiteral(STUB_V1)));
        QVERIFY(QFile::exists(path(DriverFileNames::downloaded())));
        QCOMPARE(bytesOf(other.filePath(DriverFileNames::installed())), bytesOf(QStringLiteral(STUB_V1)));
        QVERIFY(QFile::exists(other.filePath(DriverFileNames::downloaded())));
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
