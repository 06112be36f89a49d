/*
 * Starts the updater from the program directory, detached, with this process's id and the
 * directory as arguments and its output discarded.
 */
#include "app/update/logic/UpdaterLaunch.h"

#include "common/DriverFileNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace UpdaterLaunch {

bool start(const QString &programDirectory, qint64 *pid)
{
    const QDir dir(programDirectory);
    QProcess process;
    process.setProgram(dir.filePath(DriverFileNames::updater()));
    process.setArguments({ QStringLiteral("--pid"), QString::number(QCoreApplication::applicationPid()),
                           QStringLiteral("--dir"), dir.absolutePath() });
    process.setWorkingDirectory(dir.absolutePath());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Returns false when the program cannot be started; pid is only set on success.
    return process.startDetached(pid);
}

} // namespace UpdaterLaunch
