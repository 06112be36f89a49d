#include "common/FileError.h"
#include "common/Settings.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

class SettingsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    DataDirectory m_dir;

    [[nodiscard]] bool put(const QString &name, const QByteArray &bytes)
    {
        return TestFiles::write(m_dir.settingsFile(name), bytes);
    }
    QByteArray get(const QString &name) { return readFixture(m_dir.settingsFile(name)); }

private slots:
    void init()
    {
        m_dir = DataDirectory(m_tmp.path());
        m_dir.createLayout();
        for (const QString &n : { Settings::AccountsFile, Settings::OptionsFile,
                                  Settings::LogoutFile, Settings::DeploymentFile })
            QFile::remove(m_dir.settingsFile(n));
    }

    void accountsRoundTripAndShortFiles()
    {
        const QList<AccountEntry> accounts = {
            { QStringLiteral("Home"), QStringLiteral("me@x.test"), QStringLiteral("p a s;s!") },
            { QString(), QStringLiteral("skipped@x"), QStringLiteral("p") },
            { QStringLiteral("Work"), QStringLiteral("w@x.test"), QString() },
        };
        Settings::saveAccounts(m_dir, accounts);
        QCOMPARE(get(Settings::AccountsFile),
                 QByteArray("Home\r\nme@x.test\r\np a s;s!\r\nWork\r\nw@x.test\r\n\r\n"));
        // Passwords are readable by their owner only.
        QCOMPARE(QFile::permissions(m_dir.settingsFile(Settings::AccountsFile))
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        const QList<AccountEntry> back = Settings::loadAccounts(m_dir);
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.at(0), accounts.at(0));

        QVERIFY(put(Settings::AccountsFile, "A\r\na@x\r\npw\r\nB"));
        const QList<AccountEntry> four = Settings::loadAccounts(m_dir);
        QCOMPARE(four.size(), 2);
        QCOMPARE(four.at(1), (AccountEntry{ QStringLiteral("B"), QString(), QString() }));

        QVERIFY(put(Settings::AccountsFile, ""));
        QVERIFY(Settings::loadAccounts(m_dir).isEmpty());
        QFile::remove(m_dir.settingsFile(Settings::AccountsFile));
        QVERIFY_THROWS_EXCEPTION(FileError, Settings::loadAccounts(m_dir));
    }

    void optionsFlagRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("programLine1");
        QTest::addColumn<bool>("driverLine1");
        QTest::newRow("1") << QByteArray("1\r\n0\r\n1\r\n0\r\n0\r\n0\r\n30\r\n") << true << true;
        QTest::newRow("0") << QByteArray("0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n30\r\n") << false << false;
        QTest::newRow("true") << QByteArray("true\r\n0\r\n1\r\n0\r\n0\r\n0\r\n30\r\n") << false << true;
        QTest::newRow("empty line") << QByteArray("\r\n0\r\n1\r\n0\r\n0\r\n0\r\n30\r\n") << false << true;
        QTest::newRow("empty file") << QByteArray() << false << true;
    }
    void optionsFlagRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, programLine1);
        QFETCH(bool, driverLine1);
        QVERIFY(put(Settings::OptionsFile, file));
        QCOMPARE(Settings::readDeliverAtStart(m_dir), programLine1);
        QCOMPARE(Settings::loadDriverOptions(m_dir).DeliverAtStart, driverLine1);
    }

    void optionsRoundTrip()
    {
        MailOptions o;
        o.LeaveUnreadOnServer = true;
        o.CheckAtInterval = true;
        o.IntervalMinutes = 2000;
        Settings::saveOptions(m_dir, o);
        QCOMPARE(get(Settings::OptionsFile), QByteArray("0\r\n1\r\n1\r\n0\r\n0\r\n1\r\n2000\r\n"));
        QCOMPARE(Settings::loadOptions(m_dir), o);
        QCOMPARE(Settings::readIntervalMilliseconds(m_dir), qint64(2000) * 60000);
    }

    void intervalConversion()
    {
        QVERIFY(put(Settings::OptionsFile, "0\r\n0\r\n1\r\n0\r\n0\r\n0\r\nabc\r\n"));
        QCOMPARE(Settings::readIntervalMilliseconds(m_dir), qint64(0));
        QVERIFY(put(Settings::OptionsFile, "0\r\n0\r\n1\r\n0\r\n0\r\n1\r\nabc\r\n"));
        QVERIFY_THROWS_EXCEPTION(ConversionError, Settings::readIntervalMilliseconds(m_dir));
        QVERIFY_THROWS_EXCEPTION(ConversionError, Settings::loadOptions(m_dir));
        QFile::remove(m_dir.settingsFile(Settings::OptionsFile));
        QVERIFY_THROWS_EXCEPTION(FileError, Settings::readIntervalMilliseconds(m_dir));
        QVERIFY_THROWS_EXCEPTION(FileError, Settings::loadDriverOptions(m_dir));
    }

    void intervalOutsideWhatTheTimerHolds_data()
    {
        QTest::addColumn<QByteArray>("minutes");
        QTest::addColumn<qint64>("milliseconds"); // -1: refused
        QTest::newRow("one minute") << QByteArray("1") << qint64(60000);
        QTest::newRow("largest of the dialog") << QByteArray("2000") << qint64(2000) * 60000;
        QTest::newRow("largest the timer holds")
            << QByteArray::number(Settings::MaxIntervalMinutes) << qint64(Settings::MaxIntervalMinutes) * 60000;
        // An edited file: these would check without pause or stop the timer.
        QTest::newRow("zero") << QByteArray("0") << qint64(-1);
        QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
        QTest::newRow("beyond the timer") << QByteArray::number(Settings::MaxIntervalMinutes + 1) << qint64(-1);
        QTest::newRow("beyond any int") << QByteArray("99999999999") << qint64(-1);
    }
    void intervalOutsideWhatTheTimerHolds()
    {
        QFETCH(QByteArray, minutes);
        QFETCH(qint64, milliseconds);
        QVERIFY(put(Settings::OptionsFile, "0\r\n0\r\n1\r\n0\r\n0\r\n1\r\n" + minutes + "\r\n"));
        if (milliseconds < 0) {
            try {
                Settings::readIntervalMilliseconds(m_dir);
                QFAIL("an interval the timer cannot hold was accepted");
            } catch (const ConversionError &error) {
                QVERIFY2(error.message().contains(QString::fromLatin1(minutes)), qPrintable(error.message()));
            }
            return;
        }
        QCOMPARE(Settings::readIntervalMilliseconds(m_dir), milliseconds);
        QVERIFY(Settings::readIntervalMilliseconds(m_dir) <= std::numeric_limits<int>::max());
    }

    void optionsReadInParts()
    {
        // The flags come before the minutes line: a bad minutes line leaves
        // them applied and the interval as it was.
        QVERIFY(put(Settings::OptionsFile, "1\r\n1\r\n0\r\n1\r\n1\r\n1\r\nabc\r\n"));
        MailOptions options;
        options.IntervalMinutes = 45;
        QVERIFY_THROWS_EXCEPTION(ConversionError, Settings::loadOptionsInto(m_dir, options));
        MailOptions expected{true, true, false, true, true, true, 45};
        QCOMPARE(options, expected);

        QVERIFY(put(Settings::OptionsFile, "0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n12\r\n"));
        Settings::loadOptionsInto(m_dir, options);
        QCOMPARE(options, (MailOptions{false, false, true, false, false, false, 12}));

        // A missing file applies nothing.
        QFile::remove(m_dir.settingsFile(Settings::OptionsFile));
        const MailOptions before = options;
        QVERIFY_THROWS_EXCEPTION(FileError, Settings::loadOptionsInto(m_dir, options));
        QCOMPARE(options, before);
    }

    void signOutMarker_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("owed");
        QTest::newRow("Logout") << QByteArray("Logout") << true;
        QTest::newRow("Logout with line end") << QByteArray("Logout\r\n") << true;
        QTest::newRow("lower case") << QByteArray("logout") << false;
        QTest::newRow("None") << QByteArray("None") << false;
    }
    void signOutMarker()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, owed);
        QVERIFY(!Settings::isSignOutOwed(m_dir)); // missing file: nothing owed
        QVERIFY(put(Settings::LogoutFile, content));
        QVERIFY(put(Settings::LogoutAccountFile, "ben@webmail.test\r\n"));
        QCOMPARE(Settings::isSignOutOwed(m_dir), owed);
        // The account counts only while a sign-out is owed.
        QCOMPARE(Settings::signOutOwedAccount(m_dir), owed ? QStringLiteral("ben@webmail.test") : QString());
    }

    void markersWrittenWithoutLineEnd()
    {
        Settings::markSignOutOwed(m_dir);
        QCOMPARE(get(Settings::LogoutFile), QByteArray("Logout"));
        Settings::markSignOutSettled(m_dir);
        QCOMPARE(get(Settings::LogoutFile), QByteArray("None"));
        // The account goes beside the marker, which stays as every reader
        // expects it; settling forgets it, and an unknown account leaves none.
        Settings::markSignOutOwed(m_dir, QStringLiteral("ben@webmail.test\n"));
        QCOMPARE(get(Settings::LogoutFile), QByteArray("Logout"));
        QCOMPARE(Settings::signOutOwedAccount(m_dir), QStringLiteral("ben@webmail.test"));
        Settings::markSignOutSettled(m_dir);
        QCOMPARE(get(Settings::LogoutFile), QByteArray("None"));
        QVERIFY(!QFile::exists(m_dir.settingsFile(Settings::LogoutAccountFile)));
        Settings::markSignOutOwed(m_dir, QStringLiteral("ben@webmail.test"));
        Settings::markSignOutOwed(m_dir);
        QVERIFY(Settings::signOutOwedAccount(m_dir).isEmpty());
        QVERIFY(put(Settings::StartupMarkerFile, "something older and longer"));
        Settings::writeStartupMarker(m_dir);
        QCOMPARE(get(Settings::StartupMarkerFile), QByteArray("None"));
    }

    void deploymentDefaultsPerLine()
    {
        QCOMPARE(Settings::loadDeployment(m_dir), DeploymentValues::defaults());
        QVERIFY(put(Settings::DeploymentFile, "http://h/\r\n\r\nhttp://s:1\r\n"));
        const DeploymentValues v = Settings::loadDeployment(m_dir);
        QCOMPARE(v.HomePage, QStringLiteral("http://h/"));
        QCOMPARE(v.MailHost, DeploymentValues::defaults().MailHost);
        QCOMPARE(v.SignInHost, QStringLiteral("http://s:1"));
        QCOMPARE(v.MailDomain, DeploymentValues::defaults().MailDomain);
        QCOMPARE(v.UpdatePublicKey, DeploymentValues::defaults().UpdatePublicKey);

        // Line 6: the key that a downloaded driver's signature must verify against.
        DeploymentValues keyed = DeploymentValues::defaults();
        keyed.UpdatePublicKey = QStringLiteral("s+MsZiq6I0zhAThNAXNrURL+LNDkuKSbfuftmn16ipI=");
        Settings::saveDeployment(m_dir, keyed);
        QCOMPARE(Settings::loadDeployment(m_dir), keyed);

        // Lines 7 to 9: the send's confirmation text and the download limits,
        // kept by a round trip; a limit that is no positive number stays at
        // its default.
        keyed.SendConfirmation = QStringLiteral("Your message has been sent");
        keyed.DownloadTotalSeconds = 90;
        keyed.DownloadMaxBytes = 5000000000LL;
        Settings::saveDeployment(m_dir, keyed);
        QCOMPARE(Settings::loadDeployment(m_dir), keyed);
        QVERIFY(put(Settings::DeploymentFile, "\r\n\r\n\r\n\r\n\r\n\r\n\r\n-5\r\nlots\r\n0\r\n"));
        const DeploymentValues limits = Settings::loadDeployment(m_dir);
        QCOMPARE(limits.DownloadTotalSeconds, DeploymentValues::defaults().DownloadTotalSeconds);
        QCOMPARE(limits.DownloadMaxBytes, DeploymentValues::defaults().DownloadMaxBytes);
        QCOMPARE(limits.CheckWidth, DeploymentValues::defaults().CheckWidth);

        // Line 10: the check's width, 1 for one page at a time, bounded above.
        keyed.CheckWidth = 1;
        Settings::saveDeployment(m_dir, keyed);
        QCOMPARE(Settings::loadDeployment(m_dir), keyed);
        QVERIFY(put(Settings::DeploymentFile, "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n500\r\n"));
        QCOMPARE(Settings::loadDeployment(m_dir).CheckWidth, DeploymentValues::MaxCheckWidth);

        // No built-in service: a copy without the file signs in nowhere.
        QVERIFY(QFile::remove(m_dir.settingsFile(Settings::DeploymentFile)));
        const DeploymentValues none = Settings::loadDeployment(m_dir);
        QVERIFY(none.HomePage.isEmpty() && none.MailHost.isEmpty() && none.SignInHost.isEmpty());
        QVERIFY(none.UpdateAddress.isEmpty());
    }

    void accountServicesByName()
    {
        // A file an earlier version never wrote: every account uses the
        // installation's service.
        QVERIFY(Settings::loadAccountServices(m_dir).isEmpty());
        const AccountService work{QStringLiteral("https://mail.work.test/"), QStringLiteral("https://mail.work.test"),
                                  QStringLiteral("https://login.work.test"), QStringLiteral("work.test")};
        Settings::saveAccountServices(m_dir, {{QStringLiteral("Work"), work}});
        QCOMPARE(get(Settings::AccountServicesFile),
                 QByteArray("Work\r\nhttps://mail.work.test/\r\nhttps://mail.work.test\r\nhttps://login.work.test\r\n"
                            "work.test\r\n"));
        QCOMPARE(QFile::permissions(m_dir.settingsFile(Settings::AccountServicesFile))
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());

        // A group without a name or a home page, or cut short, names no service.
        QVERIFY(put(Settings::AccountServicesFile,
                    "\r\nhttps://a.test/\r\nx\r\nx\r\nx\r\nNoHome\r\n\r\nx\r\nx\r\nx\r\nWork\r\nhttps://mail.work.test/\r\n"
                    "https://mail.work.test\r\nhttps://login.work.test\r\nwork.test\r\nCut\r\nhttps://cut.test/\r\n"));
        const AccountServices read = Settings::loadAccountServices(m_dir);
        QCOMPARE(read.keys(), (QStringList{QStringLiteral("Cut"), QStringLiteral("Work")}));
        QCOMPARE(read.value(QStringLiteral("Work")), work);

        DeploymentValues installation;
        installation.HomePage = QStringLiteral("https://home.test/");
        installation.SignInHost = QStringLiteral("https://home.test");
        installation.UpdatePublicKey = QStringLiteral("key");
        const DeploymentValues own = Settings::deploymentFor(installation, read, QStringLiteral("Work"));
        QCOMPARE(own.SignInHost, work.SignInHost);
        QCOMPARE(own.MailDomain, work.MailDomain);
        QCOMPARE(own.UpdatePublicKey, QStringLiteral("key"));
        // Names match exactly, as accounts.txt names them.
        QCOMPARE(Settings::deploymentFor(installation, read, QStringLiteral("work")), installation);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
