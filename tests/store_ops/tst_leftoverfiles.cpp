#include "app/store/LeftoverFiles.h"
#include "common/DataDirectory.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The start-up sweep takes exactly what interrupted writers leave, and
// nothing of the mail, the settings or anything a link points at.
class TestLeftoverFiles : public QObject
{
    Q_OBJECT

private slots:
    void removesOnlyWhatWritersLeave();
    void sweepLeavesWhatThisRunWrites();
    void sweepWaitsToBeStarted();
};

namespace {

QStringList allFiles(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

void TestLeftoverFiles::removesOnlyWhatWritersLeave()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const DataDirectory dir(tmp.path());
    dir.createLayout();
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(TestFiles::write(outside.filePath(u"kept.txt"_s), "elsewhere"));

    const QString inbox = QDir(tmp.path()).relativeFilePath(dir.folderPath(MessageFolder::Inbox));
    const QString sent = QDir(tmp.path()).relativeFilePath(dir.folderPath(MessageFolder::Sent));
    const QString settings = QDir(tmp.path()).relativeFilePath(dir.settingsPath());
    const QStringList keep{
        inbox + u"/1.html"_s,
        inbox + u"/1/report.pdf"_s,
        inbox + u"/1/zentrio-1.part"_s,     // an attachment of that name
        inbox + u"/2.html"_s,
        inbox + u"/.zentrio-notes.txt"_s,   // not a staged name
        sent + u"/1.html"_s,
        settings + u"/accounts.txt"_s,
        u"librovix.so"_s,
    };
    const QStringList leftovers{
        inbox + u"/.zentrio-3f2a.part"_s,
        inbox + u"/1/.rovix-0123456789abcdef0123456789abcdef.part"_s,
        inbox + u"/1/.zentrio-ffffffffffffffff.part"_s,
        sent + u"/.moving-Ab12Cd/1.html"_s,
        sent + u"/.moving-Ab12Cd/report.pdf"_s,
        inbox + u"/.importing-Xy12Ab/photo.jpg"_s,
        inbox + u"/.removing-Qw34Er/4.html"_s,
        inbox + u"/.removing-Qw34Er/4/report.pdf"_s,
        settings + u"/.zentrio-9.part"_s,
        u"librovix2.so.x7Yz9Q.part"_s,
    };
    for (const QString &name : keep + leftovers) {
        const QString path = QDir(tmp.path()).filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(TestFiles::write(path, "x"));
    }
    // A link inside a staging directory is removed as a link only.
    QVERIFY(QFile::link(outside.path(), QDir(tmp.path()).filePath(sent + u"/.moving-Ab12Cd/away"_s)));

    const QStringList before = allFiles(tmp.path());
    QCOMPARE(LeftoverFiles::remove(dir, u"librovix2.so"_s), 8);

    QStringList expected;
    for (const QString &name : before) {
        if (!leftovers.contains(name) && !name.startsWith(sent + u"/.moving-"_s)
            && !name.startsWith(inbox + u"/.importing-"_s) && !name.startsWith(inbox + u"/.removing-"_s))
            expected << name;
    }
    QCOMPARE(allFiles(tmp.path()), expected);
    QVERIFY(QFile::exists(outside.filePath(u"kept.txt"_s)));
    // Nothing left the second time.
    QCOMPARE(LeftoverFiles::remove(dir, u"librovix2.so"_s), 0);
}

// The sweep of the message folders and directories runs while the program
// works; a download, a copy or a move it is writing there is no leftover.
void TestLeftoverFiles::sweepLeavesWhatThisRunWrites()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const DataDirectory dir(tmp.path());
    dir.createLayout();
    const QString download = dir.folderPath(MessageFolder::Inbox) + u"/4/.rovix-0123456789abcdef0123456789abcdef.part"_s;
    QVERIFY(QDir().mkpath(QFileInfo(download).absolutePath()));
    QVERIFY(TestFiles::write(download, "half a picture"));
    // A move's sources set aside: removed by the sweep only when set aside
    // before this run.
    const QString setAside = dir.folderPath(MessageFolder::Sent) + u"/.removing-Ab12Cd"_s;
    QVERIFY(QDir().mkpath(setAside + u"/4"_s));
    QVERIFY(TestFiles::write(setAside + u"/4.html"_s, "moved"));
    QVERIFY(TestFiles::write(setAside + u"/4/a.png"_s, "image"));

    // Beside the messages: a staged file and a move's staging directory,
    // which may as well be this run's own.
    const QString staged = dir.folderPath(MessageFolder::Inbox) + u"/.zentrio-3f2a.part"_s;
    QVERIFY(TestFiles::write(staged, "half a message"));
    const QString staging = dir.folderPath(MessageFolder::Drafts) + u"/.moving-Xy12Ab"_s;
    QVERIFY(QDir().mkpath(staging));
    QVERIFY(TestFiles::write(staging + u"/1.html"_s, "copy"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCOMPARE(LeftoverFiles::removeInMessageDirectories(dir, now.addSecs(-60)), 0);
    QVERIFY(QFile::exists(download));
    QVERIFY(QFile::exists(setAside + u"/4/a.png"_s));
    QVERIFY(QFile::exists(staged));
    QVERIFY(QFile::exists(staging + u"/1.html"_s));
    // Told to stop, it stops.
    const std::atomic<bool> stop{true};
    QCOMPARE(LeftoverFiles::removeInMessageDirectories(dir, now.addSecs(60), &stop), 0);
    QVERIFY(QFile::exists(download));
    QVERIFY(QFile::exists(setAside));
    QCOMPARE(LeftoverFiles::removeInMessageDirectories(dir, now.addSecs(60)), 4);
    QVERIFY(!QFile::exists(download));
    QVERIFY(!QFile::exists(setAside));
    QVERIFY(!QFile::exists(staged));
    QVERIFY(!QFile::exists(staging));
}

// The program starts the sweep once its window shows; until then it takes
// nothing, and afterwards what was there before it was made.
void TestLeftoverFiles::sweepWaitsToBeStarted()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const DataDirectory dir(tmp.path());
    dir.createLayout();
    const QString staged = dir.folderPath(MessageFolder::Inbox) + u"/.zentrio-3f2a.part"_s;
    QVERIFY(TestFiles::write(staged, "half a message"));
    const QDateTime written = QFileInfo(staged).metadataChangeTime();
    while (QDateTime::currentDateTimeUtc() <= written) {
        // The sweep takes only what is older than itself.
    }

    LeftoverFiles::Sweep sweep(dir);
    sweep.wait();
    QVERIFY(QFile::exists(staged));
    sweep.start();
    sweep.wait();
    QVERIFY(!QFile::exists(staged));
}

QTEST_GUILESS_MAIN(TestLeftoverFiles)
#include "tst_leftoverfiles.moc"
