/*
 * Tests the update logic that needs no network. ReleaseStatement::read turns statement bytes and a
 * trusted key into a Problem and a detail text, and describes() checks a file's size and hash
 * against a statement. chooseDriverToLoad picks between the packaged driver in the program folder
 * and signed per-user drivers under the data folder. UpdateRecord::settle reconciles the pending
 * and updater records at the next start, and the test also checks keyLine and UpdateCheck's
 * address and redirect rules. init gives each test function fresh program and data folders, with a
 * packaged driver already in the program folder.
 */
#include "app/update/logic/DriverChoice.h"
#include "common/DriverFileNames.h"
#include "app/update/logic/ReleaseStatement.h"
#include "app/update/logic/UpdateCheck.h"
#include "app/update/logic/UpdateRecord.h"
#include "common/TextFile.h"
#include "tests/update/TestReleases.h"
#include "tests/update/UpdateTestKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Registers the enum with the meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(ReleaseStatement::Problem)

using TestReleases::Library;
using TestReleases::release;

// The release statement and what rests on it: which driver a start loads and
// what the next start makes of the last update.
class ReleaseStatementTest : public QObject
{
    Q_OBJECT

private:
    // Replaced in every init; dropping the previous QTemporaryDir removes the last test's folders.
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_program;
    // Usually a separate folder; portableCopyLoadsItsOwnDriver sets it equal to m_program.
    QString m_data;

    // The trusted key is the tests' public key, the packaged driver counts as version 1 and the
    // running program as 1.0.0. A per-user driver must therefore be above version 1 and ask for no
    // newer program to be chosen.
    DriverChoiceInputs installedCopy() const
    {
        return { m_program, m_data, UpdateTestKeys::PublicKey, 1, u"1.0.0"_s };
    }
    // A per-user driver of this version with its statement, as a check leaves it.
    void putUserDriver(qint64 version, const QByteArray &statement, const QByteArray &library = Library)
    {
        // Taking the path from ReleaseFiles puts the driver exactly where chooseDriverToLoad
        // looks, and statementFor gives the statement file that sits beside it.
        const QString path = ReleaseFiles::userDriverPath(m_data, version);
        // The per-version folder must exist before either file can be written into it.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        TextFile::writeAtomically(path, library);
        TextFile::writeAtomically(ReleaseFiles::statementFor(path), statement);
    }

private slots:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_program = m_temp->filePath(u"program"_s);
        m_data = m_temp->filePath(u"data"_s);
        // Both folders, and the data folder's SETTINGS subfolder, exist before any file is written
        // into them.
        QVERIFY(QDir().mkpath(m_program) && QDir().mkpath(m_data + u"/SETTINGS"_s));
        // The packaged file's bytes are never checked; driverToLoad expects this path whenever no
        // per-user driver qualifies.
        TextFile::writeAtomically(QDir(m_program).filePath(DriverFileNames::installed()), "packaged");
    }

    // Each row gives statement bytes, the key this copy trusts, the expected Problem and a
    // fragment the detail text must contain. The tampered rows start from the good signed text and
    // change it afterwards, so the signature no longer covers the bytes.
    void statements_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        QTest::addColumn<ReleaseStatement::Problem>("problem");
        QTest::addColumn<QString>("said");
        using P = ReleaseStatement::Problem;
        const QByteArray good = release(2).signedText(UpdateTestKeys::seed());
        const QString key = UpdateTestKeys::PublicKey;
        QTest::newRow("genuine") << good << key << P::None << QString();
        QTest::newRow("no signature") << release(2).unsignedText() << key << P::Unsigned << u"not signed"_s;
        QTest::newRow("signed with a key this copy does not trust")
            << release(2).signedText(UpdateTestKeys::seed(UpdateTestKeys::ForeignSeed)) << key << P::BadSignature
            << u"does not verify"_s;
        QByteArray raised = good;
        // A higher version written in after signing must be caught by the signature, not accepted
        // as a newer release.
        raised.replace("version: 2", "version: 9");
        QTest::newRow("version raised after signing") << raised << key << P::BadSignature << u"does not verify"_s;
        QByteArray lineAdded = good;
        lineAdded.prepend("note: hello\n");
        QTest::newRow("a line added after signing") << lineAdded << key << P::BadSignature << u"does not verify"_s;
        ReleaseStatement other = release(2);
        // Genuinely signed, so the signature passes; only the product check refuses it, and the
        // detail quotes the foreign product name.
        other.product = u"Another program's plug-in"_s;
        QTest::newRow("another product") << other.signedText(UpdateTestKeys::seed()) << key << P::OtherProduct
                                         << u"another product (Another program's plug-in)"_s;
        ReleaseStatement path = release(2);
        // A file entry with path parts is Malformed even though it is properly signed.
        path.file = u"../../bin/sh"_s;
        QTest::newRow("a path for a file name") << path.signedText(UpdateTestKeys::seed()) << key << P::Malformed
                                                << u"file"_s;
        // Both key rows reuse the genuine bytes, so the key alone decides: no key gives NoKey, and
        // a text that is no key gives BadKey.
        QTest::newRow("no key line") << good << QString() << P::NoKey << u"no update key"_s;
        QTest::newRow("a key line that is no key") << good << u"not-a-key"_s << P::BadKey << u"not a valid key"_s;
    }

    void statements()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        QFETCH(ReleaseStatement::Problem, problem);
        QFETCH(QString, said);
        // Starts at a value other than None, so a read that never sets the problem cannot pass the
        // genuine row by accident.
        ReleaseStatement::Problem found = ReleaseStatement::Problem::Unsigned;
        QString detail;
        const ReleaseStatement statement = ReleaseStatement::read(bytes, key, &found, &detail);
        QCOMPARE(found, problem);
        QVERIFY2(detail.contains(said), qPrintable(detail));
        // Only a genuine read is expected to carry fields; they must match what release(2) signed,
        // including the hash of Library.
        if (problem == ReleaseStatement::Problem::None) {
            QCOMPARE(statement.version, 2);
            QCOMPARE(statement.name, u"June release"_s);
            QCOMPARE(statement.sha256, QCryptographicHash::hash(Library, QCryptographicHash::Sha256));
        }
    }

    // A file one byte short is reported by its byte count. A file of the same length with one byte
    // changed gets past the size and is caught by the hash, reported as not the described file.
    void statementDescribesOneFileOnly()
    {
        const QString path = m_temp->filePath(u"lib"_s);
        QString detail;
        TextFile::writeAtomically(path, Library);
        QVERIFY(release(2).describes(path, &detail));
        TextFile::writeAtomically(path, Library.left(Library.size() - 1));
        QVERIFY(!release(2).describes(path, &detail));
        QVERIFY2(detail.contains(u"bytes where"_s), qPrintable(detail));
        QByteArray other = Library;
        // Keeps the length unchanged, so only the hash comparison can reject it.
        other[3] = 'X';
        TextFile::writeAtomically(path, other);
        QVERIFY(!release(2).describes(path, &detail));
        QVERIFY2(detail.contains(u"not the one"_s), qPrintable(detail));
    }

    // setup is a comma-separated list of per-user versions, each with an optional suffix after a
    // colon that spoils that entry. loads is "packaged" or the version expected to win.
    void driverToLoad_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("loads");     // "packaged" or the per-user version
        QTest::addColumn<QString>("passedOver"); // part of the reason, or empty
        QTest::newRow("nothing per user") << u""_s << u"packaged"_s << QString();
        QTest::newRow("a verified update") << u"2"_s << u"2"_s << QString();
        QTest::newRow("the newest verified of two") << u"2,3"_s << u"3"_s << QString();
        // Version 3's library is changed after its statement was signed, so its hash fails; the
        // chooser falls back to version 2 and names version 3 in passedOver.
        QTest::newRow("a changed library falls back to the older update") << u"2,3:changed"_s << u"2"_s
                                                                          << u"version 3: the driver file"_s;
        QTest::newRow("a forged statement") << u"2:forged"_s << u"packaged"_s << u"does not verify"_s;
        // A newer package brings its own driver.
        QTest::newRow("not newer than the package") << u"1"_s << u"packaged"_s << QString();
        // minProgram 9.0 is above the running program's 1.0.0 from installedCopy.
        QTest::newRow("needs a newer program") << u"2:newprogram"_s << u"packaged"_s << u"needs Zentrio+ 9.0"_s;
        // Without a key no per-user driver can be verified, so the packaged one loads and
        // passedOver stays empty.
        QTest::newRow("no key") << u"2:nokey"_s << u"packaged"_s << QString();
    }

    void driverToLoad()
    {
        QFETCH(QString, setup);
        QFETCH(QString, loads);
        QFETCH(QString, passedOver);
        DriverChoiceInputs inputs = installedCopy();
        // For "2,3:changed" the first item gives version 2 with an empty how, and the second gives
        // version 3 with how "changed", since section(':', 1) is everything after the first colon.
        for (const QString &item : setup.split(u',', Qt::SkipEmptyParts)) {
            const qint64 version = item.section(u':', 0, 0).toLongLong();
            const QString how = item.section(u':', 1);
            ReleaseStatement statement = release(version);
            if (how == u"newprogram")
                statement.minProgram = u"9.0"_s;
            QByteArray signedText = statement.signedText(UpdateTestKeys::seed());
            // Edits the signed name text after signing, so the signature no longer verifies.
            if (how == u"forged")
                signedText.replace("June", "July");
            QByteArray library = Library;
            if (how == u"changed")
                library[0] = 'A';
            // Clears the key for the whole choice, not only for this entry.
            if (how == u"nokey")
                inputs.publicKey.clear();
            putUserDriver(version, signedText, library);
        }
        const DriverChoice choice = chooseDriverToLoad(inputs);
        const QString expected = loads == u"packaged" ? QDir(m_program).filePath(DriverFileNames::installed())
                                                      : ReleaseFiles::userDriverPath(m_data, loads.toLongLong());
        QCOMPARE(choice.path, expected);
        // The packaged choice reports the version 1 given in installedCopy.
        QCOMPARE(choice.version, loads == u"packaged" ? 1 : loads.toLongLong());
        if (passedOver.isEmpty())
            QCOMPARE(choice.passedOver, QString());
        else
            QVERIFY2(choice.passedOver.contains(passedOver), qPrintable(choice.passedOver));
    }

    void portableCopyLoadsItsOwnDriver()
    {
        // Whatever lies in a "driver" folder of a portable copy is not loaded.
        m_data = m_program;
        // With m_data equal to m_program, the signed version 2 lands under the program folder,
        // where it would win as in the "a verified update" row if the chooser looked there.
        putUserDriver(2, release(2).signedText(UpdateTestKeys::seed()));
        const DriverChoice choice = chooseDriverToLoad(installedCopy());
        QCOMPARE(choice.path, QDir(m_program).filePath(DriverFileNames::installed()));
        QCOMPARE(choice.version, 1);
    }

    // pending is the version recorded before the restart (0 for none), loaded is the version this
    // start actually loaded, and installedAfter is update.txt's expected content after settle.
    void nextStartSettles_data()
    {
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<qint64>("loaded");
        QTest::addColumn<QString>("updaterSaid"); // "applied", "refused" or empty
        QTest::addColumn<QByteArray>("installedAfter");
        QTest::addColumn<QString>("notice");
        const QByteArray before = "01.03.2026\r\nOnce at week\r\n";
        // The loaded version matches the pending one and the updater applied it. update.txt's
        // first line becomes the pending record's date, the schedule line is kept, and no notice
        // is returned.
        QTest::newRow("the update is loaded") << qint64(2) << qint64(2) << u"applied"_s
                                              << QByteArray("20.06.2026\r\nOnce at week\r\n") << QString();
        // A refusal leaves update.txt untouched and returns a notice carrying the updater's own
        // reason.
        QTest::newRow("the updater refused it")
            << qint64(2) << qint64(1) << u"refused"_s << before
            << UpdateRecord::notAppliedNotice(u"the updater's reason"_s);
        // With no updater result and version 1 loaded instead of 2, the notice carries the reason
        // passed to settle.
        QTest::newRow("the start passed it over") << qint64(2) << qint64(1) << QString() << before
                                                  << UpdateRecord::notAppliedNotice(u"version 2: passed over"_s);
        // Even with no pending record, settle returns the notice built from the passed-over reason
        // it is given.
        QTest::newRow("nothing pending") << qint64(0) << qint64(1) << QString() << before
                                         << UpdateRecord::notAppliedNotice(u"version 2: passed over"_s);
    }

    void nextStartSettles()
    {
        QFETCH(qint64, pending);
        QFETCH(qint64, loaded);
        QFETCH(QString, updaterSaid);
        QFETCH(QByteArray, installedAfter);
        QFETCH(QString, notice);
        const DataDirectory dir(m_data);
        TextFile::writeAtomically(dir.settingsFile(u"update.txt"_s), "01.03.2026\r\nOnce at week\r\n");
        if (pending > 0)
            UpdateRecord::writePending(dir, { pending, QDate(2026, 6, 20), u"June release"_s });
        // The record's version is the row's pending version, and its second field is true only for
        // "applied".
        if (!updaterSaid.isEmpty())
            UpdateRecord::writeUpdaterResult(dir, { true, updaterSaid == u"applied", pending,
                                                    u"the updater's reason"_s });
        // Every row removes both records below, whatever settle returned.
        QCOMPARE(UpdateRecord::settle(dir, loaded, u"version 2: passed over"_s), notice);
        QCOMPARE(TextFile::readBytes(dir.settingsFile(u"update.txt"_s)), installedAfter);
        // Said once: the records are gone.
        QVERIFY(!QFile::exists(dir.settingsFile(UpdateRecord::PendingFile)));
        QVERIFY(!QFile::exists(dir.settingsFile(UpdateRecord::ResultFile)));
    }

    void keyLineComesFromTheInstallation()
    {
        const DataDirectory data(m_data);
        // The key sits on the sixth line, after five empty ones.
        TextFile::writeAtomically(data.settingsFile(u"deployment.txt"_s),
                                  "\r\n\r\n\r\n\r\n\r\n" + UpdateTestKeys::ForeignKey.toLatin1() + "\r\n");
        // Installed: the user's own copy of the line is not asked.
        QCOMPARE(UpdateRecord::keyLine(data, m_program), QString());
        // Once the program folder has its own deployment.txt, its key line is used.
        TextFile::writeAtomically(QDir(m_program).filePath(u"deployment.txt"_s),
                                  "\r\n\r\n\r\n\r\n\r\n" + UpdateTestKeys::PublicKey.toLatin1() + "\r\n");
        QCOMPARE(UpdateRecord::keyLine(data, m_program), UpdateTestKeys::PublicKey);
        // Portable: the program's folder is the data directory.
        QCOMPARE(UpdateRecord::keyLine(data, m_data), UpdateTestKeys::ForeignKey);
    }

    // An empty from tests the address directly; otherwise it tests a redirect from from to to.
    void addresses_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QString() << u"https://updates.example/info.txt"_s << true;
        QTest::newRow("plain http on the web") << QString() << u"http://updates.example/info.txt"_s << false;
        // Plain http is accepted only on the loopback.
        QTest::newRow("plain http on the loopback") << QString() << u"http://127.0.0.1:8025/u"_s << true;
        QTest::newRow("a local file") << QString() << u"file:///etc/passwd"_s << false;
        QTest::newRow("redirect from https to http")
            << u"https://updates.example/a"_s << u"http://updates.example/a"_s << false;
        // A redirect may not leave https, even when it points at the loopback, which a direct
        // address may use.
        QTest::newRow("redirect from https to the loopback's http")
            << u"https://updates.example/a"_s << u"http://127.0.0.1/a"_s << false;
        QTest::newRow("redirect within https") << u"https://updates.example/a"_s << u"https://cdn.example/a"_s
                                               << true;
    }

    void addresses()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        if (from.isEmpty())
            QCOMPARE(UpdateCheck::addressAllowed(QUrl(to)), allowed);
        else
            QCOMPARE(UpdateCheck::redirectAllowed(QUrl(from), QUrl(to)), allowed);
    }
};

QTEST_GUILESS_MAIN(ReleaseStatementTest)
#include "tst_releasestatement.moc"
