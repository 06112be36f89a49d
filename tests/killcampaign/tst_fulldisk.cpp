#include "tests/killcampaign/CampaignFolders.h"
#include "tests/killcampaign/CampaignOperations.h"

#include "common/FileError.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

// Each writing operation on a small file system filled to the brim: it ends
// with a FileError that names a file (the program shows it), every old file
// is still whole, nothing half-written or staged is left, and once space is
// freed the same operation runs through to the same result as on an ample
// disk.
class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void operationOnFullDisk_data();
    void operationOnFullDisk();
    void cleanupTestCase();

private:
    QStringList m_figures;
};

namespace {

// Fills the file system that holds directory until not one more byte fits,
// then frees headroom bytes again.
void fill(const QString &directory, qint64 headroom)
{
    QFile filler(directory + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return; // already full: not even the file could be made
    for (const qsizetype block : {qsizetype(65536), qsizetype(4096), qsizetype(1)}) {
        const QByteArray bytes(block, 'f');
        while (filler.write(bytes) == bytes.size()) { }
        filler.unsetError();
    }
    if (headroom > 0)
        filler.resize(qMax<qint64>(0, filler.size() - headroom));
}

QMap<QString, QByteArray> dataOf(const DataDirectory &dir)
{
    auto pictures = CampaignFolders::snapshot(dir.root() + QStringLiteral("/MAIL"));
    const QString settings = dir.root() + QStringLiteral("/SETTINGS");
    for (const QString &name : QDir(settings).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        pictures.insert(QStringLiteral("SETTINGS/") + name, CampaignFolders::settingsBytes(settings + u'/' + name));
    // The driver the update places beside the program.
    for (const QString &name : QDir(dir.root()).entryList(QDir::Files | QDir::Hidden))
        pictures.insert(name, CampaignFolders::snapshot(dir.root()).value(name));
    return pictures;
}

// The entries in which two pictures differ, for the failure message.
QString differences(const QMap<QString, QByteArray> &actual, const QMap<QString, QByteArray> &expected)
{
    QStringList names;
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()) || expected.value(it.key()) != it.value())
            names << it.key();
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            names << QStringLiteral("missing ") + it.key();
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

void TestFullDisk::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("mounting a small file system needs root");
}

void TestFullDisk::operationOnFullDisk_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<qint64>("headroom");
    // Full to the brim, and with room for part of the operation's files.
    for (const QString &operation : CampaignOperations::names()) {
        // The same move as "move", over more messages than the small disk
        // holds; it is there for kills between its batches.
        if (operation == QStringLiteral("move of many"))
            continue;
        for (const qint64 headroom : {0, 4096, 12288, 24576})
            QTest::addRow("%s, %lld bytes free", qPrintable(operation), headroom) << operation << headroom;
    }
}

void TestFullDisk::operationOnFullDisk()
{
    QFETCH(QString, operation);
    QFETCH(qint64, headroom);

    // The operation on an ample disk: what it starts from and ends with.
    CampaignFolders::Catalogue catalogue;
    QMap<QString, QByteArray> expected;
    {
        QTemporaryDir temp;
        const DataDirectory dir(temp.path() + QStringLiteral("/data"));
        CampaignOperations::prepare(operation, dir);
        catalogue.learn(dir, true);
        catalogue.driver = CampaignOperations::updateDriverBytes();
        CampaignOperations::run(operation, dir, [] {});
        catalogue.learn(dir, false);
        expected = dataOf(dir);
    }

    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=1m"), QStringLiteral("tmpfs"),
                                                    mountPoint.path()}) != 0)
        QSKIP("cannot mount a tmpfs here");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint.path()}); });

    const DataDirectory dir(mountPoint.path() + QStringLiteral("/data"));
    CampaignOperations::prepare(operation, dir);
    const auto before = dataOf(dir);

    QString shown;
    bool complete = false;
    try {
        complete = CampaignOperations::run(operation, dir, [&] { fill(mountPoint.path(), headroom); });
    } catch (const FileError &e) {
        shown = QStringLiteral("refused: ") + e.message();
    }
    // Operations that only remove or rename need no space, and some fit in
    // the headroom: they run through to the full result.
    const bool ranThrough = shown.isEmpty() && complete;
    // A fetched message whose files did not all fit may stay in part; it is
    // not stored whole, so it stays on the service and comes again.
    // Images that do not fit keep their web address (a fetch reports them
    // not), so a fetch that runs through is also compared file by file.
    const bool partial = CampaignOperations::mayLeavePartialFiles(operation);
    const auto findings = CampaignFolders::inspect(dir, catalogue, partial);
    if (ranThrough && !partial)
        QVERIFY2(dataOf(dir) == expected, qPrintable(differences(dataOf(dir), expected)));
    else if (shown.isEmpty())
        shown = QStringLiteral("reported as not done (a fetch in part, an update failed)");
    else
        QVERIFY2(shown.contains(dir.root()), qPrintable(shown));

    QFile::remove(mountPoint.path() + QStringLiteral("/filler"));
    if (!ranThrough) {
        // The failed attempt left the data as it was (or a fetched message in
        // part, beside), whole, and nothing staged; with space the operation
        // runs through.
        // A command over several messages stops at the one that did not fit:
        // those before it are done, each whole in one folder, the others
        // untouched; the run that follows with space and the end result show it.
        const bool stopsAtItsMessage = operation == QStringLiteral("move") || operation == QStringLiteral("delete")
                                       || operation == QStringLiteral("erase");
        if (!partial && !stopsAtItsMessage) {
            auto now = dataOf(dir);
            auto was = before;
            // The copy of the maker's file is refreshed by every check, also
            // one whose driver download then fails.
            if (operation == QStringLiteral("update download")) {
                now.remove(QStringLiteral("SETTINGS/update_info.txt"));
                was.remove(QStringLiteral("SETTINGS/update_info.txt"));
            }
            QVERIFY2(now == was, qPrintable(differences(now, was)));
        }
        QVERIFY(CampaignOperations::run(operation, dir, [] {}));
        if (!partial)
            QVERIFY2(dataOf(dir) == expected, qPrintable(differences(dataOf(dir), expected)));
        const auto after = CampaignFolders::inspect(dir, catalogue, partial);
        QVERIFY2(after.losses.isEmpty(), qPrintable(after.losses.join(u'\n')));
    }

    const QString figure = QStringLiteral("%1, %2 bytes free: %3, %4 damaged files, %5 leftovers")
                               .arg(operation, QString::number(headroom), ranThrough ? QStringLiteral("ran through")
                                                          : shown)
                               .arg(findings.losses.size())
                               .arg(findings.leftovers);
    m_figures << figure;
    QVERIFY2(findings.losses.isEmpty(), qPrintable(findings.losses.join(u'\n')));
    QCOMPARE(findings.leftovers, 0);
}

void TestFullDisk::cleanupTestCase()
{
    for (const QString &figure : std::as_const(m_figures))
        std::printf("full disk | %s\n", qPrintable(figure));
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
