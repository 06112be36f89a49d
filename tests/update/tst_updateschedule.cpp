/*
 * Checks three things: the date and schedule arithmetic of UpdateSchedule, how UpdateFiles reads
 * and writes the installed-release and release-info settings files, and DriverSignature
 * verification with freshly made libsodium keys. One temporary data directory is created in
 * initTestCase and shared by every test. put overwrites a settings file in it, so each file test
 * first writes what it then reads. The expected day distances show that day numbers count every
 * month as 31 days and every year as 365. That is why the month and quarter thresholds are 31 and
 * 124 rather than calendar spans.
 */
#include "app/update/logic/DriverSignature.h"
#include "app/update/logic/UpdateFiles.h"
#include "app/update/logic/UpdateSchedule.h"
#include "common/FileError.h"
#include "common/TextFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

using namespace Qt::StringLiterals;

// The schedule's day numbers, the two update files and the driver signature.
class UpdateScheduleTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_temp;
    DataDirectory m_dir;

    void put(const QString &name, const QByteArray &bytes)
    {
        // Writes the given bytes unchanged, so tests control line endings and malformed lines
        // exactly.
        TextFile::writeAtomically(m_dir.settingsFile(name), bytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        m_dir = DataDirectory(m_temp.path());
        // Done once, before any test calls put, which writes through settingsFile.
        m_dir.createLayout();
        // Must succeed before signatures_data makes keys; QtTest runs initTestCase before any data
        // function.
        QVERIFY(sodium_init() >= 0);
    }

    void dayDistance_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("distance");
        QTest::newRow("same day") << QDate(2026, 5, 5) << QDate(2026, 5, 5) << 0;
        // Month and day contribute 2*31+28 = 90 and 3*31+1 = 94.
        QTest::newRow("28 Feb to 1 Mar") << QDate(2026, 2, 28) << QDate(2026, 3, 1) << 4;
        // At year end, 12*31+31 = 403 against 365 + 31+1 = 396 gives a distance of -6 instead of
        // 1.
        QTest::newRow("31 Dec to 1 Jan") << QDate(2026, 12, 31) << QDate(2027, 1, 1) << -6;
        // 30 Apr is 4*31+30 = 154 and 1 May is 5*31+1 = 156, so the distance is 2 although the
        // dates are one day apart.
        QTest::newRow("30 Apr to 1 May") << QDate(2026, 4, 30) << QDate(2026, 5, 1) << 2;
        // With the same month and day, only the year term counts: 365.
        QTest::newRow("a year") << QDate(2025, 7, 1) << QDate(2026, 7, 1) << 365;
    }

    void dayDistance()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, distance);
        // Only differences are checked; the absolute day number of a date is not pinned.
        QCOMPARE(UpdateSchedule::dayNumber(to) - UpdateSchedule::dayNumber(from), distance);
    }

    void scheduledCheckIsDue_data()
    {
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QDate>("installed");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("due");
        const QDate today(2026, 12, 12);
        QTest::newRow("week, 10 days ago") << u"Once at week"_s << today.addDays(-10) << today << true;
        QTest::newRow("week, 5 days ago") << u"Once at week"_s << today.addDays(-5) << today << false;
        // Exactly 7 is due, so the threshold is inclusive.
        QTest::newRow("week, 7 days ago") << u"Once at week"_s << today.addDays(-7) << today << true;
        QTest::newRow("three days, 3 ago") << u"Once at three days"_s << today.addDays(-3) << today << true;
        QTest::newRow("three days, 2 ago") << u"Once at three days"_s << today.addDays(-2) << today << false;
        // 12 Nov to 12 Dec is one month term, 31, so the check is due; a day later the distance is
        // 30.
        QTest::newRow("month, 31 by number") << u"Once at month"_s << QDate(2026, 11, 12) << today << true;
        QTest::newRow("month, 30 by number") << u"Once at month"_s << QDate(2026, 11, 13) << today << false;
        // 4 months = 124 by day number.
        QTest::newRow("quarter at 124") << u"Once in quarter"_s << QDate(2026, 8, 12) << today << true;
        // 13 Aug gives 4*31-1 = 123, one short of the quarter.
        QTest::newRow("quarter at 123") << u"Once in quarter"_s << QDate(2026, 8, 13) << today << false;
        // Manual is never due, however far back the install date lies.
        QTest::newRow("manual, long ago") << u"Manual"_s << QDate(2000, 1, 1) << today << false;
        // Text matching no known schedule is due from the install day on, and empty text behaves
        // the same.
        QTest::newRow("unknown text, today") << u"Every day"_s << today << today << true;
        QTest::newRow("empty text, today") << QString() << today << today << true;
        // A future install date gives a negative distance, which is not due.
        QTest::newRow("unknown text, future") << u"Every day"_s << today.addDays(1) << today << false;
        // The day-number distance here is -6, not 1, so the check is not due although the dates
        // are adjacent.
        QTest::newRow("week over new year, -6") << u"Once at week"_s << QDate(2026, 12, 31) << QDate(2027, 1, 1)
                                                << false;
        // Lowercase manual is not recognised, so it falls to the unknown-text rule and is due.
        QTest::newRow("case matters") << u"manual"_s << QDate(2000, 1, 1) << today << true;
    }

    void scheduledCheckIsDue()
    {
        QFETCH(QString, schedule);
        QFETCH(QDate, installed);
        QFETCH(QDate, today);
        QFETCH(bool, due);
        QCOMPARE(UpdateSchedule::isCheckDue(installed, today, schedule), due);
    }

    void datesAreDayFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("dd.mm.yyyy") << u"01.03.2026"_s << QDate(2026, 3, 1);
        QTest::newRow("one-digit parts") << u"1.3.2026"_s << QDate(2026, 3, 1);
        QTest::newRow("blanks around") << u" 31.12.2026 "_s << QDate(2026, 12, 31);
        // Slash-separated, month-first text is rejected and gives an invalid QDate.
        QTest::newRow("month first") << u"12/31/2026"_s << QDate();
        // Each part is in range on its own, but together they name no real day.
        QTest::newRow("no such day") << u"31.02.2026"_s << QDate();
        QTest::newRow("two-digit year") << u"01.03.26"_s << QDate();
        QTest::newRow("ISO") << u"2026-03-01"_s << QDate();
        QTest::newRow("empty") << QString() << QDate();
        // The whole text must be the date; only surrounding blanks are trimmed.
        QTest::newRow("trailing text") << u"01.03.2026 x"_s << QDate();
    }

    void datesAreDayFirst()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(UpdateSchedule::parseDate(text), date);
        if (date.isValid())
            QCOMPARE(UpdateSchedule::parseDate(UpdateSchedule::dateText(date)), date);
    }

    void badDatesNameTheirFile()
    {
        // readInstalled keeps line one as raw text, so an ISO date still loads and the schedule on
        // line two is read.
        put(UpdateFiles::InstalledFile, "2026-03-01\r\nManual\r\n");
        const UpdateFiles::InstalledRelease installed = UpdateFiles::readInstalled(m_dir);
        QCOMPARE(installed.schedule, u"Manual"_s);
        try {
            // The date is parsed only here, and the error must point to update.txt and quote the
            // offending text.
            UpdateFiles::installedReleaseDate(m_dir, installed);
            QFAIL("a bad date was taken");
        } catch (const FileError &error) {
            QCOMPARE(error.path(), m_dir.settingsFile(u"update.txt"_s));
            QVERIFY2(error.message().contains(u"2026-03-01"), qPrintable(error.message()));
        }

        put(UpdateFiles::ReleaseInfoFile, "soon\r\nNew\r\nhttp://x/\r\n");
        // readReleaseInfo parses its date on load, so text that is not a date fails at once.
        QVERIFY_THROWS_EXCEPTION(FileError, UpdateFiles::readReleaseInfo(m_dir));
    }

    void releaseInfoWithAndWithoutSignature()
    {
        // Three lines give date, name and address; a fourth line, when present, is the signature.
        put(UpdateFiles::ReleaseInfoFile, "15.06.2026\r\nJune release\r\nhttp://h/d.so\r\n");
        UpdateFiles::ReleaseInfo info = UpdateFiles::readReleaseInfo(m_dir);
        QCOMPARE(info.releaseDate, QDate(2026, 6, 15));
        QCOMPARE(info.releaseName, u"June release"_s);
        QCOMPARE(info.driverAddress, u"http://h/d.so"_s);
        QVERIFY(info.signature.isEmpty());

        // LF-only endings are read too, and the fourth line comes back as the signature text.
        put(UpdateFiles::ReleaseInfoFile, "15.06.2026\nJune\nhttp://h/d.so\nc2ln\n");
        info = UpdateFiles::readReleaseInfo(m_dir);
        QCOMPARE(info.signature, u"c2ln"_s);
    }

    void okKeepsLineOneAsItStands()
    {
        put(UpdateFiles::InstalledFile, "not a date\r\nOnce at week\r\n");
        UpdateFiles::InstalledRelease release = UpdateFiles::readInstalled(m_dir);
        release.schedule = u"Manual"_s;
        // Writing back a record whose date never parsed keeps that text byte for byte, with CRLF
        // endings.
        UpdateFiles::writeInstalled(m_dir, release);
        QCOMPARE(TextFile::readBytes(m_dir.settingsFile(u"update.txt"_s)), QByteArray("not a date\r\nManual\r\n"));
    }

    void signatures_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("key");
        QTest::addColumn<DriverSignature::Verdict>("verdict");

        // 1700 bytes of test data: a 17-byte pattern repeated 100 times.
        const QByteArray driver = QByteArray("\x7f" "ELF driver bytes", 17).repeated(100);
        unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
        unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES], otherSecret[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(publicKey, secretKey);
        crypto_sign_keypair(otherPublic, otherSecret);
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(driver.constData()),
                             driver.size(), secretKey);
        const auto b64 = [](const unsigned char *bytes, int size) {
            return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), size).toBase64());
        };
        const QString key = b64(publicKey, sizeof publicKey);
        const QString sig = b64(signature, sizeof signature);
        QByteArray changed = driver;
        // Flips the lowest bit of the middle byte, so the length stays the same and only the
        // content differs.
        changed[changed.size() / 2] = char(changed.at(changed.size() / 2) ^ 1);
        QByteArray flippedSignature(reinterpret_cast<const char *>(signature), sizeof signature);
        // Flipping one bit of the decoded signature keeps it 64 bytes and valid base64, so the
        // verdict is Wrong rather than Malformed.
        flippedSignature[3] = char(flippedSignature.at(3) ^ 0x40);

        using V = DriverSignature::Verdict;
        QTest::newRow("genuine") << driver << sig << key << V::Genuine;
        // Blanks around the signature text are trimmed before decoding.
        QTest::newRow("genuine, blanks around") << driver << (u"  "_s + sig + u" "_s) << key << V::Genuine;
        QTest::newRow("one byte changed") << changed << sig << key << V::Wrong;
        // Data one byte shorter also fails verification.
        QTest::newRow("cut short") << driver.left(driver.size() - 1) << sig << key << V::Wrong;
        QTest::newRow("signature changed") << driver << QString::fromLatin1(flippedSignature.toBase64()) << key
                                           << V::Wrong;
        QTest::newRow("another key") << driver << sig << b64(otherPublic, sizeof otherPublic) << V::Wrong;
        QTest::newRow("no signature") << driver << QString() << key << V::Missing;
        QTest::newRow("signature not base64") << driver << u"not*base64!"_s << key << V::Malformed;
        // 40 base64 characters decode to 30 bytes, too few for a signature, so the verdict is
        // Malformed rather than Wrong.
        QTest::newRow("signature too short") << driver << sig.left(40) << key << V::Malformed;
        // A missing key counts as Malformed, while a missing signature has its own Missing
        // verdict.
        QTest::newRow("no key") << driver << sig << QString() << V::Malformed;
    }

    void signatures()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, signature);
        QFETCH(QString, key);
        QFETCH(DriverSignature::Verdict, verdict);
        QCOMPARE(DriverSignature::verify(data, signature, key), verdict);
    }
};

QTEST_GUILESS_MAIN(UpdateScheduleTest)
#include "tst_updateschedule.moc"
