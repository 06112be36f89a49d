// update_effect: started by Zentrio at exit when a new web-mail driver was
// downloaded. It waits for the program to end, then puts the new driver in
// place (see DriverSwap).
//
//   update_effect --pid <program's process id> --dir <program's directory>
//
// Without --dir it works in its own directory, where the program installs it.

#include "updater/DriverSwap.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

constexpr int WaitLimitMs = 10 * 60 * 1000;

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
    QString directory = QCoreApplication::applicationDirPath();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == u"--pid" && i + 1 < args.size())
            pid = args.at(++i).toLongLong();
        else if (args.at(i) == u"--dir" && i + 1 < args.size())
            directory = args.at(++i);
        else {
            out << "usage: update_effect [--pid N] [--dir DIRECTORY]\n";
            return 2;
        }
    }

    out << "waiting for process " << pid << Qt::endl;
    if (!DriverSwap::waitForProcessEnd(pid, WaitLimitMs)) {
        // Replacing a library under a running program is what must not
        // happen; the download waits for the next exit.
        out << "the program is still running; nothing replaced" << Qt::endl;
        return 3;
    }

    QString detail;
    switch (DriverSwap::replace(directory, &detail)) {
    case DriverSwap::Result::NothingToDo:
        out << "no downloaded driver" << Qt::endl;
        return 0;
    case DriverSwap::Result::Replaced:
        out << "driver replaced" << Qt::endl;
        return 0;
    case DriverSwap::Result::Rejected:
        out << "new driver refused, previous one restored: " << detail << Qt::endl;
        return 1;
    case DriverSwap::Result::Failed:
        break;
    }
    out << "driver not replaced: " << detail << Qt::endl;
    return 4;
}
