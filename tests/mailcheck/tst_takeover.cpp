/*
 * Tests the takeover window, where the user finishes a sign-in the service asks a person to
 * complete, and the diagnostics written when a page lacks what the driver looks for. Each test
 * starts the service with diagnostics on, saves the one account Anna, and sets options that delete
 * fetched messages from the server. While check() or send() runs, whileRunning callbacks find the
 * takeover window among the top-level widgets by its object name and drive its web view.
 * m_everyTurn counts the window's show and hide changes in m_takeoverShown, which init resets to
 * 0.
 */
#include "driver/logic/DiagnosticBundle.h"
#include "driver/logic/MailCheckTexts.h"
#include "tests/service/ExportsTest.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

// When the service asks a person (a second factor, new terms), the user
// finishes the sign-in in the takeover window and the check goes on; when a
// page lost the marker the driver finds it by, the check says which and
// leaves a diagnostic bundle without passwords. Through the library's
// exports, against the web-mail service inside this process.
class tst_Takeover : public ExportsTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void secondFactorTypedInTheWindowThenRemembered();
    void changedTermsAcceptedInTheWindow();
    void stopInTheWindowEndsTheCheck();
    void changedPageNamedAndKeptWithoutPassword_data();
    void changedPageNamedAndKeptWithoutPassword();

private:
    bool check();
    bool send();
    QStringList bundles() const;
    QWidget *takeoverWindow() const;
    QWebEngineView *takeoverView() const;

    // Even means the window was last seen hidden and odd means shown, so 2 after a check means it
    // was shown once and hidden again.
    int m_takeoverShown = 0;
};

namespace {

const AccountEntry Anna{u"Anna"_s, u"anna@webmail.test"_s, u"anna2026"_s};

// Deleting from the server is on, so the later checks that nothing was deleted mean the failed
// check held back on purpose.
MailOptions deletingOptions()
{
    MailOptions options;
    options.DeleteFromServer = true;
    return options;
}

// Shrinks the image to 32 by 24 and compares every pixel with the top-left one; true when all of
// them match, as for a page not yet painted.
bool blank(const QImage &image)
{
    const QImage small = image.scaled(32, 24).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            if (small.pixel(x, y) != small.pixel(0, 0))
                return false;
        }
    }
    return true;
}

} // namespace

void tst_Takeover::initTestCase()
{
    // A step count that changes the counter only on a change of visibility, never for each turn
    // the window stays as it was.
    openWindow(20);
    m_everyTurn = [this] {
        if (QWidget *takeover = takeoverWindow(); takeover && takeover->isVisible() && m_takeoverShown % 2 == 0)
            ++m_takeoverShown;
        else if (takeover && !takeover->isVisible() && m_takeoverShown % 2 == 1)
            ++m_takeoverShown;
    };
}

void tst_Takeover::init()
{
    startService({u"DIAGNOSTICS"_s});
    Settings::saveAccounts(m_data, {Anna});
    Settings::saveOptions(m_data, deletingOptions());
    // Reset because the counter is a member that lasts across tests.
    m_takeoverShown = 0;
}

void tst_Takeover::cleanup()
{
    stopService();
}

void tst_Takeover::cleanupTestCase()
{
    closeWindow();
}

// Marks the check as started by the user first, then calls the base class check().
bool tst_Takeover::check()
{
    // Every check here is the user's own, so no back-off of an earlier
    // failure holds it.
    Settings::markUserStartedCheck(m_data);
    return ExportsTest::check();
}

bool tst_Takeover::send()
{
    // Hand-off from Anna to Ben with NORMAL importance; SendMail then uses account 0.
    TextFile::writeAtomically(m_data.settingsFile(u"s_m.txt"_s),
                              "anna@webmail.test\r\nanna2026\r\nben@webmail.test\r\n\r\n\r\nPlans\r\nNORMAL\r\nHello.");
    return run([] { return SendMail(0); });
}

QStringList tst_Takeover::bundles() const
{
    return QDir(m_data.diagnosticsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QWidget *tst_Takeover::takeoverWindow() const
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"takeoverWindow"_s)
            return widget;
    }
    return nullptr;
}

QWebEngineView *tst_Takeover::takeoverView() const
{
    QWidget *window = takeoverWindow();
    // Null while the window is hidden, so callbacks return early until it shows.
    return window && window->isVisible() ? window->findChild<QWebEngineView *>() : nullptr;
}

void tst_Takeover::secondFactorTypedInTheWindowThenRemembered()
{
    admin("/_admin/faults", QJsonObject{{u"account"_s, Anna.EMail}, {u"secondFactor"_s, true}});

    // The person reads the code off their phone (the service's state) and
    // types it into the page the window shows.
    enum class Stage { WaitForPage, Focus, Type, Done } stage = Stage::WaitForPage;
    QString title;
    bool pictured = false;
    whileRunning([&] {
        QWebEngineView *view = takeoverView();
        // Acts only on the fully loaded verify page.
        if (!view || view->page()->isLoading() || view->url().path() != u"/cgi-bin/verify"_s)
            return;
        switch (stage) {
        case Stage::WaitForPage: {
            const QImage picture = takeoverWindow()->grab().toImage();
            // A blank view has not painted yet; the next turn tries again.
            if (blank(view->grab().toImage()))
                return;
            title = takeoverWindow()->windowTitle();
            // The window picture taken above is saved; pictured records whether the save worked.
            pictured = picture.save(u"/tmp/zentrio-takeover-window.png"_s);
            stage = Stage::Focus;
            // runJavaScript returns at once; its callback moves the stage to Type on a later turn.
            view->page()->runJavaScript(u"document.getElementById('code').focus();"_s, [&](const QVariant &) {
                stage = Stage::Type;
            });
            return;
        }
        case Stage::Focus:
            return;
        case Stage::Type: {
            stage = Stage::Done;
            // The code comes from the service's admin state for the account.
            const QString code = account(Anna.EMail).value(u"secondFactorCode"_s).toString();
            QVERIFY(!code.isEmpty());
            // Keys go to the view's focus proxy, the widget that takes its keyboard input.
            QWidget *keys = view->focusProxy();
            QTest::keyClicks(keys, code);
            // Return submits the code form.
            QTest::keyClick(keys, Qt::Key_Return);
            return;
        }
        case Stage::Done:
            return;
        }
    });

    QVERIFY2(check(), qPrintable(status()));
    QCOMPARE(stage, Stage::Done);
    QVERIFY(pictured);
    // The window's title is the account's display name.
    QCOMPARE(title, Anna.Name);
    QCOMPARE(m_takeoverShown, 2); // shown once, hidden again
    // The two messages of the account, stored as 0.html and 1.html.
    QCOMPARE(inboxFiles().filter(u".html"_s), QStringList({u"0.html"_s, u"1.html"_s}));
    QCOMPARE(account(Anna.EMail).value(u"trustedDevices"_s).toInt(), 1);

    // The service remembers this computer by a cookie of the account's own
    // profile, kept owner-only in the data directory: no question next time.
    m_takeoverShown = 0;
    // One new unread message, so the second check has something to fetch.
    admin("/_admin/messages", QJsonObject{{u"account"_s, Anna.EMail}, {u"from"_s, u"Pia Lind"_s},
                                          {u"fromAddress"_s, u"pia@north.test"_s}, {u"subject"_s, u"Agenda"_s},
                                          {u"date"_s, u"2026-12-12T09:00:00"_s}, {u"unread"_s, true},
                                          {u"html"_s, u"<p>Hello.</p>"_s}});
    QVERIFY2(check(), qPrintable(status()));
    QCOMPARE(m_takeoverShown, 0);
    // The new message makes three stored files, and the window never showed.
    QCOMPARE(inboxFiles().filter(u".html"_s).size(), 3);
    const QFileInfo browser(m_data.browserPath());
    // No read or execute permission for group or others on the browser profile path.
    QCOMPARE(browser.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::ExeGroup),
             QFile::Permissions());
}

void tst_Takeover::changedTermsAcceptedInTheWindow()
{
    admin("/_admin/faults", QJsonObject{{u"account"_s, Anna.EMail}, {u"termsChanged"_s, true}});
    bool accepted = false;
    whileRunning([&] {
        QWebEngineView *view = takeoverView();
        // accepted makes sure the form is clicked only once.
        if (accepted || !view || view->page()->isLoading() || view->url().path() != u"/cgi-bin/terms"_s)
            return;
        accepted = true;
        view->page()->runJavaScript(u"document.forms.terms.accept.click();"_s);
    });
    QVERIFY2(check(), qPrintable(status()));
    QVERIFY(accepted);
    QCOMPARE(inboxFiles().filter(u".html"_s).size(), 2);
    // The service no longer has the terms pending.
    QVERIFY(!account(Anna.EMail).value(u"termsPending"_s).toBool());
}

void tst_Takeover::stopInTheWindowEndsTheCheck()
{
    admin("/_admin/faults", QJsonObject{{u"account"_s, Anna.EMail}, {u"secondFactor"_s, true}});
    bool stopped = false;
    whileRunning([&] {
        QWidget *window = takeoverWindow();
        if (stopped || !window || !window->isVisible())
            return;
        stopped = true;
        // Clicks the window's own Stop button.
        window->findChild<QPushButton *>(u"takeoverStop"_s)->click();
    });
    QVERIFY(!check());
    QVERIFY(stopped);
    QVERIFY(!takeoverWindow()->isVisible());
    QCOMPARE(status(), MailCheckTexts::ProcessStopped);
    QCOMPARE(inboxFiles(), QStringList());
    // The logout file contains "Logout".
    QCOMPARE(TextFile::readAll(m_data.settingsFile(Settings::LogoutFile)), u"Logout"_s);
    // Nothing was deleted on the service, although the options ask for deletion.
    for (const QJsonValue &value : account(Anna.EMail).value(u"messages"_s).toArray())
        QVERIFY(!value.toObject().value(u"deleted"_s).toBool());
}

// Each row gives the page that loses its marker, whether a send rather than a check meets it, the
// expected status, the step that names the bundle, and the files left in the inbox.
void tst_Takeover::changedPageNamedAndKeptWithoutPassword_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("sign-in page") << u"/"_s << false
                                  << u"The service's sign-in page has changed: no login form found"_s
                                  << u"login-form"_s << QStringList();
    QTest::newRow("start page") << u"/cgi-bin/hmhome"_s << false
                                << u"The service's start page has changed: no signed-in marker found"_s
                                << u"signed-in-marker"_s << QStringList();
    QTest::newRow("inbox") << u"/cgi-bin/Zentrio"_s << false
                           << u"The service's inbox page has changed: no message table found"_s
                           << u"message-table"_s << QStringList();
    QTest::newRow("message page") << u"/cgi-bin/getmsg"_s << false
                                  << u"The service's message page has changed: no message frame found"_s
                                  << u"message-frame"_s << QStringList();
    // The message comes, its attachments do not: it is not whole, so it stays.
    QTest::newRow("attachment page") << u"/cgi-bin/getattach"_s << false
                                     << u"The service's attachment page has changed: no download link found"_s
                                     << u"download-link"_s << QStringList({u"0.html"_s, u"1.html"_s});
    // The compose page is met only by a send.
    QTest::newRow("compose page") << u"/cgi-bin/compose"_s << true
                                  << u"The service's compose page has changed: no compose form found; nothing was sent"_s
                                  << u"compose-form"_s << QStringList();
}

void tst_Takeover::changedPageNamedAndKeptWithoutPassword()
{
    QFETCH(QString, path);
    QFETCH(bool, sending);
    QFETCH(QString, text);
    QFETCH(QString, step);
    QFETCH(QStringList, stored);
    // Takes the marker away from the page at this path.
    admin("/_admin/faults", QJsonObject{{u"path"_s, path}, {u"layoutChanged"_s, true}});

    if (sending) {
        QVERIFY(!send());
        QVERIFY(m_service->adminState().value(u"sent"_s).toArray().isEmpty());
    } else {
        // The result is not tested here; the status decides.
        check();
    }
    QCOMPARE(status(), text);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_takeoverShown, 0);
    // The inbox row also saves a picture of the main window to /tmp.
    if (path == u"/cgi-bin/Zentrio"_s)
        QVERIFY(m_window->grab().save(u"/tmp/zentrio-page-changed.png"_s));

    // Nothing removed from the service; what was stored is what came whole
    // or, with its attachments missing, the message alone.
    for (const QJsonValue &value : account(Anna.EMail).value(u"messages"_s).toArray())
        QVERIFY(!value.toObject().value(u"deleted"_s).toBool());
    QCOMPARE(inboxFiles(), stored);

    // One bundle, named after the step: the page text, its address, a
    // picture and the report; the password nowhere in it.
    const QStringList found = bundles();
    QCOMPARE(found.size(), 1);
    QVERIFY2(found.constFirst().endsWith(u'-' + step), qPrintable(found.constFirst()));
    const QString bundle = m_data.diagnosticsPath() + u'/' + found.constFirst();
    QVERIFY(!TextFile::readAll(bundle + u'/' + DiagnosticBundle::PageTextFile).isEmpty());
    QVERIFY(TextFile::readAll(bundle + u'/' + DiagnosticBundle::AddressFile).contains(QString::fromStdString(m_service->base())));
    const QString report = TextFile::readAll(bundle + u'/' + DiagnosticBundle::ReportFile);
    // section() keeps the text up to the first ';', so the compose row compares without "nothing
    // was sent".
    QVERIFY(report.startsWith(text.section(u';', 0, 0)));
    QVERIFY(report.contains(u"Program version: "_s));
    const QImage picture(bundle + u'/' + DiagnosticBundle::ScreenshotFile);
    QVERIFY(!picture.isNull());
    QVERIFY(!blank(picture));
    if (path == u"/cgi-bin/Zentrio"_s)
        QVERIFY(picture.save(u"/tmp/zentrio-bundle-screenshot.png"_s));
    // Goes through every file under the diagnostics folder, subfolders included, looking for the
    // password.
    QDirIterator files(m_data.diagnosticsPath(), QDir::Files, QDirIterator::Subdirectories);
    int searched = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains(Anna.Password.toUtf8()), qPrintable(file.fileName()));
        ++searched;
    }
    // Four files in all: the page text, address, screenshot and report of the one bundle.
    QCOMPARE(searched, 4);
}

ZENTRIO_BROWSER_TEST_MAIN(tst_Takeover)

#include "tst_takeover.moc"
