/*
 * Runs the test executable a second time from a hard link or copy in a fresh folder beside it, and
 * hands back that run's exit code. The second run carries an environment marker, finds it at once
 * and returns nothing, so the work happens only in the copy.
 */
#include "tests/support/Relocation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Qt::StringLiterals;

std::optional<int> runFromFreshFolder(int argc, char *argv[])
{
    static const char *const Marker = "ZENTRIO_TEST_RELOCATED";
    // Set only in the child's environment below, so the copy never relocates again.
    if (!qEnvironmentVariableIsEmpty(Marker))
        return std::nullopt;
    // Needed only to learn the executable's path and arguments.
    QCoreApplication probe(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    // Made beside the executable, for example "tst_list-XXXXXX"; it is removed when this function
    // returns, after the child has finished.
    QTemporaryDir folder(QCoreApplication::applicationDirPath() + u'/' + QFileInfo(self).fileName()
                         + u"-XXXXXX"_s);
    const QString copy = folder.filePath(QFileInfo(self).fileName());
    // A hard link, not a symbolic one: the executable's path must be the copy's.
    if (!folder.isValid() || (::link(qPrintable(self), qPrintable(copy)) != 0 && !QFile::copy(self, copy)))
        qFatal("cannot place %s in a data directory of its own", qPrintable(self));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(Marker), u"1"_s);
    child.setProcessEnvironment(env);
    child.start(copy, QCoreApplication::arguments().mid(1));
    child.waitForFinished(-1);
    // A crashed or killed child counts as exit code 1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}
