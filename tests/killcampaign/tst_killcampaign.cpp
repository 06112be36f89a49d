/*
 * Runs each campaign operation in a child copy of this same executable with the kill-point library
 * preloaded, and checks the data directory each killed child leaves behind. killAtEveryCall first
 * runs the operation once with no kill point, which yields the counted calls and lets the
 * Catalogue learn the starting and the final data. It then walks kill points up to total + 1 at a
 * stride, each on a freshly prepared directory, runs nextStart and collects losses and leftovers.
 * main dispatches to runAsChild on "--child operation root". The child reports "calls N" or "error
 * message" on standard output, and runChild parses that.
 */
#include "tests/killcampaign/CampaignFolders.h"
#include "tests/killcampaign/CampaignOperations.h"

#include "common/FileError.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <dlfcn.h>

// Each writing operation runs in a child process that kills itself with
// SIGKILL at its N-th file-system call (the KillPoint library, preloaded),
// for N = 1, 2, ... until the operation runs through; after every kill the
// data directory must hold every message whole in its source or its target,
// no cut file, no transient name, whole settings, and list completely.
//
// By default a sample of the kill points is tried (about ZENTRIO_KILL_SAMPLES
// per operation); ZENTRIO_KILL_EVERY=1 tries every one.
class TestKillCampaign : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killAtEveryCall_data();
    void killAtEveryCall();
    void cleanupTestCase();

private:
    // The result of one child run. killed is set when the child ended by crash, calls holds the
    // count the child printed after running through, and error holds a timeout note or the child's
    // output after a nonzero exit.
    struct Outcome
    {
        bool killed = false;
        long calls = 0;
        QString error;
    };
    Outcome runChild(const QString &operation, const QString &root, long killAt);

    // One summary line per operation, printed together by cleanupTestCase.
    QStringList m_figures;
};

namespace {

// Finds zentrio_kill_arm in the running process. Without the preloaded library the lookup yields
// null and nothing is called. The child hands this to CampaignOperations::run as its callback.
void arm()
{
    using Arm = void (*)();
    if (auto f = reinterpret_cast<Arm>(dlsym(RTLD_DEFAULT, "zentrio_kill_arm")))
        f();
}

// Yields -1 without the library, so the parent's total is not above zero and the preload message
// fails the test.
long countSoFar()
{
    using Count = long (*)();
    auto f = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "zentrio_kill_count"));
    return f ? f() : -1;
}

// main passes exactly four arguments here, so argv[2] is the operation and argv[3] the data root.
// A FileError ends the child with code 3, which runChild treats as an error.
int runAsChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString operation = QString::fromLocal8Bit(argv[2]);
    const DataDirectory dir(QString::fromLocal8Bit(argv[3]));
    try {
        CampaignOperations::run(operation, dir, arm);
    } catch (const FileError &e) {
        std::printf("error %s\n", qPrintable(e.message()));
        return 3;
    }
    std::printf("calls %ld\n", countSoFar());
    return 0;
}

} // namespace

void TestKillCampaign::initTestCase()
{
    // The path is fixed when the test is built; if nothing is there, the whole test case is
    // skipped.
    if (!QFileInfo::exists(QStringLiteral(ZENTRIO_KILLPOINT_LIBRARY)))
        QSKIP("the kill point library is not built");
}

// Passes the kill point and the root to the library through the environment. The reference run
// passes 0 and then expects neither a kill nor an error.
TestKillCampaign::Outcome TestKillCampaign::runChild(const QString &operation, const QString &root, long killAt)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZENTRIO_KILLPOINT_LIBRARY));
    env.insert(QStringLiteral("ZENTRIO_KILL_AT"), QString::number(killAt));
    env.insert(QStringLiteral("ZENTRIO_KILL_ROOT"), root);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), operation, root});
    Outcome outcome;
    // After 60 seconds the child is killed and reaped, so no process is left behind, and the run
    // counts as an error.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        outcome.error = QStringLiteral("child did not end");
        return outcome;
    }
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    // Any crash exit counts as the kill; the output of a killed child is not read.
    if (child.exitStatus() == QProcess::CrashExit) {
        outcome.killed = true;
        return outcome;
    }
    // Covers the FileError exit code 3; standard output and standard error together become the
    // failure message.
    if (child.exitCode() != 0) {
        outcome.error = out + QString::fromLocal8Bit(child.readAllStandardError());
        return outcome;
    }
    // Without a "calls " line the section is empty and toLong gives 0.
    outcome.calls = out.section(QStringLiteral("calls "), 1).trimmed().toLong();
    return outcome;
}

void TestKillCampaign::killAtEveryCall_data()
{
    QTest::addColumn<QString>("operation");
    for (const QString &operation : CampaignOperations::names())
        QTest::newRow(qPrintable(operation)) << operation;
}

void TestKillCampaign::killAtEveryCall()
{
    QFETCH(QString, operation);

    // The operation run through once: what it starts from and ends with.
    CampaignFolders::Catalogue catalogue;
    long total = 0;
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const DataDirectory dir(temp.path());
        CampaignOperations::prepare(operation, dir);
        catalogue.learn(dir, true);
        catalogue.driver = CampaignOperations::updateDriverBytes();
        const Outcome whole = runChild(operation, temp.path(), 0);
        QVERIFY2(whole.error.isEmpty() && !whole.killed, qPrintable(whole.error));
        catalogue.learn(dir, false);
        total = whole.calls;
        // Zero or less means the child could not count, most likely because the library was not
        // preloaded.
        QVERIFY2(total > 0, "the operation made no counted call: is the library preloaded?");
    }

    const bool every = qEnvironmentVariableIntValue("ZENTRIO_KILL_EVERY") != 0;
    // ZENTRIO_KILL_SAMPLES set to 0, to a negative number or to text still gives at least one
    // sample.
    const int samples = qMax(1, qEnvironmentVariableIsSet("ZENTRIO_KILL_SAMPLES")
                                    ? qEnvironmentVariableIntValue("ZENTRIO_KILL_SAMPLES")
                                    : 6);
    // Example: total 20 and 6 samples give stride 3; the loop then starts at 1 + (20 % 3) / 2 = 2
    // and tries 2, 5, 8, … so the sampled points sit centred in the range.
    const long stride = every ? 1 : qMax(1L, total / samples);
    int tried = 0;
    int leftovers = 0;
    QStringList losses;
    // The last point is total + 1: the run that goes through.
    for (long n = every ? 1 : 1 + (total % stride) / 2; n <= total + 1; n += stride) {
        // Each kill point starts from a newly prepared directory, so the damage from one kill
        // never carries into the next.
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const DataDirectory dir(temp.path());
        CampaignOperations::prepare(operation, dir);
        const Outcome outcome = runChild(operation, temp.path(), n);
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        ++tried;
        try {
            // A failing next start is recorded as a loss instead of ending the test, so the
            // remaining kill points still run.
            CampaignOperations::nextStart(dir);
        } catch (const FileError &e) {
            losses << QStringLiteral("kill at call %1: the next start fails: %2").arg(n).arg(e.message());
        }
        const auto findings =
            CampaignFolders::inspect(dir, catalogue, CampaignOperations::mayLeavePartialFiles(operation));
        leftovers += findings.leftovers;
        for (const QString &loss : findings.losses)
            losses << QStringLiteral("kill at call %1: %2").arg(n).arg(loss);
        // A child that was not killed means n lay past the operation's last call, so no later
        // point can add anything.
        if (!outcome.killed)
            break;
    }
    const QString figure = QStringLiteral("%1: %2 kill points tried of %3 calls, %4 losses, %5 hidden leftovers")
                               .arg(operation)
                               .arg(tried)
                               .arg(total)
                               .arg(losses.size())
                               .arg(leftovers);
    m_figures << figure;
    // Shown as soon as the operation ends, besides the summary printed at cleanup.
    qInfo().noquote() << figure;
    QVERIFY2(losses.isEmpty(), qPrintable(losses.join(u'\n')));
}

void TestKillCampaign::cleanupTestCase()
{
    for (const QString &figure : std::as_const(m_figures))
        std::printf("kill campaign | %s\n", qPrintable(figure));
}

int main(int argc, char **argv)
{
    // The same executable serves as the child; any other command line goes to the test library.
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0)
        return runAsChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestKillCampaign test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killcampaign.moc"
