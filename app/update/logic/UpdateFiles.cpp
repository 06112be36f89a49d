#include "app/update/logic/UpdateFiles.h"

#include "app/update/logic/UpdateSchedule.h"
#include "common/FileError.h"
#include "common/TextFile.h"

namespace UpdateFiles {

namespace {

QString lineAt(const QStringList &lines, int index)
{
    // A missing line reads as an empty string, so a short or empty file never indexes past the
    // list.
    return index < lines.size() ? lines.at(index) : QString();
}

QDate dateOrThrow(const QString &text, const QString &path)
{
    const QDate date = UpdateSchedule::parseDate(text);
    if (!date.isValid())
        throw FileError(path, QStringLiteral("Line 1 (\"%1\") is not a date of the form dd.mm.yyyy").arg(text));
    return date;
}

} // namespace

InstalledRelease readInstalled(const DataDirectory &dir)
{
    const QStringList lines = TextFile::readLines(dir.settingsFile(InstalledFile));
    return { lineAt(lines, 0), lineAt(lines, 1) };
}

void writeInstalled(const DataDirectory &dir, const InstalledRelease &release)
{
    TextFile::writeAtomically(dir.settingsFile(InstalledFile),
                              TextFile::joinLines({ release.releaseDate, release.schedule }));
}

QDate installedReleaseDate(const DataDirectory &dir, const InstalledRelease &release)
{
    return dateOrThrow(release.releaseDate, dir.settingsFile(InstalledFile));
}

ReleaseInfo readReleaseInfo(const DataDirectory &dir)
{
    const QString path = dir.settingsFile(ReleaseInfoFile);
    const QStringList lines = TextFile::readLines(path);
    ReleaseInfo info;
    info.releaseDate = dateOrThrow(lineAt(lines, 0), path);
    info.releaseName = lineAt(lines, 1);
    // Address and signature are trimmed, so stray spaces or a trailing CR do not become part of
    // them.
    info.driverAddress = lineAt(lines, 2).trimmed();
    info.signature = lineAt(lines, 3).trimmed();
    return info;
}

} // namespace UpdateFiles
