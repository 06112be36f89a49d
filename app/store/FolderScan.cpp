/*
 * Lists a folder's message files with their size, times and identity without opening any of them,
 * and records the folder's own stamps. On Unix, `of` reads the directory once and keeps names that
 * are not hidden, not reported as directories, and end in ".html" in any letter case. It then
 * calls fstatat on each name relative to the open directory, splitting that work over two threads
 * from 4096 names on, and keeps only the names that resolve to regular files. Elsewhere Qt's
 * iterator does the listing, file identities are 0 and the folder's identity is 1. Both paths sort
 * the result by name before returning it.
 */
#include "app/store/FolderScan.h"

#include "common/MessageFile.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void sortByName(QList<ScannedFile> &files)
{
    // Plain code-unit order, as the listing has always shown the names.
    std::sort(files.begin(), files.end(), [](const ScannedFile &a, const ScannedFile &b) { return a.name < b.name; });
}

#ifdef Q_OS_UNIX

qint64 ns(const timespec &t)
{
    // Seconds are scaled to nanoseconds, so 2 s and 5 ns give 2000000005.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool endsWithHtml(const char *name, size_t length)
{
    // The suffix is ASCII, so it is the same in the bytes as in the decoded name.
    static constexpr char Suffix[] = ".html";
    constexpr size_t SuffixLength = sizeof(Suffix) - 1;
    // A name must be longer than the suffix, so ".html" alone is refused while "A.HTML" (length 6)
    // passes once lowercased.
    if (length <= SuffixLength)
        return false;
    const char *tail = name + length - SuffixLength;
    for (size_t i = 0; i < SuffixLength; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != Suffix[i])
            return false;
    }
    return true;
}

// file stays false until a status call proves a regular file. Each thread writes only its own
// index range, so no lock is needed.
struct Candidate
{
    QByteArray name;
    FileStamp stamp;
    bool file = false;
};

// Links are followed, as the listing always read through them; what is not a
// plain file in the end (a directory, a socket, a broken link) is no message.
void statRange(int directory, std::vector<Candidate> &candidates, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        Candidate &c = candidates[i];
        struct stat s;
        if (::fstatat(directory, c.name.constData(), &s, 0) != 0 || !S_ISREG(s.st_mode))
            continue;
        c.stamp = FileStamp{qint64(s.st_size), ns(s.st_mtim), ns(s.st_ctim), quint64(s.st_ino)};
        c.file = true;
    }
}

#endif

} // namespace

#ifdef Q_OS_UNIX
namespace {
quint64 identityOf(const struct stat &s)
{
    // The device goes into the high bits, with its top bits folded back down, and is XORed with
    // the inode: device 1 and inode 5 give 1099511627781.
    return quint64(s.st_ino) ^ (quint64(s.st_dev) << 40) ^ (quint64(s.st_dev) >> 24);
}
} // namespace
#endif

FolderScan::Folder FolderScan::folderOf(const QString &folderPath)
{
    Folder folder;
#ifdef Q_OS_UNIX
    struct stat s;
    // stat follows links, and anything that is not a directory leaves identity 0, which reads as
    // missing.
    if (::stat(QFile::encodeName(folderPath).constData(), &s) != 0 || !S_ISDIR(s.st_mode))
        return folder;
    folder.identity = identityOf(s);
    folder.modified = ns(s.st_mtim);
    folder.changed = ns(s.st_ctim);
#else
    const QFileInfo info(folderPath);
    if (!info.isDir())
        return folder;
    // Without a device and inode, every existing folder gets the nonzero identity 1.
    folder.identity = 1;
    // Milliseconds become nanoseconds: 1500 ms gives 1500000000.
    folder.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
    folder.changed = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
#endif
    return folder;
}

qint64 FolderScan::currentTime()
{
    return QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000000;
}

FolderScan FolderScan::of(const QString &folderPath, qint64 time)
{
    FolderScan scan;
    scan.time = time;
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(folderPath).constData());
    if (!dir)
        return scan;
    // The descriptor anchors fstatat's relative names, so closedir may only run after both halves
    // have joined.
    const int fd = ::dirfd(dir);
    struct stat self;
    // If fstat fails, folder stays 0 even though files may still be listed.
    if (::fstat(fd, &self) == 0) {
        scan.folder = identityOf(self);
        scan.self = Folder{scan.folder, ns(self.st_mtim), ns(self.st_ctim)};
    }
    std::vector<Candidate> candidates;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        // Entries of unknown type pass on to fstatat, which drops anything that is not a regular
        // file.
        if (name[0] == '.' || entry->d_type == DT_DIR)
            continue;
        const size_t length = std::strlen(name);
        if (endsWithHtml(name, length))
            candidates.push_back(Candidate{QByteArray(name, qsizetype(length)), {}, false});
    }
    // Looking at each file costs several times the listing itself; a large
    // folder shares that out with a second thread.
    constexpr size_t Shared = 4096;
    // For 5000 candidates, half is 2500: this thread stats 0 to 2499 and the other 2500 to 4999.
    if (candidates.size() >= Shared && std::thread::hardware_concurrency() > 1) {
        const size_t half = candidates.size() / 2;
        // std::ref makes the thread fill the same vector rather than a copy.
        std::thread other(statRange, fd, std::ref(candidates), half, candidates.size());
        statRange(fd, candidates, 0, half);
        other.join();
    } else {
        statRange(fd, candidates, 0, candidates.size());
    }
    ::closedir(dir);
    scan.files.reserve(qsizetype(candidates.size()));
    for (const Candidate &c : candidates) {
        if (c.file)
            scan.files.append(ScannedFile{QFile::decodeName(c.name), c.stamp});
    }
#else
    const QFileInfo folderInfo(folderPath);
    if (!folderInfo.isDir())
        return scan;
    scan.folder = 1;
    scan.self = folderOf(folderPath);
    // Without Hidden and System: no hidden files, sockets, devices or broken links.
    QDirIterator it(folderPath, {QStringLiteral("*.html")}, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!MessageFile::hasMessageSuffix(info.fileName()))
            continue;
        // No file identity is available here, so it stays 0.
        scan.files.append(ScannedFile{info.fileName(),
                                      FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000,
                                                info.metadataChangeTime().toMSecsSinceEpoch() * 1000000, 0}});
    }
#endif
    // The listing order from the system is arbitrary, so both paths sort here.
    sortByName(scan.files);
    return scan;
}
