#include "updater/DriverSwap.h"

#include "app/update/logic/DriverChoice.h"
#include "app/update/logic/DriverFileNames.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QThread>

#include <filesystem>
#include <system_error>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

namespace DriverSwap {

namespace {

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool renameOver(const QString &from, const QString &to, QString *detail)
{
    std::error_code code;
    std::filesystem::rename(fsPath(from), fsPath(to), code);
    if (code && detail)
        *detail = QStringLiteral("%1 -> %2: %3").arg(from, to, QString::fromLocal8Bit(code.message()));
    return !code;
}

// A second name for the installed driver, made whole before it takes the kept
// name: a hard link where the file system has them, else a copy.
bool keepCopy(const QString &installed, const QString &kept, QString *detail)
{
    const QString staging = kept + QStringLiteral(".new");
    std::error_code code;
    std::filesystem::remove(fsPath(staging), code);
    std::filesystem::create_hard_link(fsPath(installed), fsPath(staging), code);
    if (code) {
        code.clear();
        std::filesystem::copy_file(fsPath(installed), fsPath(staging),
                                   std::filesystem::copy_options::overwrite_existing, code);
    }
    if (code) {
        if (detail)
            *detail = QStringLiteral("cannot keep %1: %2").arg(installed, QString::fromLocal8Bit(code.message()));
        std::filesystem::remove(fsPath(staging), code);
        return false;
    }
    return renameOver(staging, kept, detail);
}

#if !defined(Q_OS_WIN)
// Linux keeps an ended child as a zombie until its parent collects it; it
// has ended all the same.
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close > 0 && close + 2 < line.size()) {
            const char state = line.at(close + 2);
            return state == 'Z' || state == 'X';
        }
    }
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}
#endif

} // namespace

QStringList requiredExports()
{
    return { QStringLiteral("CreateForm"), QStringLiteral("FreeForm"), QStringLiteral("VisibleForm"),
             QStringLiteral("CheckMail"), QStringLiteral("SendMail") };
}

bool isUsableDriver(const QString &path, QString *reason)
{
    QLibrary library(path);
    // Every symbol resolved now: a library that would fail at its first call
    // is refused here instead.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        if (reason)
            *reason = library.errorString();
        return false;
    }
    bool usable = true;
    for (const QString &name : requiredExports()) {
        if (!library.resolve(name.toLatin1().constData())) {
            if (reason)
                *reason = QStringLiteral("%1 lacks %2").arg(path, name);
            usable = false;
            break;
        }
    }
    library.unload();
    return usable;
}

Result replace(const QString &programDirectory, const QString &publicKey, QString *detail, qint64 *version)
{
    const QDir dir(programDirectory);
    const QString downloaded = dir.filePath(DriverFileNames::downloaded());
    const QString installed = dir.filePath(DriverFileNames::installed());
    const QString kept = dir.filePath(DriverFileNames::previous());
    if (!QFile::exists(downloaded))
        return Result::NothingToDo;

    // Nothing of the download runs before it is known to be the maker's:
    // loading a library runs its constructors.
    const DriverChoiceInputs inputs{ dir.absolutePath(), dir.absolutePath(), publicKey,
                                     ReleaseFiles::packagedDriverVersion(), ReleaseFiles::programVersion() };
    const qint64 current = versionOfLoaded(inputs, installed);
    const auto statement =
        ReleaseFiles::verify(downloaded, publicKey, current, ReleaseFiles::programVersion(), detail);
    if (!statement) {
        QFile::remove(downloaded);
        QFile::remove(ReleaseFiles::statementFor(downloaded));
        return Result::Rejected;
    }
    if (version)
        *version = statement->version;

    const bool hadDriver = QFile::exists(installed);
    const bool hadStatement = QFile::exists(ReleaseFiles::statementFor(installed));
    if (hadDriver && !keepCopy(installed, kept, detail))
        return Result::Failed;
    if (hadStatement && !keepCopy(ReleaseFiles::statementFor(installed), ReleaseFiles::statementFor(kept), detail))
        return Result::Failed;
    // The statement first: a moment with the new statement beside the old
    // library verifies as nothing, never as the new release.
    if (!renameOver(ReleaseFiles::statementFor(downloaded), ReleaseFiles::statementFor(installed), detail))
        return Result::Failed;
    if (!renameOver(downloaded, installed, detail)) {
        if (hadStatement)
            renameOver(ReleaseFiles::statementFor(kept), ReleaseFiles::statementFor(installed), nullptr);
        else
            QFile::remove(ReleaseFiles::statementFor(installed));
        return Result::Failed;
    }
    if (isUsableDriver(installed, detail))
        return Result::Replaced;

    if (hadDriver) {
        if (!renameOver(kept, installed, detail))
            return Result::Failed;
    } else {
        QFile::remove(installed);
    }
    if (hadStatement)
        renameOver(ReleaseFiles::statementFor(kept), ReleaseFiles::statementFor(installed), nullptr);
    else
        QFile::remove(ReleaseFiles::statementFor(installed));
    return Result::Rejected;
}

bool waitForProcessEnd(qint64 pid, int limitMs)
{
    if (pid <= 0)
        return true;
    QDeadlineTimer deadline(limitMs);
#if defined(Q_OS_WIN)
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true;
    const DWORD waited = WaitForSingleObject(process, DWORD(limitMs));
    CloseHandle(process);
    return waited == WAIT_OBJECT_0;
#else
    // No system call waits for a process that is not our child: look often
    // enough that the program's restart is not held up noticeably.
    while (!hasEnded(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
#endif
}

} // namespace DriverSwap
