/*
 * Checks how SignInWaits decides whether a mail check should try to sign in to an account. A
 * refused password holds the account until the password changes. Service faults hold it for a
 * back-off that doubles from one minute up to sixty. Each test records events, saves them to
 * SignInWaits::FileName in a temporary directory and reads them back with a new instance, as the
 * next check would, before asking decide() or retryAt(). A true last argument to decide() gets Try
 * in every case shown, and reading passes over what it cannot read.
 */
#include "common/SignInWaits.h"
#include "common/TextFile.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using namespace Qt::StringLiterals;

// Which account a check leaves alone after a failed sign-in, and for how long.
class TestSignInWaits : public QObject
{
    Q_OBJECT

private slots:
    void refusedPasswordWaitsForTheUserOrANewPassword();
    void serviceFaultsBackOff_data();
    void serviceFaultsBackOff();
    void faultCountReadFromTheFile_data();
    void faultCountReadFromTheFile();
    void signedInEndsTheWait();
    void fileOfAnotherVersionIsReadAsFarAsKnown_data();
    void fileOfAnotherVersionIsReadAsFarAsKnown();
    void savedFileNamesItsFormatFirst();
};

namespace {
const QString Anna = u"anna@webmail.test"_s;
// A fixed UTC instant, so the expected retry times do not depend on the machine's clock or zone.
const QDateTime Noon(QDate(2026, 12, 12), QTime(12, 0), Qt::UTC);
} // namespace

void TestSignInWaits::refusedPasswordWaitsForTheUserOrANewPassword()
{
    QTemporaryDir dir;
    {
        // Scoped so that this instance is gone before a new one reads the file.
        SignInWaits waits(dir.path());
        waits.recordRefused(Anna, u"old"_s);
        waits.save();
    }
    // Read back as the next check does, a day later.
    const SignInWaits waits(dir.path());
    const QDateTime later = Noon.addDays(1);
    // The address matches without regard to case, and the refusal still holds a day later because
    // recordRefused() takes no time.
    QCOMPARE(waits.decide(u"Anna@WebMail.test"_s, u"old"_s, later, false), SignInWaits::Decision::WaitForPassword);
    QCOMPARE(waits.decide(Anna, u"old"_s, later, true), SignInWaits::Decision::Try);
    // Only the refused password is held back; any other password is tried at once.
    QCOMPARE(waits.decide(Anna, u"new"_s, later, false), SignInWaits::Decision::Try);
    QCOMPARE(waits.decide(u"ben@webmail.test"_s, u"old"_s, later, false), SignInWaits::Decision::Try);
    // The password is not in the file, only a hash that differs per account.
    QVERIFY(!TextFile::readAll(dir.filePath(SignInWaits::FileName)).contains(u"old"_s));
    // The hash depends on the account too: the same password under Ben's address hashes
    // differently.
    QVERIFY(SignInWaits::passwordHash(Anna, u"old"_s) != SignInWaits::passwordHash(u"ben@webmail.test"_s, u"old"_s));
}

// The expected wait after n faults is 2^(n-1) minutes, capped at 60: 6 faults give 2^5 = 32, while
// 7 would give 64 and are held to 60, as are 40.
void TestSignInWaits::serviceFaultsBackOff_data()
{
    QTest::addColumn<int>("faults");
    QTest::addColumn<int>("minutes");
    QTest::newRow("first") << 1 << 1;
    QTest::newRow("second") << 2 << 2;
    QTest::newRow("third") << 3 << 4;
    QTest::newRow("sixth") << 6 << 32;
    QTest::newRow("seventh") << 7 << 60;
    QTest::newRow("fortieth") << 40 << 60;
}

void TestSignInWaits::serviceFaultsBackOff()
{
    QFETCH(int, faults);
    QFETCH(int, minutes);
    QTemporaryDir dir;
    SignInWaits waits(dir.path());
    for (int i = 0; i < faults; ++i)
        waits.recordServiceFault(Anna, Noon);
    waits.save();
    const SignInWaits read(dir.path());
    QCOMPARE(read.retryAt(Anna), Noon.addSecs(minutes * 60));
    // One second short of retryAt() is still a wait; at the retry moment itself the account is
    // tried.
    QCOMPARE(read.decide(Anna, u"pw"_s, Noon.addSecs(minutes * 60 - 1), false), SignInWaits::Decision::WaitForService);
    QCOMPARE(read.decide(Anna, u"pw"_s, Noon.addSecs(minutes * 60 - 1), true), SignInWaits::Decision::Try);
    QCOMPARE(read.decide(Anna, u"pw"_s, Noon.addSecs(minutes * 60), false), SignInWaits::Decision::Try);
}

void TestSignInWaits::faultCountReadFromTheFile_data()
{
    QTest::addColumn<QByteArray>("count");   // as the file holds it
    QTest::addColumn<int>("minutes");        // the wait after one more fault
    // The largest int must not overflow when one more fault is added: the wait stays at the
    // 60-minute cap.
    QTest::newRow("largest number") << QByteArray("2147483647") << 60;
    // An unreadable or negative count is taken as one fault, so one more makes two and a 2-minute
    // wait.
    QTest::newRow("beyond any number") << QByteArray("99999999999") << 2;
    QTest::newRow("negative") << QByteArray("-5") << 2;
    QTest::newRow("not a number") << QByteArray("x") << 2;
    // Five stored faults plus one make six, which gives 2^5 = 32 minutes.
    QTest::newRow("fifth") << QByteArray("5") << 32;
}

void TestSignInWaits::faultCountReadFromTheFile()
{
    QFETCH(QByteArray, count);
    QFETCH(int, minutes);
    QTemporaryDir dir;
    TextFile::writeAtomically(dir.filePath(SignInWaits::FileName),
                              "anna@webmail.test\tfault\t" + count + "\t2026-12-12T12:00:00Z\r\n");
    SignInWaits waits(dir.path());
    // The stored retry time holds the account a second before noon, whatever the count field held.
    QCOMPARE(waits.decide(Anna, u"pw"_s, Noon.addSecs(-1), false), SignInWaits::Decision::WaitForService);
    waits.recordServiceFault(Anna, Noon);
    QCOMPARE(waits.retryAt(Anna), Noon.addSecs(minutes * 60));
}

void TestSignInWaits::signedInEndsTheWait()
{
    QTemporaryDir dir;
    SignInWaits waits(dir.path());
    waits.recordRefused(Anna, u"pw"_s);
    waits.recordSignedIn(Anna);
    waits.save();
    // A fresh instance reads the saved file and finds the refusal gone.
    QCOMPARE(SignInWaits(dir.path()).decide(Anna, u"pw"_s, Noon, false), SignInWaits::Decision::Try);
    // A fault after a refusal starts the back-off afresh.
    waits.recordRefused(Anna, u"pw"_s);
    waits.recordServiceFault(Anna, Noon);
    QCOMPARE(waits.retryAt(Anna), Noon.addSecs(60));
}

void TestSignInWaits::fileOfAnotherVersionIsReadAsFarAsKnown_data()
{
    // "HASH" stands for the hash of Anna's password "pw"; Anna is asked about
    // by the timer's check a second before noon.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<SignInWaits::Decision>("decision");
    using D = SignInWaits::Decision;
    QTest::newRow("older, without a format line") << QByteArray("anna@webmail.test\trefused\tHASH\r\n") << D::WaitForPassword;
    // Format 1 is the one this reader knows. Any other number, a non-number, or a format line
    // after the entries leaves Anna untouched.
    QTest::newRow("this format") << QByteArray("format\t1\r\nanna@webmail.test\trefused\tHASH\r\n") << D::WaitForPassword;
    QTest::newRow("newer format") << QByteArray("format\t2\r\nanna@webmail.test\trefused\tHASH\r\n") << D::Try;
    QTest::newRow("format not a number") << QByteArray("format\tnext\r\nanna@webmail.test\trefused\tHASH\r\n") << D::Try;
    QTest::newRow("format after the waits")
        << QByteArray("anna@webmail.test\trefused\tHASH\r\nformat\t2\r\n") << D::Try;
    // An unknown kind is passed over line by line, and the known lines beside it still count.
    QTest::newRow("unknown kind") << QByteArray("anna@webmail.test\tlocked\t2026-12-12T12:00:00Z\r\n") << D::Try;
    QTest::newRow("unknown kind beside a known one")
        << QByteArray("ben@webmail.test\tlocked\tx\r\nanna@webmail.test\trefused\tHASH\r\n") << D::WaitForPassword;
    // Fields beyond those the reader uses are ignored.
    QTest::newRow("fields a later writer added")
        << QByteArray("anna@webmail.test\tfault\t1\t2026-12-12T12:00:00Z\tcaptcha\r\n") << D::WaitForService;
    // A fault needs a readable time; without one the line yields neither a wait nor a valid
    // retryAt().
    QTest::newRow("fault without its time") << QByteArray("anna@webmail.test\tfault\t3\r\n") << D::Try;
    QTest::newRow("fault with a time unread") << QByteArray("anna@webmail.test\tfault\t3\tsoon\r\n") << D::Try;
    QTest::newRow("refusal without its hash") << QByteArray("anna@webmail.test\trefused\t\r\n") << D::Try;
    // The length is given explicitly because the bytes contain a NUL, where construction from a
    // plain char pointer would stop.
    QTest::newRow("bytes of no text") << QByteArray("\x00\x01\xff\xfe\t\t\x80\r\n\t\r\n", 12) << D::Try;
    QTest::newRow("empty") << QByteArray() << D::Try;
}

void TestSignInWaits::fileOfAnotherVersionIsReadAsFarAsKnown()
{
    QFETCH(QByteArray, file);
    QFETCH(SignInWaits::Decision, decision);
    // The placeholder becomes Anna's real hash, converted to Latin-1 bytes for the file.
    file.replace("HASH", SignInWaits::passwordHash(Anna, u"pw"_s).toLatin1());
    QTemporaryDir dir;
    // The file is written directly, so its bytes are exactly those of the data row.
    QVERIFY(TestFiles::write(dir.filePath(SignInWaits::FileName), file));
    const SignInWaits waits(dir.path());
    QCOMPARE(waits.decide(Anna, u"pw"_s, Noon.addSecs(-1), false), decision);
    // Nothing unread is taken for a time either.
    if (decision != SignInWaits::Decision::WaitForService)
        QVERIFY(!waits.retryAt(Anna).isValid());
}

void TestSignInWaits::savedFileNamesItsFormatFirst()
{
    QTemporaryDir dir;
    SignInWaits waits(dir.path());
    waits.recordServiceFault(Anna, Noon);
    waits.save();
    const QStringList lines = TextFile::readLines(dir.filePath(SignInWaits::FileName));
    // One fault gives two lines: the format line and the entry.
    QCOMPARE(lines.size(), 2);
    // Two fields: a reader older than the format line passes over it.
    QCOMPARE(lines.first(), u"format\t1"_s);
}

// No widgets are involved, so a core application suffices.
QTEST_GUILESS_MAIN(TestSignInWaits)
#include "tst_signinwaits.moc"
