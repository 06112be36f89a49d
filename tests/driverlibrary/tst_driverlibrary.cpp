#include "app/driver/DriverLibrary.h"
#include "tests/support/StandInDriver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

// The program's binding to the web-mail driver: which library files it takes,
// what it says of those it refuses, and `Busy` around the driver's long calls.
class TestDriverLibrary : public QObject
{
    Q_OBJECT

private slots:
    void loadsOnlyAWholeDriver_data();
    void loadsOnlyAWholeDriver();
    void loadedDriverIsCalledAndLetGoOnce();
    void onlyOneMeansDone_data();
    void onlyOneMeansDone();
    void busyAroundEachLongCall();
    void nothingElseRunsWhileBusy();
};

void TestDriverLibrary::loadsOnlyAWholeDriver_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<DriverLibrary::State>("state");
    QTest::addColumn<QString>("detail"); // in the notice, after its first line
    const QString absent = QCoreApplication::applicationDirPath() + u"/absent/librovix.so"_s;
    QTest::newRow("whole driver") << QStringLiteral(STUB_V1) << DriverLibrary::State::Loaded << QString();
    QTest::newRow("lacks SendMail") << QStringLiteral(STUB_LACKING) << DriverLibrary::State::LacksExport
                                    << u"lacks the function SendMail"_s;
    QTest::newRow("not a library") << QStringLiteral(NOT_A_LIBRARY) << DriverLibrary::State::Missing
                                   << u"not-a-library.so"_s;
    QTest::newRow("no file") << absent << DriverLibrary::State::Missing << absent;
}

void TestDriverLibrary::loadsOnlyAWholeDriver()
{
    QFETCH(QString, path);
    QFETCH(DriverLibrary::State, state);
    QFETCH(QString, detail);
    DriverLibrary driver;
    QSignalSpy busy(&driver, &DriverLibrary::busyChanged);
    QCOMPARE(driver.load(path), state == DriverLibrary::State::Loaded);
    QCOMPARE(driver.state(), state);
    if (state == DriverLibrary::State::Loaded) {
        QVERIFY(driver.problem().isEmpty());
        return;
    }
    const QString problem = driver.problem();
    QVERIFY2(problem.startsWith(DriverLibrary::missingNotice()), qPrintable(problem));
    QVERIFY2(problem.contains(detail), qPrintable(problem));
    // Half a driver is never called: every call is refused, and nothing
    // ever counts as running.
    driver.createForm(0);
    driver.showProgress(false);
    QVERIFY(!driver.checkMail(false));
    QVERIFY(!driver.sendMail(0));
    QVERIFY(busy.isEmpty());
    // A second load of the same object changes nothing.
    QVERIFY(!driver.load(QStringLiteral(STUB_V1)));
    QCOMPARE(driver.state(), state);
}

void TestDriverLibrary::loadedDriverIsCalledAndLetGoOnce()
{
    DriverLibrary driver;
    QVERIFY(driver.load(QStringLiteral(STUB_V1)));
    driver.createForm(0);
    // The stand-in library reports every check and send done.
    QVERIFY(driver.checkMail(true));
    QVERIFY(driver.sendMail(1));
    QVERIFY(driver.release());
    QCOMPARE(driver.state(), DriverLibrary::State::Released);
    QVERIFY(!driver.isLoaded());
    QVERIFY(!driver.checkMail(false));
    QVERIFY(driver.release());
    QVERIFY(driver.problem().startsWith(DriverLibrary::missingNotice()));
}

void TestDriverLibrary::onlyOneMeansDone_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("done");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << true;
    // A byte the interface does not define is no report of mail sent.
    QTest::newRow("2") << 2 << false;
    QTest::newRow("255") << 255 << false;
}

void TestDriverLibrary::onlyOneMeansDone()
{
    QFETCH(int, result);
    QFETCH(bool, done);
    DriverLibrary::Exports exports = idleDriverExports();
    exports.checkMail = [result] { return std::uint8_t(result); };
    exports.sendMail = [result](std::int32_t) { return std::uint8_t(result); };
    DriverLibrary driver(exports);
    QCOMPARE(driver.checkMail(false), done);
    QCOMPARE(driver.sendMail(0), done);
}

void TestDriverLibrary::busyAroundEachLongCall()
{
    DriverLibrary::Exports exports = idleDriverExports();
    DriverLibrary *self = nullptr;
    QList<std::uint8_t> shown;
    QList<bool> busyWhenShown;
    exports.visibleForm = [&](std::uint8_t minimised) {
        shown << minimised;
        busyWhenShown << self->busy();
    };
    QList<int> sentThrough;
    bool sendThrows = false;
    exports.sendMail = [&](std::int32_t account) -> std::uint8_t {
        sentThrough << account;
        if (sendThrows)
            throw std::runtime_error("disk full");
        return 1;
    };
    DriverLibrary driver(exports);
    self = &driver;
    QSignalSpy busy(&driver, &DriverLibrary::busyChanged);

    driver.checkMail(true);
    QVERIFY(driver.sendMail(2));
    // The progress window comes up inside the busy time, normally for a send.
    QCOMPARE(shown, (QList<std::uint8_t>{1, 0}));
    QCOMPARE(busyWhenShown, (QList<bool>{true, true}));
    QCOMPARE(sentThrough, QList<int>{2});
    QCOMPARE(busy.size(), 4);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);

    // However a call ends, the driver is no longer counted busy.
    sendThrows = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, driver.sendMail(0));
    QVERIFY(!driver.busy());
    QCOMPARE(busy.size(), 6);
}

void TestDriverLibrary::nothingElseRunsWhileBusy()
{
    DriverLibrary::Exports exports = idleDriverExports();
    DriverLibrary *self = nullptr;
    int checks = 0;
    int sends = 0;
    int frees = 0;
    QList<bool> refused;
    exports.checkMail = [&]() -> std::uint8_t {
        ++checks;
        // The event loop the driver keeps running lets the program call in.
        refused << !self->checkMail(false) << !self->sendMail(0) << !self->release();
        return 1;
    };
    exports.sendMail = [&](std::int32_t) -> std::uint8_t { return std::uint8_t(++sends); };
    exports.freeForm = [&] { ++frees; };
    DriverLibrary driver(exports);
    self = &driver;
    QVERIFY(driver.checkMail(false));
    QCOMPARE(refused, (QList<bool>{true, true, true}));
    QCOMPARE(checks, 1);
    QCOMPARE(sends, 0);
    QCOMPARE(frees, 0);
    QVERIFY(driver.isLoaded());
    QVERIFY(driver.release());
    QCOMPARE(frees, 1);
}

QTEST_GUILESS_MAIN(TestDriverLibrary)
#include "tst_driverlibrary.moc"
