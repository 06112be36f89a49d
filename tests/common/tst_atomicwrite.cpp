/*
 * Checks that TextFile::writeAtomically and MessageFile::markRead replace a file all or nothing.
 * Each slot writes a fixture into a QTemporaryDir and tries a rewrite. It then compares the bytes
 * and the folder listing, hidden names included, so a leftover staged copy fails the test. Which
 * cases run depends on the effective user: the read-only case is skipped for root, and the
 * full-disk case needs root to mount a 256 KiB tmpfs.
 */
#include "common/FileError.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// A rewrite replaces a file whole or not at all: a failing write, a full disk
// or a read-only folder leave the old file as it was and no stray file behind.
class AtomicWriteTest : public QObject
{
    Q_OBJECT

private:
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened reads as "<missing>", so a lost file fails the comparison
        // with a readable value.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void replacesWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        WRITE_FIXTURE(path, "old content that is longer");
        TextFile::writeAtomically(path, "new");
        QCOMPARE(read(path), QByteArray("new"));
        // Exactly one entry, hidden ones counted, shows the replacement left no staged file beside
        // the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void readOnlyFolderKeepsOldFile()
    {
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        WRITE_FIXTURE(path, "old");
        // Read and search only: no new name can be made in the folder, so the rewrite has nowhere
        // to stage its copy and must throw.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QVERIFY_THROWS_EXCEPTION(FileError, TextFile::writeAtomically(path, "new"));
        // Write permission comes back so the QTemporaryDir can delete its folder when the slot
        // ends.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(read(path), QByteArray("old"));
    }

    void fullDiskKeepsOldFile()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir dir;
        const QString mountPoint = dir.path();
        if (QProcess::execute(QStringLiteral("mount"),
                              { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                QStringLiteral("size=256k"), QStringLiteral("tmpfs"), mountPoint }) != 0)
            QSKIP("cannot mount a tmpfs here");
        // Declared after dir, so it is destroyed first: the tmpfs is unmounted before
        // QTemporaryDir removes the mount point.
        const auto unmount = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("umount"), { mountPoint });
        });

        const QString message = mountPoint + QStringLiteral("/0.html");
        const QByteArray original = "<!>\r\n<!>\r\n<!>\r\n<!|a@b|A0>\r\n<!s>\r\n<!d>\r\n<!1KB>\r\n"
                                    + QByteArray(100 * 1024, 'x');
        WRITE_FIXTURE(message, original);
        // Fill the rest of the disk so that the new copy cannot be written.
        {
            QFile filler(mountPoint + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // Stops at the first short write or failed flush, which is when the tmpfs is full.
            while (filler.write(block) == block.size() && filler.flush()) { }
        }
        QVERIFY_THROWS_EXCEPTION(FileError, MessageFile::markRead(message, QString()));
        QCOMPARE(read(message), original);
        QVERIFY_THROWS_EXCEPTION(FileError, TextFile::writeAtomically(message, QByteArray(200 * 1024, 'n')));
        QCOMPARE(read(message), original);
        const QStringList left = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden);
        // Only the original and the filler may remain; a staged copy would show up here.
        QCOMPARE(left, QStringList({ QStringLiteral("0.html"), QStringLiteral("filler") }));
    }
};

QTEST_GUILESS_MAIN(AtomicWriteTest)
#include "tst_atomicwrite.moc"
