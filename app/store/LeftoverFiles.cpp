#include "app/store/LeftoverFiles.h"

#include "app/store/HeaderCache.h"
#include "common/DataDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

const QRegularExpression &setAside()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.removing-[A-Za-z0-9]{6}$"));
    return pattern;
}

struct Entry
{
    QString name;
    bool directory = false;
};

// The entries of a directory whose names begin with a dot, or with
// wantPlainDirectories the directories whose names do not (links to
// directories are not followed). Read straight from the directory: a message
// folder holds a hundred thousand entries, and only these few names matter.
QList<Entry> entries(const QString &path, bool wantPlainDirectories)
{
    QList<Entry> found;
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return found;
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        const bool hidden = name[0] == '.';
        if ((hidden && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) || hidden == wantPlainDirectories)
            continue;
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat s;
            directory = ::fstatat(fd, name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode);
        }
        if (wantPlainDirectories && !directory)
            continue;
        found.append(Entry{QFile::decodeName(name), directory});
    }
    ::closedir(dir);
#else
    const QDir dir(path);
    const QDir::Filters kinds = wantPlainDirectories ? QDir::Dirs | QDir::NoSymLinks : QDir::AllEntries | QDir::System;
    for (const QFileInfo &info : dir.entryInfoList(kinds | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.fileName().startsWith(u'.') == wantPlainDirectories)
            continue;
        found.append(Entry{info.fileName(), info.isDir() && !info.isSymLink()});
    }
#endif
    return found;
}

bool changedBefore(const QString &path, const QDateTime &limit)
{
    if (!limit.isValid())
        return true;
    const QFileInfo info(path);
    return info.metadataChangeTime() < limit;
}

int removeFiles(const QString &path, const QList<const QRegularExpression *> &patterns,
                const QDateTime &limit = {})
{
    int removed = 0;
    for (const Entry &entry : entries(path, false)) {
        if (entry.directory)
            continue;
        for (const QRegularExpression *pattern : patterns) {
            if (pattern->match(entry.name).hasMatch()) {
                const QString file = path + u'/' + entry.name;
                if (changedBefore(file, limit))
                    removed += QFile::remove(file) ? 1 : 0;
                break;
            }
        }
    }
    return removed;
}

} // namespace

namespace LeftoverFiles {

int removeOutsideMessageDirectories(const DataDirectory &dataDirectory, const QString &driverDownloadName)
{
    int removed = 0;
    for (const QString &path : {dataDirectory.settingsPath(), HeaderCache::directoryOf(dataDirectory)})
        removed += removeFiles(path, {&stagedFile()});

    const QRegularExpression update(u'^' + QRegularExpression::escape(driverDownloadName)
                                    + QStringLiteral("\\.[A-Za-z0-9]{6}\\.part$"));
    for (const QString &name : QDir(dataDirectory.root()).entryList(QDir::Files | QDir::Hidden)) {
        if (update.match(name).hasMatch())
            removed += QFile::remove(dataDirectory.root() + u'/' + name) ? 1 : 0;
    }
    return removed;
}

int removeInMessageDirectories(const DataDirectory &dataDirectory, const QDateTime &limit,
                               const std::atomic<bool> *stop)
{
    int removed = 0;
    for (int n = 0; n < MessageFolderCount; ++n) {
        const QString folder = dataDirectory.folderPath(MessageFolder(n));
        // Beside the messages: staged files, a move's or an import's staging
        // and the sources a move set aside. Here rather than before the
        // windows: a message folder is a hundred thousand names to read, and
        // freeing the sources may wait for the disk once per file.
        for (const Entry &entry : entries(folder, false)) {
            if (stop && stop->load())
                return removed;
            const QString path = folder + u'/' + entry.name;
            const bool leftover = entry.directory
                ? moveStaging().match(entry.name).hasMatch() || setAside().match(entry.name).hasMatch()
                : stagedFile().match(entry.name).hasMatch();
            if (!leftover || !changedBefore(path, limit))
                continue;
            // Symbolic links are removed as links: nothing outside the
            // folder is followed.
            removed += (entry.directory ? QDir(path).removeRecursively() : QFile::remove(path)) ? 1 : 0;
        }
        for (const Entry &entry : entries(folder, true)) {
            if (stop && stop->load())
                return removed;
            removed += removeFiles(folder + u'/' + entry.name, {&stagedFile(), &driverDownload()}, limit);
        }
    }
    return removed;
}

int remove(const DataDirectory &dataDirectory, const QString &driverDownloadName)
{
    return removeOutsideMessageDirectories(dataDirectory, driverDownloadName)
           + removeInMessageDirectories(dataDirectory, {});
}

Sweep::Sweep(const DataDirectory &dataDirectory)
{
    const QDateTime started = QDateTime::currentDateTimeUtc();
    m_thread.reset(QThread::create([this, dataDirectory, started] {
#ifdef Q_OS_LINUX
        // Qt's thread priorities other than the idle one change nothing on
        // Linux: the sweep, which reads a directory per message, makes way
        // for the window's start itself.
        ::setpriority(PRIO_PROCESS, ::gettid(), 19);
#endif
        removeInMessageDirectories(dataDirectory, started, &m_stop);
    }));
    m_thread->setObjectName(QStringLiteral("leftover sweep"));
}

void Sweep::start()
{
    if (!m_thread->isRunning() && !m_thread->isFinished())
        m_thread->start(QThread::LowestPriority);
}

Sweep::~Sweep()
{
    m_stop = true;
    wait();
}

void Sweep::wait()
{
    m_thread->wait();
}

} // namespace LeftoverFiles
