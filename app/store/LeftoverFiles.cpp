#include "app/store/LeftoverFiles.h"

#include "common/DataDirectory.h"

#include <QDir>
#include <QRegularExpression>

namespace {

const QRegularExpression &stagedFile()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.zentrio-[0-9a-f]{1,16}\\.part$"));
    return pattern;
}

const QRegularExpression &driverDownload()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.rovix-[0-9a-f]{32}\\.part$"));
    return pattern;
}

const QRegularExpression &moveStaging()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(moving|importing)-[A-Za-z0-9]{6}$"));
    return pattern;
}

constexpr QDir::Filters Hidden = QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

int removeFiles(QDir dir, const QList<const QRegularExpression *> &patterns)
{
    int removed = 0;
    for (const QString &name : dir.entryList(QDir::Files | Hidden)) {
        for (const QRegularExpression *pattern : patterns) {
            if (pattern->match(name).hasMatch()) {
                removed += dir.remove(name) ? 1 : 0;
                break;
            }
        }
    }
    return removed;
}

} // namespace

namespace LeftoverFiles {

int remove(const DataDirectory &dataDirectory, const QString &driverDownloadName)
{
    int removed = 0;
    for (int n = 0; n < MessageFolderCount; ++n) {
        const QDir folder(dataDirectory.folderPath(MessageFolder(n)));
        if (!folder.exists())
            continue;
        removed += removeFiles(folder, {&stagedFile()});
        for (const QString &name : folder.entryList(QDir::Dirs | Hidden)) {
            if (moveStaging().match(name).hasMatch()) {
                QDir staging(folder.filePath(name));
                // Symbolic links are removed as links: nothing outside the
                // folder is followed.
                removed += staging.removeRecursively() ? 1 : 0;
            } else if (!name.startsWith(u'.')) {
                removed += removeFiles(QDir(folder.filePath(name)), {&stagedFile(), &driverDownload()});
            }
        }
    }
    const QDir settings(dataDirectory.settingsPath());
    if (settings.exists())
        removed += removeFiles(settings, {&stagedFile()});

    const QRegularExpression update(u'^' + QRegularExpression::escape(driverDownloadName)
                                    + QStringLiteral("\\.[A-Za-z0-9]{6}\\.part$"));
    removed += removeFiles(QDir(dataDirectory.root()), {&update});
    return removed;
}

} // namespace LeftoverFiles
