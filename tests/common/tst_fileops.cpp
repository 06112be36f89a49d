/*
 * Tests FileOps and OpenFolder: creating, copying, linking and renaming onto names that must be
 * new, replacing with moveOver, syncing, and the FileError each failure throws. The helpers in the
 * anonymous namespace build what already holds a target name and check afterwards that it was left
 * alone. entries() lists a folder with hidden and system names, so a stray staged file fails a
 * comparison. SmallDisk mounts a 256 KiB tmpfs as root and fills it to leave a chosen amount of
 * room for the out-of-space cases. Each slot works in its own QTemporaryDir, so slots share no
 * files.
 */
#include "common/FileError.h"
#include "common/FileOps.h"
#include "common/OpenFolder.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <thread>

#include <unistd.h>

using FileOps::Copying;
using FileOps::Sync;

namespace {

QByteArray read(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a lost file fails a comparison instead
    // of matching empty content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}


// Everything in the directory, hidden names included: a stray staged file
// shows up here.
QStringList entries(const QString &directory)
{
    // Sorted by name, so two listings compare equal exactly when they hold the same names.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// What already holds a name. (A plain rename would replace an empty directory.)
enum class Occupant { File, Directory, EmptyDirectory, DanglingLink };

// Builds the occupant at path. A failed mkpath or link ends the run through qFatal; the caller
// checks QTest::currentTestFailed afterwards.
void occupy(const QString &path, Occupant occupant)
{
    switch (occupant) {
    case Occupant::File:
        WRITE_FIXTURE(path, "mine");
        break;
    case Occupant::Directory:
        if (!QDir().mkpath(path))
            qFatal("cannot make %s", qPrintable(path));
        WRITE_FIXTURE(path + QStringLiteral("/inside"), "mine");
        break;
    case Occupant::EmptyDirectory:
        if (!QDir().mkpath(path))
            qFatal("cannot make %s", qPrintable(path));
        break;
    case Occupant::DanglingLink:
        // The link points at path plus ".nowhere", which nothing creates, so it dangles from the
        // start.
        if (!QFile::link(path + QStringLiteral(".nowhere"), path))
            qFatal("cannot link %s", qPrintable(path));
        break;
    }
}

// The occupant is exactly as it was made.
bool untouched(const QString &path, Occupant occupant)
{
    const QFileInfo info(path);
    switch (occupant) {
    case Occupant::File:
        // isFile follows links, so isSymLink is checked too: a link to a file holding "mine" must
        // not pass for the file itself.
        return info.isFile() && !info.isSymLink() && read(path) == "mine";
    case Occupant::Directory:
        // The directory must hold exactly the one entry "inside" with its content, so an operation
        // that put something into it fails.
        return info.isDir() && entries(path) == QStringList{ QStringLiteral("inside") }
            && read(path + QStringLiteral("/inside")) == "mine";
    case Occupant::EmptyDirectory:
        return info.isDir() && entries(path).isEmpty();
    case Occupant::DanglingLink:
        // exists() follows the link and is false for a dangling one, while isSymLink sees the link
        // itself; anything that replaced the link makes this false.
        return info.isSymLink() && !info.exists();
    }
    // Each of the four enumerators returns inside the switch; this line keeps every path returning
    // a value.
    return false;
}

// A small file system of its own, to be filled up. Needs root.
class SmallDisk
{
public:
    bool mount()
    {
        // Does not mount when not running as root or when the temporary directory could not be
        // made; the caller then skips.
        if (geteuid() != 0 || !m_dir.isValid())
            return false;
        // m_mounted records success, so the destructor unmounts only what this object mounted.
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                        QStringLiteral("size=256k"), QStringLiteral("tmpfs"), m_dir.path() })
            == 0;
        return m_mounted;
    }
    ~SmallDisk()
    {
        // The destructor body runs before m_dir is destroyed, so the tmpfs is unmounted before its
        // mount point is removed.
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), { m_dir.path() });
    }
    QString path() const { return m_dir.path(); }

    // Fills the disk, then frees room so that a larger write starts and runs
    // out half-way.
    void fillLeaving(qint64 room)
    {
        QFile filler(path() + QStringLiteral("/filler"));
        // Unbuffered, so each write reaches the file system and the loop sees the first short
        // write at once.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            qFatal("cannot open the filler");
        const QByteArray block(4096, 'f');
        // Ends when a 4096-byte block no longer fits whole.
        while (filler.write(block) == block.size()) { }
        // Shrinking by room frees that many bytes. With room 64 KiB, a 200 KiB write starts and
        // runs out part-way. qMax keeps the new size from going negative when the filler is
        // smaller than room.
        if (!filler.resize(qMax<qint64>(0, filler.size() - room)))
            qFatal("cannot shrink the filler");
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace

class FileOpsTest : public QObject
{
    Q_OBJECT

private slots:
    void createNewWritesWhole_data();
    void createNewWritesWhole();
    void newNamesNeverReplace_data();
    void newNamesNeverReplace();
    void openFolderTellsEntriesApart();
    void copyKeepsContentPermissionsAndTime_data();
    void copyKeepsContentPermissionsAndTime();
    void renameMovesFilesAndDirectories();
    void concurrentWritersNeverShareAName();
    void moveOverReplacesOnlyWhenWhole();
    void errorsCarryPathAndSystemText_data();
    void errorsCarryPathAndSystemText();
    void fullDiskLeavesNothing();
};

void FileOpsTest::createNewWritesWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short") << QByteArray("<!>\r\n");
    // Over several write chunks.
    QTest::newRow("large") << QByteArray(300 * 1024 + 7, 'x');
}

void FileOpsTest::createNewWritesWhole()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.html"));
    // The write syncs content and name; the test then checks the content and the listing.
    QVERIFY(FileOps::createNew(path, bytes, Sync::ContentAndName));
    QCOMPARE(read(path), bytes);
    // A lone entry shows that any staging name used on the way was removed.
    QCOMPARE(entries(dir.path()), QStringList{ QStringLiteral("0.html") });
}

void FileOpsTest::newNamesNeverReplace_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Occupant>("occupant");
    // Nine operations, each crossed with four occupants, give 36 rows.
    for (const char *operation : { "create", "copy", "link or copy", "rename file", "rename directory",
                                   "create in open folder", "link or copy in open folder",
                                   "rename file in open folder", "rename directory in open folder" }) {
        const QString name = QString::fromLatin1(operation);
        QTest::addRow("%s over a file", operation) << name << Occupant::File;
        QTest::addRow("%s over a directory", operation) << name << Occupant::Directory;
        QTest::addRow("%s over an empty directory", operation) << name << Occupant::EmptyDirectory;
        QTest::addRow("%s over a dangling link", operation) << name << Occupant::DanglingLink;
    }
}

void FileOpsTest::newNamesNeverReplace()
{
    QFETCH(QString, operation);
    QFETCH(Occupant, occupant);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString target = dir.filePath(QStringLiteral("target"));
    // A directory rename needs a directory source holding one file; every other operation takes a
    // plain file.
    if (operation.startsWith(u"rename directory")) {
        QVERIFY(QDir().mkpath(source));
        WRITE_FIXTURE(source + QStringLiteral("/file"), "theirs");
    } else {
        WRITE_FIXTURE(source, "theirs");
    }
    occupy(target, occupant);
    // occupy may have recorded a failure; going on would test against a target that was never
    // made.
    if (QTest::currentTestFailed())
        return;
    // The listing before the attempt, target and source included, to compare with afterwards.
    const QStringList before = entries(dir.path());

    bool placed = true;
    // Opened on dir for every row, though only the open-folder operations use it.
    const OpenFolder folder(dir.path());
    // Filled by linkOrCopy but not checked here; only the refusal matters.
    bool linked = false;
    // The create and link-or-copy open-folder cases are matched before the endsWith test, which
    // sends both open-folder renames to renameNoReplace. The plain file and directory renames fall
    // through to the last else.
    if (operation == u"create")
        placed = FileOps::createNew(target, "theirs", Sync::Content);
    else if (operation == u"create in open folder")
        placed = folder.createFile(QStringLiteral("target"), "theirs");
    else if (operation == u"link or copy in open folder")
        placed = folder.linkOrCopy(QStringLiteral("source"), folder, QStringLiteral("target"), &linked);
    else if (operation.endsWith(u"in open folder"))
        placed = folder.renameNoReplace(QStringLiteral("source"), folder, QStringLiteral("target"));
    else if (operation == u"copy")
        placed = FileOps::copyNew(source, target, Sync::Content);
    else if (operation == u"link or copy")
        placed = FileOps::copyNew(source, target, Sync::Content, Copying::LinkWhenPossible);
    else
        placed = FileOps::renameNoReplace(source, target);

    // A refusal is a false return; an exception escaping here would fail the row.
    QVERIFY(!placed);
    QVERIFY(untouched(target, occupant));
    // The source is where it was, and no staged file is left.
    QCOMPARE(entries(dir.path()), before);
    // A directory source cannot be read as a file, so for it the listing comparison alone shows it
    // stayed.
    if (!operation.startsWith(u"rename directory"))
        QCOMPARE(read(source), QByteArray("theirs"));
}

// An open folder reports its plain files apart from everything else, tells a
// subfolder from a link to one and from what is none, and makes hidden
// folders under names that the start's clean-up recognises.
void FileOpsTest::openFolderTellsEntriesApart()
{
    QTemporaryDir dir;
    WRITE_FIXTURE(dir.filePath(QStringLiteral("b.pdf")), "b");
    WRITE_FIXTURE(dir.filePath(QStringLiteral("a.png")), "a");
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("plain"))));
    WRITE_FIXTURE(dir.filePath(QStringLiteral("plain/x.txt")), "x");
    const OpenFolder folder(dir.path());
    bool nothingElse = false;
    // Names come back sorted, and the subfolder "plain" is left out.
    QCOMPARE(folder.plainFiles(&nothingElse), (QStringList{ QStringLiteral("a.png"), QStringLiteral("b.pdf") }));
    QVERIFY(!nothingElse); // the subfolder

    OpenFolder::Kind kind = OpenFolder::Kind::None;
    // kind is an out-parameter telling a real folder, a link to one, or neither.
    const OpenFolder plain = folder.openSubfolder(QStringLiteral("plain"), &kind);
    QCOMPARE(kind, OpenFolder::Kind::Folder);
    QCOMPARE(plain.plainFiles(&nothingElse), QStringList{ QStringLiteral("x.txt") });
    // "plain" holds one plain file and nothing more, so nothingElse is set.
    QVERIFY(nothingElse);
    QCOMPARE(plain.readFile(QStringLiteral("x.txt")), QByteArray("x"));

    QVERIFY(QFile::link(dir.filePath(QStringLiteral("plain")), dir.filePath(QStringLiteral("toPlain"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("a.png")), dir.filePath(QStringLiteral("toFile"))));
    // Three links: to a folder, to a file, and to a name that does not exist.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
    WRITE_FIXTURE(dir.filePath(QStringLiteral(".hidden")), "h");
    const OpenFolder throughLink = folder.openSubfolder(QStringLiteral("toPlain"), &kind);
    QCOMPARE(kind, OpenFolder::Kind::Link);
    QVERIFY(throughLink.isOpen());
    for (const QString &none : { QStringLiteral("a.png"), QStringLiteral("toFile"), QStringLiteral("dangling"),
                                 QStringLiteral("missing") }) {
        // A file, a link to a file, a dangling link and a missing name each open nothing and
        // report Kind::None.
        QVERIFY(!folder.openSubfolder(none, &kind).isOpen());
        QVERIFY2(kind == OpenFolder::Kind::None, qPrintable(none));
    }
    // Links and hidden files are never taken for plain files.
    QCOMPARE(folder.plainFiles(&nothingElse), (QStringList{ QStringLiteral("a.png"), QStringLiteral("b.pdf") }));

    // Each call makes a new folder named by the prefix plus six letters or digits, so two calls
    // must give different names.
    const QString first = folder.makeHiddenFolder(QStringLiteral(".moving-"));
    const QString second = folder.makeHiddenFolder(QStringLiteral(".moving-"));
    QVERIFY(first != second);
    for (const QString &made : { first, second }) {
        QVERIFY2(QRegularExpression(QStringLiteral("^\\.moving-[A-Za-z0-9]{6}$")).match(made).hasMatch(),
                 qPrintable(made));
        QVERIFY(QFileInfo(dir.filePath(made)).isDir());
    }
    // A missing name throws FileError rather than returning empty bytes.
    QVERIFY_THROWS_EXCEPTION(FileError, folder.readFile(QStringLiteral("missing")));
}

void FileOpsTest::copyKeepsContentPermissionsAndTime_data()
{
    QTest::addColumn<Copying>("copying");
    QTest::addColumn<bool>("ownersOnly");
    // A copy keeps the owner's rights and never gives the group or others
    // any; a second name is the same file, with the same rights.
    QTest::newRow("copy") << Copying::Copy << true;
    QTest::newRow("link when possible") << Copying::LinkWhenPossible << false;
}

void FileOpsTest::copyKeepsContentPermissionsAndTime()
{
    QFETCH(Copying, copying);
    QFETCH(bool, ownersOnly);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.pdf"));
    const QByteArray bytes(150 * 1024, 'p');
    WRITE_FIXTURE(source, bytes);
    // Owner read and write plus group read, so a copy can be seen to drop the group bit while a
    // link keeps it.
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(source, permissions));
    // Three days back, so a time set by the copy itself cannot match.
    const QDateTime time = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile f(source);
        // Opened only to set the modification time; the scope closes it before the copy.
        QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("to"))));
    const QString target = dir.filePath(QStringLiteral("to/a.pdf"));

    // "to" is on the same file system as the source, so LinkWhenPossible can give a second name
    // rather than a copy.
    QVERIFY(FileOps::copyNew(source, target, Sync::ContentAndName, copying));
    QCOMPARE(read(target), bytes);
    QCOMPARE(read(source), bytes);
    // Without the "user" bits, which only say what this process may do.
    QCOMPARE(QFileInfo(target).permissions() & QFileDevice::Permissions(0x7077),
             ownersOnly ? QFileDevice::ReadOwner | QFileDevice::WriteOwner : permissions);
    // Compared in whole seconds; the time set three days back must survive both a copy and a link.
    QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(), time.toSecsSinceEpoch());
    // Only a.pdf is in "to": no staged file remains.
    QCOMPARE(entries(dir.filePath(QStringLiteral("to"))), QStringList{ QStringLiteral("a.pdf") });
}

void FileOpsTest::renameMovesFilesAndDirectories()
{
    QTemporaryDir dir;
    WRITE_FIXTURE(dir.filePath(QStringLiteral("3.html")), "message");
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("3"))));
    WRITE_FIXTURE(dir.filePath(QStringLiteral("3/a.png")), "image");

    // Both targets are free names, a file and then a directory, each moved with its content.
    QVERIFY(FileOps::renameNoReplace(dir.filePath(QStringLiteral("3.html")), dir.filePath(QStringLiteral("4.html"))));
    QVERIFY(FileOps::renameNoReplace(dir.filePath(QStringLiteral("3")), dir.filePath(QStringLiteral("4"))));
    QCOMPARE(entries(dir.path()), (QStringList{ QStringLiteral("4"), QStringLiteral("4.html") }));
    QCOMPARE(read(dir.filePath(QStringLiteral("4.html"))), QByteArray("message"));
    QCOMPARE(read(dir.filePath(QStringLiteral("4/a.png"))), QByteArray("image"));
}

// Two writers that each take the first free number: the placing decides, so no
// number is given twice and no content is lost.
void FileOpsTest::concurrentWritersNeverShareAName()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    constexpr int PerWriter = 60;
    // Each writer keeps its own next and never goes back: it tries next and moves on only when
    // that name is already taken.
    auto writer = [folder](char tag) {
        int next = 0;
        for (int i = 0; i < PerWriter; ++i) {
            // The writer's tag plus its counter, so all 120 contents differ.
            const QByteArray bytes = QByteArray(1, tag) + QByteArray::number(i);
            // A false return means the name was taken; the loop then tries the following number.
            while (!FileOps::createNew(folder + u'/' + QString::number(next) + QStringLiteral(".html"), bytes,
                                       Sync::None))
                ++next;
        }
    };
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    first.join();
    second.join();

    QSet<QByteArray> contents;
    // A writer passes a number only after finding it taken, so the 120 files must fill 0 to 119
    // with no gap. A missing one reads as "<missing>" and shrinks the set.
    for (int n = 0; n < 2 * PerWriter; ++n)
        contents.insert(read(folder + u'/' + QString::number(n) + QStringLiteral(".html")));
    // 120 distinct contents means no file was written by both writers.
    QCOMPARE(contents.size(), 2 * PerWriter);
    QCOMPARE(entries(folder).size(), 2 * PerWriter);
}

void FileOpsTest::moveOverReplacesOnlyWhenWhole()
{
    QTemporaryDir dir;
    const QString reserved = dir.filePath(QStringLiteral("report.pdf"));
    // An empty file holds the reserved name that the move replaces.
    WRITE_FIXTURE(reserved, QByteArray());
    const QString partial = dir.filePath(QStringLiteral(".download.part"));
    WRITE_FIXTURE(partial, "downloaded");

    // Afterwards partial is gone and only report.pdf is listed.
    FileOps::moveOver(partial, reserved, Sync::ContentAndName);
    QCOMPARE(read(reserved), QByteArray("downloaded"));
    QCOMPARE(entries(dir.path()), QStringList{ QStringLiteral("report.pdf") });

    // A move that fails costs nothing of what was there.
    QVERIFY_THROWS_EXCEPTION(FileError, FileOps::moveOver(partial, reserved, Sync::ContentAndName));
    // The first move used up partial, so the second has a missing source and throws, and the
    // reserved file keeps its content.
    QCOMPARE(read(reserved), QByteArray("downloaded"));
}

void FileOpsTest::errorsCarryPathAndSystemText_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("blamed"); // "source" or "target"
    QTest::newRow("create in a missing folder") << QStringLiteral("create") << QStringLiteral("target");
    QTest::newRow("copy of a missing file") << QStringLiteral("copy") << QStringLiteral("source");
    QTest::newRow("copy into a missing folder") << QStringLiteral("copy to missing") << QStringLiteral("target");
    QTest::newRow("rename of a missing file") << QStringLiteral("rename") << QStringLiteral("source");
    QTest::newRow("move of a missing file") << QStringLiteral("move over") << QStringLiteral("source");
    QTest::newRow("sync of a missing file") << QStringLiteral("sync") << QStringLiteral("source");
    QTest::newRow("sync of a missing folder") << QStringLiteral("sync folder") << QStringLiteral("source");
}

void FileOpsTest::errorsCarryPathAndSystemText()
{
    QFETCH(QString, operation);
    QFETCH(QString, blamed);
    QTemporaryDir dir;
    const QString present = dir.filePath(QStringLiteral("present"));
    WRITE_FIXTURE(present, "x");
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString inMissingFolder = dir.filePath(QStringLiteral("nofolder/0.html"));

    // Every source is the missing file, except for "copy to missing", which copies the present
    // file into a missing folder.
    QString source = operation == u"copy to missing" ? present : missing;
    // create and both copies target a name inside a folder that does not exist; the rest target
    // the free name "t".
    QString target = operation.startsWith(u"copy") || operation == u"create" ? inMissingFolder
                                                                            : dir.filePath(QStringLiteral("t"));
    // A plain copy gets the free target, so only its missing source can be blamed.
    if (operation == u"copy")
        target = dir.filePath(QStringLiteral("t"));
    try {
        // The bool results are discarded: a call that returns instead of throwing reaches QFAIL.
        if (operation == u"create")
            (void)FileOps::createNew(target, "x", Sync::Content);
        else if (operation.startsWith(u"copy"))
            (void)FileOps::copyNew(source, target, Sync::Content);
        else if (operation == u"rename")
            (void)FileOps::renameNoReplace(source, target);
        else if (operation == u"move over")
            FileOps::moveOver(source, target, Sync::Content);
        else if (operation == u"sync")
            FileOps::syncFile(source);
        else
            FileOps::syncDirectory(source);
        QFAIL("no FileError");
    } catch (const FileError &error) {
        QCOMPARE(error.path(), blamed == u"source" ? source : target);
        // The C library's text for ENOENT, since each case hits a missing file or folder.
        QCOMPARE(error.systemText(), QStringLiteral("No such file or directory"));
        // The message names the path it blames.
        QVERIFY(error.message().contains(error.path()));
    }
    // No failing call may leave a file or staging name behind.
    QCOMPARE(entries(dir.path()), QStringList{ QStringLiteral("present") });
}

// A create or copy that runs out of space half-way reports it and leaves
// neither a cut file under the name nor its hidden staging file; a replacing
// move across file systems leaves the old file as it was.
void FileOpsTest::fullDiskLeavesNothing()
{
    SmallDisk disk;
    if (!disk.mount())
        QSKIP("mounting a small file system needs root");
    QTemporaryDir elsewhere; // on another file system
    const QString big = elsewhere.filePath(QStringLiteral("big.pdf"));
    WRITE_FIXTURE(big, QByteArray(200 * 1024, 'b'));
    // A reserved file on the small disk, for the moveOver across file systems below.
    const QString kept = disk.path() + QStringLiteral("/kept.pdf");
    WRITE_FIXTURE(kept, "reserved");
    // 64 KiB of room is left, less than any of the 200 KiB writes below.
    disk.fillLeaving(64 * 1024);
    // Taken after the fill, so each failed operation must leave exactly these names.
    const QStringList before = entries(disk.path());
    const QString target = disk.path() + QStringLiteral("/0.html");

    // Empty when the operation failed as it should.
    const auto problemOf = [&](const std::function<void()> &operation, const QString &path) -> QString {
        try {
            operation();
        } catch (const FileError &error) {
            // Checked in order: the blamed path, then the system text, then the listing; the first
            // mismatch is returned.
            if (error.path() != path)
                return QStringLiteral("blames ") + error.path();
            if (error.systemText() != QStringLiteral("No space left on device"))
                return QStringLiteral("says ") + error.systemText();
            if (entries(disk.path()) != before)
                return QStringLiteral("leaves ") + entries(disk.path()).join(u' ');
            return {};
        }
        // Reached only when the operation returned without throwing.
        return QStringLiteral("no FileError");
    };
    // The cases run one after another on the same nearly full disk, so a leftover from one would
    // also break the listing check of the next.
    QString problem = problemOf([&] { (void)FileOps::createNew(target, QByteArray(200 * 1024, 'n'), Sync::Content); },
                                target);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("create: ") + problem));
    problem = problemOf([&] { (void)FileOps::copyNew(big, target, Sync::Content); }, target);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("copy: ") + problem));
    problem = problemOf([&] { (void)FileOps::copyNew(big, target, Sync::Content, Copying::LinkWhenPossible); },
                        target);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("link or copy: ") + problem));
    // An open folder writes under the final name, so what a full disk cuts
    // must go too; across file systems a second name is a copy.
    const OpenFolder diskFolder(disk.path());
    // big.pdf is on this other file system, so a second name on the small disk is impossible and
    // linkOrCopy must copy.
    const OpenFolder elsewhereFolder(elsewhere.path());
    problem = problemOf([&] { (void)diskFolder.createFile(QStringLiteral("0.html"), QByteArray(200 * 1024, 'n')); },
                        target);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("create in open folder: ") + problem));
    bool linked = true;
    problem = problemOf([&] { (void)elsewhereFolder.linkOrCopy(QStringLiteral("big.pdf"), diskFolder,
                                                               QStringLiteral("0.html"), &linked); },
                        target);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("link or copy in open folder: ") + problem));
    // Across file systems moveOver has to copy; the copy runs out of room, and kept must still
    // hold "reserved".
    problem = problemOf([&] { FileOps::moveOver(big, kept, Sync::Content); }, kept);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("move over: ") + problem));
    QCOMPARE(read(kept), QByteArray("reserved"));
    // The source of a failed move is not removed.
    QVERIFY(QFile::exists(big));

    // The room that was left is whole again: a file that fits goes in.
    QVERIFY(FileOps::createNew(target, QByteArray(16 * 1024, 's'), Sync::ContentAndName));
    // The 16 KiB file fits in the 64 KiB left, showing that the failed writes gave their space
    // back.
    QCOMPARE(read(target).size(), 16 * 1024);

    // A copy across file systems keeps the content, the owner's rights (and
    // gives none to others) and the modification time.
    const QString small = elsewhere.filePath(QStringLiteral("small.png"));
    WRITE_FIXTURE(small, "small image");
    // ReadOther is set so the copy can be seen to drop it.
    QVERIFY(QFile::setPermissions(small, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    const QDateTime time = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile f(small);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    QVERIFY(elsewhereFolder.linkOrCopy(QStringLiteral("small.png"), diskFolder, QStringLiteral("1.png"), &linked));
    // Across file systems no link is made, so linkOrCopy copies and reports linked false.
    QVERIFY(!linked);
    const QString copy = disk.path() + QStringLiteral("/1.png");
    QCOMPARE(read(copy), QByteArray("small image"));
    // Owner read and write only: ReadOther was dropped.
    QCOMPARE(QFileInfo(copy).permissions() & QFileDevice::Permissions(0x7077),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(QFileInfo(copy).lastModified().toSecsSinceEpoch(), time.toSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(FileOpsTest)
#include "tst_fileops.moc"
