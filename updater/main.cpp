// update_effect: started by a portable Zentrio at exit when a new web-mail
// driver was downloaded. It waits for the program to end, then puts the new
// driver in place once it has verified it (see DriverSwap), and leaves what it
// did in "SETTINGS/update_result.txt" for the program's next start.
//
//   update_effect --pid <program's process id> [--dir <its own directory>]
//
// It works only in its own directory: that is where a portable program, its
// driver and its settings live together.

#include "app/update/logic/UpdateRecord.h"
#include "common/FileError.h"
#include "updater/DriverSwap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

constexpr int WaitLimitMs = 10 * 60 * 1000;

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
}

} // namespace

int main(int argc, char *argv[])
{
    // Loading the driver to check it brings in the browser engine, which
    // wants this set before any application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    qint64 pid = 0;
    const QString ownDirectory = QCoreApplication::applicationDirPath();
    QString directory = ownDirectory;
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == u"--pid" && i + 1 < args.size())
            pid = args.at(++i).toLongLong();
        else if (args.at(i) == u"--dir" && i + 1 < args.size())
            directory = args.at(++i);
        else {
            out << "usage: update_effect --pid N [--dir DIRECTORY]\n";
            return 2;
        }
    }
    // Without the program's id there is nothing to wait for, and replacing a
    // library under a running program is what must not happen.
    if (pid <= 0) {
        out << "refused: --pid must name the program's process" << Qt::endl;
        return 2;
    }
    // Another folder would have this updater swap libraries that some other
    // program loads.
    if (canonical(directory) != canonical(ownDirectory)) {
        out << "refused: --dir " << directory << " is not this updater's own folder" << Qt::endl;
        return 2;
    }
    const DataDirectory data(ownDirectory);
    if (!QFileInfo(data.settingsPath()).isDir()) {
        out << "refused: " << ownDirectory << " is not a portable copy (no SETTINGS folder)" << Qt::endl;
        return 2;
    }

    out << "waiting for process " << pid << Qt::endl;
    if (!DriverSwap::waitForProcessEnd(pid, WaitLimitMs)) {
        // The download waits for the next exit.
        out << "the program is still running; nothing replaced" << Qt::endl;
        return 3;
    }

    QString detail;
    qint64 version = 0;
    const DriverSwap::Result result =
        DriverSwap::replace(ownDirectory, UpdateRecord::keyLine(data, ownDirectory), &detail, &version);
    UpdateRecord::UpdaterResult record;
    record.present = true;
    record.version = version;
    int code = 0;
    switch (result) {
    case DriverSwap::Result::NothingToDo:
        out << "no downloaded driver" << Qt::endl;
        return 0;
    case DriverSwap::Result::Replaced:
        out << "driver replaced" << Qt::endl;
        record.applied = true;
        break;
    case DriverSwap::Result::Rejected:
        out << "new driver refused, previous one kept: " << detail << Qt::endl;
        record.reason = detail;
        code = 1;
        break;
    case DriverSwap::Result::Failed:
        out << "driver not replaced: " << detail << Qt::endl;
        record.reason = detail;
        code = 4;
        break;
    }
    try {
        UpdateRecord::writeUpdaterResult(data, record);
    } catch (const FileError &error) {
        out << "the result could not be recorded: " << error.message() << Qt::endl;
    }
    return code;
}
