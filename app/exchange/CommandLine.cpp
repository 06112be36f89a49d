/*
 * Parses and runs the window-less export and import commands and turns their ExchangeJob reports
 * into an exit code. run checks the option, the folder name and the argument count first, then
 * calls exportMbox or importFiles, prints each problem to err and one summary to out.
 */
#include "app/exchange/CommandLine.h"

#include "app/exchange/ExchangeJob.h"
#include "common/FileError.h"

#include <QFileInfo>

namespace CommandLine {

namespace {

// Compared with the first argument exactly, so letter case matters for the options, unlike for
// folder names.
const QString ExportOption = QStringLiteral("--export-mbox");
const QString ImportOption = QStringLiteral("--import");

QString usage()
{
    return QStringLiteral("Usage: zentrio --export-mbox FOLDER FILE\n"
                          "       zentrio --import FOLDER FILE...\n"
                          "FOLDER is Inbox, Sent, Drafts or Trash.");
}

} // namespace

bool isBatchCommand(const QStringList &arguments)
{
    // Only the first argument decides; an option further along does not make a batch command.
    return !arguments.isEmpty() && (arguments.first() == ExportOption || arguments.first() == ImportOption);
}

std::optional<MessageFolder> folderNamed(const QString &name)
{
    // Both "trash" and "removed" map to MessageFolder::Removed, and any other name, the empty one
    // included, gives nullopt.
    const QString lower = name.toLower();
    if (lower == u"inbox")
        return MessageFolder::Inbox;
    if (lower == u"sent")
        return MessageFolder::Sent;
    if (lower == u"drafts")
        return MessageFolder::Drafts;
    if (lower == u"trash" || lower == u"removed")
        return MessageFolder::Removed;
    return std::nullopt;
}

QString messageFileToView(const QStringList &arguments)
{
    // The first argument that ends in ".eml" and is an existing regular file wins, and its path is
    // returned absolute.
    for (const QString &argument : arguments) {
        if (argument.endsWith(QStringLiteral(".eml"), Qt::CaseInsensitive) && QFileInfo(argument).isFile())
            return QFileInfo(argument).absoluteFilePath();
    }
    return QString();
}

int run(const QStringList &arguments, const DataDirectory &data, QTextStream &out, QTextStream &err)
{
    const bool exporting = arguments.value(0) == ExportOption;
    const std::optional<MessageFolder> folder = folderNamed(arguments.value(1));
    // Export needs exactly three arguments (option, folder and file), while import needs at least
    // one file after the folder.
    if (!isBatchCommand(arguments) || !folder || (exporting ? arguments.size() != 3 : arguments.size() < 3)) {
        // Names the folder only when one was given and not recognised; a wrong count alone prints
        // just the usage.
        if (arguments.size() >= 2 && !folder)
            err << "Unknown folder: " << arguments.value(1) << '\n';
        err << usage() << '\n';
        return 1;
    }
    ExchangeJob::Control control;
    ExchangeReport report;
    QString where;
    try {
        if (exporting) {
            report = ExchangeJob::exportMbox(ExchangeJob::folderSource(data, *folder), arguments[2], control);
            where = report.targets.value(0);
        } else {
            report = ExchangeJob::importFiles(data.folderPath(*folder), arguments.mid(2), control);
            where = ExchangeJob::folderName(*folder);
        }
    } catch (const FileError &error) {
        // Only FileError is caught here, for instance a target folder that cannot be created, and
        // it gives exit code 1.
        err << error.message() << '\n';
        return 1;
    }
    for (const QString &problem : report.problems)
        err << problem << '\n';
    out << report.summary(where) << '\n';
    return report.problems.isEmpty() ? 0 : 2;
}

} // namespace CommandLine
