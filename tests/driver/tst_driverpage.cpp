#include "tests/support/Gate.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"

#include "common/DataDirectory.h"
#include "driver/Driver.h"
#include "driver/DriverError.h"
#include "driver/ProgressWindow.h"
#include "common/TextFile.h"
#include "driver/pages/DriverPage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const char *const html = "text/html; charset=utf-8";

// Renderer processes of this process's engine: the engine starts its zygotes as
// children of this process, and the zygote that is not the unsandboxed one forks
// a renderer for every page.
int rendererProcesses()
{
    const qint64 self = QCoreApplication::applicationPid();
    QMap<qint64, qint64> parentOf;
    QSet<qint64> rendererZygotes;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2)
            continue;
        const qint64 parent = fields.at(1).toLongLong();
        parentOf.insert(pid, parent);
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
        if (parent == self && cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray args = cmdline.readAll();
            if (args.contains("--type=zygote") && !args.contains("--no-zygote-sandbox"))
                rendererZygotes.insert(pid);
        }
    }
    int count = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
        count += rendererZygotes.contains(it.value()) ? 1 : 0;
    return count;
}

} // namespace

class tst_DriverPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void loadsAndWaits();
    void readsEveryPageAfresh();
    void timesOutWithoutFailing();
    void pageThatArrivesAfterItsDeadlineIsNotTaken();
    void stopEndsTheWaitAndParks_data();
    void stopEndsTheWaitAndParks();
    void stopEndsTheWaitForAScript_data();
    void stopEndsTheWaitForAScript();
    void waitsForTheTopPageAfterItsFrames();
    void doesNotWaitForFramesAddedAfterTheLoad();
    void waitsForNavigationStartedByAClick_data();
    void waitsForNavigationStartedByAClick();
    void runsJavascriptAddresses_data();
    void runsJavascriptAddresses();
    void fillsAndSubmitsForms();
    void formOperationsNeedTheForm();
    void clicksImagesAndGoesBack();
    void pageContainsIgnoresCase_data();
    void pageContainsIgnoresCase();
    void clicksInputsByExactName_data();
    void clicksInputsByExactName();
    void writesThePageTextInTheClassicStyle();
    void keepsTheMarkersOfTheServicePages_data();
    void keepsTheMarkersOfTheServicePages();
    void refusesPagesThatAreNotHtml();
    void scriptThatThrowsStartsNoWait();
    void downloadsWithTheSession();
    void pagesOfOneProfileLoadAndDownloadSideBySide();
    void downloadFailuresLeaveNoFile_data();
    void downloadFailuresLeaveNoFile();
    void navigationAnsweredByADownloadEnds();
    void downloadGivenUpOnIsNeverTaken();
    void unreachablePageEndsTheWait();
    void loadsNoPicturesButKeepsTheirAddresses();
    void answersTheDialogsOfThePage();
    void ticksOneBoxOfASharedName();
    void leavesExactlyTheWantedBoxesTicked();
    void givesFileInputsTheirFiles();
    void readsTheBodyTextAsShown();
    void tellsAFailedPage();
    void freeFormLeavesNoRenderer();

private:
    bool open(const QString &path, int allowance = DriverPage::InsidePageAllowance)
    {
        return m_page->NavigateAndWait(m_server.url(path), allowance);
    }
    QString evaluate(const QString &script) { return m_page->evaluate(script).toString(); }

    QTemporaryDir m_dir;
    // Before the server, which ends its threads while they still exist.
    Gate m_hold;      // never opened while the tests run: a page that never completes
    Gate m_lateFrame; // holds the frame a page's script adds after its load
    Gate m_heldFile;  // holds a download until the driver has given up on it
    Gate m_lateTop;   // holds a page until its wait has run out
    LoopbackServer m_server;
    std::atomic<int> m_counter{0};
    std::atomic<bool> m_slowFrameServed{false};
    std::atomic<int> m_pixelRequests{0};
    std::atomic<bool> m_lateFrameServed{false};
    std::unique_ptr<Driver> m_driver;
    DriverPage *m_page = nullptr;
    // What the form of "/files" posted: (input, file name, bytes).
    std::mutex m_uploadLock;
    QList<std::tuple<QString, QString, QByteArray>> m_uploads;
};

void tst_DriverPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DataDirectory(m_dir.path()).createLayout();

    auto &http = m_server.http;
    auto page = [](const char *body) {
        return [body](const httplib::Request &, httplib::Response &res) {
            res.set_content(body, html);
        };
    };
    http.Get("/plain", page("<html><body><p>plain page</p></body></html>"));
    http.Get("/login", page("<html><body><form><input type=password name=passwd></form>"
                            "</body></html>"));
    http.Get("/other", page("<html><body>other page</body></html>"));
    http.Get("/counter", [this](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content("<html><body>visit " + std::to_string(++m_counter) + "</body></html>", html);
    });
    // A frame, not a picture, holds the page: the driver's page loads no pictures.
    http.Get("/never", page("<html><body>never complete<iframe src=\"/hold.html\"></iframe></body></html>"));
    http.Get("/hold.html", [this](const httplib::Request &, httplib::Response &res) {
        // Held until the tests end, so the page that needs it never completes.
        m_hold.wait(std::chrono::seconds(60));
        res.status = 404;
    });
    http.Get("/framed", page("<html><body><iframe src=\"/frame\"></iframe>"
                             "<iframe id=slow src=\"/slow.html\"></iframe></body></html>"));
    http.Get("/late", page("<html><body onload=\"var f = document.createElement('iframe');"
                           " f.src = '/lateframe'; document.body.appendChild(f);\">late</body>"
                           "</html>"));
    http.Get("/lateframe", [this](const httplib::Request &, httplib::Response &res) {
        m_lateFrame.wait();
        m_lateFrameServed = true;
        res.set_content("<html><body>late frame</body></html>", html);
    });
    http.Get("/latetop", [this](const httplib::Request &, httplib::Response &res) {
        m_lateTop.wait();
        res.set_content("<html><body>late top</body></html>", html);
    });
    http.Get("/frame", page("<html><body>frame</body></html>"));
    http.Get("/slow.html", [this](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(700ms);
        res.set_content("<html><body>slow frame</body></html>", html);
        m_slowFrameServed = true;
    });
    http.Get("/pictured", page("<html><body><img id=p src=\"/pixel.gif\"><p>text</p></body></html>"));
    http.Get("/pixel.gif", [this](const httplib::Request &, httplib::Response &res) {
        ++m_pixelRequests;
        res.set_content("GIF89a", "image/gif");
    });
    http.Get("/shared", page("<html><body><form><input type=hidden name=msg value=2>"
                             "<input type=checkbox name=msg value=1 id=a>"
                             "<input type=checkbox name=msg value=2 id=b>"
                             "<input type=checkbox name=msg value=3 id=c></form></body></html>"));
    // Pre-ticked boxes, one without a value, one a "select all" whose handler
    // ticks every row, one that refuses to be ticked.
    http.Get("/preticked", page("<html><body><form>"
                                "<input type=checkbox id=all checked onclick=\"var b=document.getElementsByName('m');"
                                "for(var i=0;i<b.length;++i)b[i].checked=this.checked\">"
                                "<input type=checkbox name=m value=1 id=a checked>"
                                "<input type=checkbox name=m value=2 id=b>"
                                "<input type=checkbox name=m id=c checked>"
                                "<input type=checkbox name=n value=4 id=d disabled>"
                                "</form></body></html>"));
    http.Get("/failing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 500;
        res.set_content("<html><body>The service is unavailable</body></html>", html);
    });
    http.Get("/form", page(R"HTML(<html><head><script>
            function G(path) { location.href = path; }
            function later() { setTimeout(function () { location.href = '/arrived?late'; }, 100); }
        </script></head><body>
        <form action="/arrived" method="get"><input type="text" name="login" value="x">
        <input type="submit" name="SI" value="Sign in"></form>
        <input type="button" name="late" onclick="later()">
        <input type="button" name="still" onclick="this.value='pressed'">
        </body></html>)HTML"));
    http.Get("/arrived", [](const httplib::Request &req, httplib::Response &res) {
        std::this_thread::sleep_for(200ms);
        res.set_content("<html><body>arrived " + req.get_param_value("login") + "</body></html>",
                        html);
    });
    http.Get("/images", page("<html><body><img src=\"/i.p.send.gif\">"
                             "<img src=\"i.p.delete.gif\" "
                             "onclick=\"location.href='/arrived?login=deleted'\"></body></html>"));
    http.Get("/inputs", page(R"HTML(<html><body onload="">
        <input type="checkbox" name="m1" id="a">
        <input type="checkbox" name="M1" id="b">
        <input type="checkbox" name="m1" id="c">
        <input type="checkbox" id="d">
        <input type="checkbox" name="m10" id="e">
        <button name="m1" id="f" type="button">not an input</button>
        </body></html>)HTML"));
    http.Get("/classic", page("<html><body class=\"x y\"><TABLE height=\"209\" width=\"100%\" "
                              "bgColor=\"#ffffff\" id=\"msgtable\"><tr name=\"a@b.test\">"
                              "<td><input type=checkbox name=\"m1\"></td><td>a&nbsp;b &amp; "
                              "&lt;c&gt;\r\nnext</td></tr></TABLE>\n<!-- note --><a "
                              "href=\"/cgi-bin/getmsg?msg=1&amp;x=2\" title='say \"hi\"'>"
                              "link</a><br><script>var a = 1 < 2;</script></body></html>"));
    http.Get("/text", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("id=msgtable, but plain text", "text/plain");
    });
    http.Get("/signin", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", "session=s3cret; HttpOnly; Path=/");
        res.set_content("<html><body>signed in</body></html>", html);
    });
    http.Get("/attachment", [](const httplib::Request &req, httplib::Response &res) {
        if (req.get_header_value("Cookie").find("session=s3cret") == std::string::npos) {
            res.status = 403;
            res.set_content("no session", "text/plain");
            return;
        }
        res.set_header("Content-Disposition", "attachment; filename=\"../../evil/../x.sh\"");
        res.set_content("attachment body\r\n", "application/octet-stream");
    });
    http.Get("/heldfile", [this](const httplib::Request &, httplib::Response &res) {
        m_heldFile.wait();
        res.set_header("Content-Disposition", "attachment; filename=\"stale.txt\"");
        res.set_content("stale body\r\n", "application/octet-stream");
    });
    http.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    // File inputs of every kind: several files, one file, one whose page
    // throws away what it is given, and one that is disabled.
    http.Get("/files", page(R"HTML(<html><body><form method=post action="/upload"
        enctype="multipart/form-data"><input type=text name=subject value="files">
        <input type=file name=several multiple>
        <input name=one type=FILE>
        <input type=file name=picky onchange="this.value = ''">
        <input type=file name=off disabled>
        <input type=submit name=go></form></body></html>)HTML"));
    http.Post("/upload", [this](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(m_uploadLock);
            for (const auto &[name, part] : req.files) {
                if (!part.filename.empty())
                    m_uploads.append({QString::fromStdString(name), QString::fromStdString(part.filename),
                                      QByteArray::fromStdString(part.content)});
            }
        }
        res.set_content("<html><body>uploaded</body></html>", html);
    });
    http.Get("/spaced", page("<html><body><p>Q&amp;A\n   <b>draft</b>.txt</p>\n\n"
                             "<p>next&nbsp;line</p></body></html>"));
    m_server.start();

    m_driver = std::make_unique<Driver>(DataDirectory(m_dir.path()));
    m_driver->CreateForm();
    m_page = m_driver->page();
    QVERIFY(m_page);
}

void tst_DriverPage::cleanupTestCase()
{
    m_hold.open();
    m_lateFrame.open();
    m_heldFile.open();
    m_lateTop.open();
    m_driver.reset();
}

void tst_DriverPage::init()
{
    m_driver->stopRequested().clear();
    m_page->setBaseLimit(DriverPage::BaseLimit);
}

void tst_DriverPage::loadsAndWaits()
{
    QVERIFY(open(u"/plain"_s, DriverPage::HomePageAllowance));
    QVERIFY(!m_page->isNavigationPending());
    QCOMPARE(m_page->url(), QUrl(m_server.url(u"/plain"_s)));
    QVERIFY(m_page->pageText().contains(u"plain page"_s));
    // Nothing pending and no action before: the wait returns at once.
    QVERIFY(m_page->NavigateAndWait(QString(), 0));
    QCOMPARE(m_page->url(), QUrl(m_server.url(u"/plain"_s)));
}

void tst_DriverPage::readsEveryPageAfresh()
{
    QVERIFY(open(u"/counter"_s));
    const QString first = m_page->pageText();
    QVERIFY(open(u"/other"_s));
    QVERIFY(open(u"/counter"_s));
    // The server allows caching for an hour; the driver asks for the page anyway.
    QVERIFY(m_page->pageText() != first);
}

void tst_DriverPage::timesOutWithoutFailing()
{
    m_page->setBaseLimit(1500ms);
    QVERIFY(open(u"/never"_s, DriverPage::HomePageAllowance));
    // The page is used as it stands, and its navigation is still pending.
    QCOMPARE(m_page->navigation()->outcome(), Navigation::Outcome::TimedOut);
    QVERIFY(m_page->isNavigationPending());
    QVERIFY(m_page->lastNavigationFailed());
    QVERIFY(m_page->pageText().contains(u"never complete"_s));
}

void tst_DriverPage::pageThatArrivesAfterItsDeadlineIsNotTaken()
{
    QVERIFY(open(u"/plain"_s));
    m_lateTop.close();
    m_page->setBaseLimit(1000ms);
    QVERIFY(open(u"/latetop"_s, DriverPage::HomePageAllowance));
    QCOMPARE(m_page->navigation()->outcome(), Navigation::Outcome::TimedOut);

    // The page comes after all: what the engine says of it changes nothing,
    // and nothing is read from it as from a finished page.
    m_lateTop.open();
    QTRY_VERIFY(!m_page->isLoading() && m_page->url().path() == u"/latetop"_s);
    QTRY_VERIFY(m_page->pageText().contains(u"late top"_s));
    QCOMPARE(m_page->navigation()->outcome(), Navigation::Outcome::TimedOut);
    QVERIFY(m_page->isNavigationPending());
    QVERIFY(m_page->lastNavigationFailed());
    QVERIFY(m_page->finishedPageText().isEmpty());
    // The next navigation is a new one, with its own outcome.
    QVERIFY(open(u"/other"_s));
    QVERIFY(!m_page->lastNavigationFailed());
    QCOMPARE(m_page->navigation()->outcome(), Navigation::Outcome::Finished);
}

void tst_DriverPage::stopEndsTheWaitAndParks_data()
{
    QTest::addColumn<bool>("byStopButton");
    // "Stop" owes the service a sign-out; closing the window only stops.
    QTest::newRow("Stop") << true;
    QTest::newRow("closing the window") << false;
}

void tst_DriverPage::stopEndsTheWaitAndParks()
{
    QFETCH(bool, byStopButton);
    ProgressWindow *window = m_driver->window();
    const QString logout = DataDirectory(m_dir.path()).settingsFile(u"logout.txt"_s);
    QFile::remove(logout);
    window->setStatus(u"Server search"_s);
    window->show();
    window->setSelectionPanelShown(true);
    if (byStopButton)
        QTimer::singleShot(300, window->stopButton(), &QPushButton::click);
    else
        QTimer::singleShot(300, window, &QWidget::close);

    QVERIFY(!open(u"/never"_s));

    QVERIFY(m_driver->stopRequested().isSet());
    QTRY_COMPARE(m_page->url(), QUrl(u"about:blank"_s));
    QTRY_VERIFY(!m_page->isNavigationPending());
    if (byStopButton) {
        QCOMPARE(window->status(), u"The process is stopped!"_s);
        QVERIFY(!window->isSelectionPanelShown());
        QCOMPARE(TextFile::readLines(logout).value(0), u"Logout"_s);
        QVERIFY(window->isVisible());
    } else {
        QVERIFY(!window->isVisible());
        QVERIFY(!QFile::exists(logout));
    }
    window->hide();
}

void tst_DriverPage::stopEndsTheWaitForAScript_data()
{
    QTest::addColumn<bool>("asAddress");
    // The driver's own script fails with the stop; the page's script, whose
    // value nobody needs, ends its wait as stopped.
    QTest::newRow("driver's script") << false;
    QTest::newRow("script address") << true;
}

void tst_DriverPage::stopEndsTheWaitForAScript()
{
    QFETCH(bool, asAddress);
    QVERIFY(open(u"/plain"_s));
    QTimer::singleShot(100, m_driver.get(), [this] { m_driver->stopRequested().set(); });
    // Busy for a few seconds: its answer comes long after the stop.
    const QString busy = u"var t = Date.now(); while (Date.now() - t < 2500) {} 1"_s;
    if (asAddress) {
        QVERIFY(!m_page->NavigateAndWait(u"javascript:"_s + busy, DriverPage::InsidePageAllowance));
    } else {
        try {
            m_page->evaluate(busy);
            QFAIL("the wait for the answer must end with the stop");
        } catch (const PageError &error) {
            QCOMPARE(error.text(), u"The process is stopped!"_s);
        }
    }
    m_driver->stopRequested().clear();
    // The page serves the next operation once it is free again.
    QVERIFY(open(u"/other"_s));
    QVERIFY(m_page->PageContains(u"other page"_s));
}

void tst_DriverPage::waitsForTheTopPageAfterItsFrames()
{
    m_slowFrameServed = false;
    QVERIFY(open(u"/framed"_s));
    QVERIFY(m_slowFrameServed);
    QCOMPARE(evaluate(u"document.readyState"_s), u"complete"_s);
    QCOMPARE(evaluate(u"document.getElementById('slow').contentDocument.body.textContent"_s), u"slow frame"_s);
}

void tst_DriverPage::doesNotWaitForFramesAddedAfterTheLoad()
{
    // The top window is complete at its load event; a frame that its script adds
    // afterwards is not waited for.
    // The frame is held until these checks are made: the wait cannot have
    // ended by its arrival. (The tests' end releases it should one fail.)
    m_lateFrame.close();
    m_lateFrameServed = false;
    QVERIFY(open(u"/late"_s));
    QVERIFY(!m_lateFrameServed);
    QVERIFY(!m_page->isNavigationPending());
    QVERIFY(m_page->PageContains(u"late"_s));
    m_lateFrame.open();
    QTRY_VERIFY(m_lateFrameServed);
}

void tst_DriverPage::waitsForNavigationStartedByAClick_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("submit") << u"SI"_s << u"arrived x"_s;
    QTest::newRow("navigates a moment later") << u"late"_s << u"arrived"_s;
    QTest::newRow("navigates nowhere") << u"still"_s << u"Sign in"_s;
}

void tst_DriverPage::waitsForNavigationStartedByAClick()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QVERIFY(open(u"/form"_s));
    QCOMPARE(m_page->ClickInputsNamed(name), 1);
    QVERIFY(m_page->NavigateAndWait(QString(), DriverPage::InsidePageAllowance));
    QVERIFY(!m_page->isNavigationPending());
    QVERIFY2(m_page->pageText().contains(expected), qPrintable(m_page->pageText()));
}

void tst_DriverPage::runsJavascriptAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("path");
    QTest::newRow("page function") << u"javascript:G('/arrived?login=inbox')"_s
                                   << u"arrived inbox"_s << u"/arrived"_s;
    QTest::newRow("percent-encoded") << u"javascript:G(%22/arrived?login=enc%22)"_s
                                     << u"arrived enc"_s << u"/arrived"_s;
    // As an address, a script whose value is a string would replace the page.
    QTest::newRow("string value") << u"javascript:document.title='A'"_s << u"Sign in"_s
                                  << u"/form"_s;
}

void tst_DriverPage::runsJavascriptAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QFETCH(QString, path);
    QVERIFY(open(u"/form"_s));
    QVERIFY(m_page->NavigateAndWait(address, DriverPage::InsidePageAllowance));
    QVERIFY2(m_page->pageText().contains(expected), qPrintable(m_page->pageText()));
    QCOMPARE(m_page->url().path(), path);

    // Begun and waited for apart, as a page of a wide check is: the wait is
    // for the page the script brings, not the one before it.
    QVERIFY(open(u"/form"_s));
    m_page->StartLoading(address, DriverPage::InsidePageAllowance);
    QVERIFY(m_page->WaitForLoad());
    QVERIFY2(m_page->pageText().contains(expected), qPrintable(m_page->pageText()));
    QCOMPARE(m_page->url().path(), path);
}

void tst_DriverPage::fillsAndSubmitsForms()
{
    QVERIFY(open(u"/form"_s));
    const QList<PageElement> elements = m_page->formElements(0);
    QCOMPARE(elements.size(), 2);
    QCOMPARE(elements.at(0).tagName, u"INPUT"_s);
    QCOMPARE(elements.at(0).name, u"login"_s);
    QCOMPARE(elements.at(1).type, u"submit"_s);
    QCOMPARE(elements.at(1).name, u"SI"_s);

    m_page->setFormElementValue(0, 0, u"user@zentrio.test \"quoted\""_s);
    m_page->clickFormElement(0, 1);
    QVERIFY(m_page->NavigateAndWait(QString(), DriverPage::InsidePageAllowance));
    QVERIFY2(m_page->pageText().contains(u"arrived user@zentrio.test &quot;quoted&quot;"_s)
                 || m_page->pageText().contains(u"arrived user@zentrio.test \"quoted\""_s),
             qPrintable(m_page->pageText()));
}

void tst_DriverPage::formOperationsNeedTheForm()
{
    QVERIFY(open(u"/plain"_s));
    QVERIFY_THROWS_EXCEPTION(PageError, m_page->formElements(0));
    QVERIFY(open(u"/form"_s));
    QVERIFY_THROWS_EXCEPTION(PageError, m_page->formElements(1));
    QVERIFY_THROWS_EXCEPTION(PageError, m_page->setFormElementValue(0, 5, u"x"_s));
    QVERIFY_THROWS_EXCEPTION(PageError, m_page->clickImage(0));
}

void tst_DriverPage::clicksImagesAndGoesBack()
{
    QVERIFY(open(u"/images"_s));
    // Full addresses, whatever the page wrote.
    QCOMPARE(m_page->imageAddresses(),
             QStringList({m_server.url(u"/i.p.send.gif"_s), m_server.url(u"/i.p.delete.gif"_s)}));
    m_page->clickImage(1);
    QVERIFY(m_page->NavigateAndWait(QString(), DriverPage::InsidePageAllowance));
    QVERIFY(m_page->pageText().contains(u"arrived deleted"_s));
    m_page->goBack();
    QVERIFY(m_page->NavigateAndWait(QString(), DriverPage::InsidePageAllowance));
    QCOMPARE(m_page->url().path(), u"/images"_s);
}

void tst_DriverPage::pageContainsIgnoresCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("upper case of a name") << u"PASSWD"_s << true;
    QTest::newRow("attribute as written out") << u"Type=Password"_s << true;
    QTest::newRow("absent") << u"passwd2"_s << false;
    QTest::newRow("quoted form never written") << u"name=\"passwd\""_s << false;
}

void tst_DriverPage::pageContainsIgnoresCase()
{
    QFETCH(QString, text);
    QFETCH(bool, found);
    QVERIFY(open(u"/login"_s));
    QCOMPARE(m_page->PageContains(text), found);
}

void tst_DriverPage::clicksInputsByExactName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("checked");
    QTest::newRow("two of the same name") << u"m1"_s << u"ac"_s;
    QTest::newRow("letter case counts") << u"M1"_s << u"b"_s;
    QTest::newRow("no such name") << u"m"_s << QString();
    QTest::newRow("empty name clicks the nameless") << QString() << u"d"_s;
}

void tst_DriverPage::clicksInputsByExactName()
{
    QFETCH(QString, name);
    QFETCH(QString, checked);
    QVERIFY(open(u"/inputs"_s));
    QCOMPARE(m_page->ClickInputsNamed(name), int(checked.size()));
    QCOMPARE(evaluate(u"Array.prototype.filter.call(document.querySelectorAll('input'),"
                      " function (e) { return e.checked; }).map(function (e) { return e.id; })"
                      ".join('')"_s),
             checked);
}

void tst_DriverPage::writesThePageTextInTheClassicStyle()
{
    QVERIFY(open(u"/classic"_s));
    const QString expected =
        u"<BODY class=\"x y\"><TABLE height=209 width=\"100%\" bgcolor=#ffffff id=msgtable>"
        "<TBODY><TR name=\"a@b.test\"><TD><INPUT type=checkbox name=m1></TD>"
        "<TD>a&nbsp;b &amp; &lt;c&gt;\r\nnext</TD></TR></TBODY></TABLE>\r\n<!-- note -->"
        "<A href=\"/cgi-bin/getmsg?msg=1&x=2\" title=\"say &quot;hi&quot;\">link</A><BR>"
        "<SCRIPT>var a = 1 < 2;</SCRIPT></BODY>"_s;
    QCOMPARE(m_page->pageText(), expected);
}

void tst_DriverPage::keepsTheMarkersOfTheServicePages_data()
{
    QTest::addColumn<QString>("marker");
    QTest::newRow("message table") << u"id=msgtable"_s;
    QTest::newRow("message frame") << u"height=209"_s;
    QTest::newRow("unquoted check box") << u"name=m1>"_s;
    QTest::newRow("address in quotes") << u"name=\"a@b.test\""_s;
    QTest::newRow("quoted percentage") << u"width=\"100%\""_s;
    QTest::newRow("no-break space") << u"a&nbsp;b"_s;
    QTest::newRow("relative link as written") << u"href=\"/cgi-bin/getmsg?"_s;
}

void tst_DriverPage::keepsTheMarkersOfTheServicePages()
{
    QFETCH(QString, marker);
    QVERIFY(open(u"/classic"_s));
    QVERIFY(m_page->PageContains(marker));
}

void tst_DriverPage::refusesPagesThatAreNotHtml()
{
    QVERIFY(open(u"/text"_s));
    QVERIFY_THROWS_EXCEPTION(PageError, m_page->PageContains(u"id=msgtable"_s));
    QVERIFY_THROWS_EXCEPTION(PageError, m_page->ClickInputsNamed(u"x"_s));
    QVERIFY(m_page->RunScript(u"1"_s));
}

void tst_DriverPage::scriptThatThrowsStartsNoWait()
{
    QVERIFY(open(u"/signin"_s));
    // A page without the service's page function: the script's error is told,
    // and the wait after it has no navigation to wait for.
    m_page->setBaseLimit(20000ms);
    const QUrl before = m_page->url();
    QVERIFY(m_page->RunScript(u"Subm('markunread', 0, 1)"_s));
    QVERIFY2(m_page->lastScriptError().contains(u"Subm"_s), qPrintable(m_page->lastScriptError()));
    QCOMPARE(m_page->navigation()->outcome(), Navigation::Outcome::NothingStarted);
    QVERIFY(m_page->NavigateAndWait(QString(), 0));
    QCOMPARE(m_page->url(), before);

    // Code that runs through clears the error and allows the grace again.
    QVERIFY(m_page->RunScript(u"document.title = 'x'"_s));
    QVERIFY(m_page->lastScriptError().isEmpty());
    QCOMPARE(m_page->navigation()->origin(), Navigation::Origin::Action);
    QVERIFY(!m_page->navigation()->ended());
    QVERIFY(m_page->NavigateAndWait(QString(), 0));
    QCOMPARE(m_page->navigation()->outcome(), Navigation::Outcome::NothingStarted);
}

void tst_DriverPage::downloadsWithTheSession()
{
    QVERIFY(open(u"/signin"_s));
    const QString target = QDir(m_dir.path()).filePath(u"MAIL/INBOX/report.txt"_s);
    QVERIFY(m_page->DownloadToFile(m_server.url(u"/attachment"_s), target));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("attachment body\r\n"));
    // The server's suggested name went nowhere, and no partial file is left.
    QCOMPARE(QDir(m_dir.path() + u"/MAIL/INBOX"_s)
                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"report.txt"_s});
    QVERIFY(!QFile::exists(QDir(m_dir.path()).filePath(u"evil"_s)));
}

void tst_DriverPage::pagesOfOneProfileLoadAndDownloadSideBySide()
{
    // A second page of the same profile, as a check several pages wide uses:
    // both load at once, each hears every download of the profile, and
    // neither takes or ends the other's.
    QVERIFY(open(u"/signin"_s));
    DriverPage lane(m_page->profile(), &m_driver->stopRequested());
    lane.StartLoading(m_server.url(u"/arrived?login=lane"_s), DriverPage::InsidePageAllowance);
    m_page->StartLoading(m_server.url(u"/plain"_s), DriverPage::InsidePageAllowance);
    QVERIFY(m_page->WaitForLoad());
    QVERIFY(lane.WaitForLoad());
    QVERIFY(m_page->pageText().contains(u"plain page"_s));
    QVERIFY(lane.pageText().contains(u"arrived lane"_s));
    QVERIFY(!lane.lastNavigationFailed());

    const QString inbox = QDir(m_dir.path()).filePath(u"MAIL/INBOX"_s);
    const QStringList before = QDir(inbox).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (DriverPage *page : { m_page, &lane }) {
        const QString target = inbox + (page == m_page ? u"/first.txt"_s : u"/second.txt"_s);
        QVERIFY(page->DownloadToFile(m_server.url(u"/attachment"_s), target));
        QCOMPARE(TestFiles::read(target), QByteArray("attachment body\r\n"));
        QVERIFY(QFile::remove(target));
    }
    // No partial file of either is left.
    QCOMPARE(QDir(inbox).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void tst_DriverPage::downloadFailuresLeaveNoFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");
    QTest::newRow("missing directory") << u"/attachment"_s << u"MAIL/NOWHERE/a.txt"_s;
    QTest::newRow("not found") << u"/missing"_s << u"MAIL/SENT/a.txt"_s;
    QTest::newRow("unreachable") << u"http://127.0.0.1:9/x"_s << u"MAIL/SENT/b.txt"_s;
    QTest::newRow("script address") << u"javascript:'x'"_s << u"MAIL/SENT/c.txt"_s;
}

void tst_DriverPage::downloadFailuresLeaveNoFile()
{
    QFETCH(QString, path);
    QFETCH(QString, file);
    QVERIFY(open(u"/signin"_s));
    const QString address = path.startsWith(u'/') ? m_server.url(path) : path;
    const QString target = QDir(m_dir.path()).filePath(file);
    QVERIFY(!m_page->DownloadToFile(address, target));
    QVERIFY(!QFile::exists(target));
    const QFileInfo info(target);
    if (info.absoluteDir().exists())
        QVERIFY(info.absoluteDir()
                    .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

void tst_DriverPage::downloadGivenUpOnIsNeverTaken()
{
    QVERIFY(open(u"/signin"_s));
    QVERIFY(QDir(m_dir.path()).mkpath(u"late"_s));
    const QDir inbox(m_dir.path() + u"/late"_s);
    // Stopped while the server holds its answer, and the page parked and moved
    // on, as after a check that was stopped.
    QTimer::singleShot(200, m_driver.get(), [this] { m_driver->stopRequested().set(); });
    QVERIFY(!m_page->DownloadToFile(m_server.url(u"/heldfile"_s), inbox.filePath(u"first.txt"_s)));
    m_driver->stopRequested().clear();
    QVERIFY(open(u"/plain"_s));
    QVERIFY(open(u"/signin"_s));

    // The late answer arrives while the next download waits: it is neither
    // taken for that one nor written anywhere.
    m_heldFile.open();
    QVERIFY(m_page->DownloadToFile(m_server.url(u"/attachment"_s), inbox.filePath(u"second.txt"_s)));
    QFile second(inbox.filePath(u"second.txt"_s));
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(second.readAll(), QByteArray("attachment body\r\n"));
    QTRY_VERIFY(!QFile::exists(inbox.filePath(u"first.txt"_s)));
    QCOMPARE(inbox.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"second.txt"_s});
    m_heldFile.close();
}

void tst_DriverPage::navigationAnsweredByADownloadEnds()
{
    QVERIFY(open(u"/signin"_s));
    // A page address that the server answers with a file: no page will complete,
    // and the wait must not sit out its limit for one.
    m_page->setBaseLimit(20000ms);
    QVERIFY(open(u"/attachment"_s, 0));
    QVERIFY(!m_page->isNavigationPending());
    QVERIFY(m_page->navigation()->ended());
    QVERIFY(!m_page->lastNavigationFailed());
}

void tst_DriverPage::loadsNoPicturesButKeepsTheirAddresses()
{
    m_pixelRequests = 0;
    QVERIFY(open(u"/pictured"_s));
    QCOMPARE(m_pixelRequests.load(), 0);
    QVERIFY(m_page->pageText().contains(u"<IMG id=p src=\"/pixel.gif\">"_s));
    QCOMPARE(m_page->imageAddresses(), QStringList{ m_server.url(u"/pixel.gif"_s) });
}

void tst_DriverPage::answersTheDialogsOfThePage()
{
    QVERIFY(open(u"/plain"_s));
    QSignalSpy answered(m_page, &DriverPage::dialogAnswered);
    QVERIFY(m_page->RunScript(u"document.title = confirm('Delete them?') ? 'ok' : 'cancel';"
                              u" alert('2 messages deleted'); document.title += prompt('Name?') === null"_s));
    // A question is answered Cancel unless a step the user asked for says Ok.
    QCOMPARE(evaluate(u"document.title"_s), u"canceltrue"_s);
    QCOMPARE(answered.size(), 3);
    QCOMPARE(answered.at(0).at(0).toString(), u"Delete them? \u2013 answered Cancel"_s);
    QCOMPARE(answered.at(1).at(0).toString(), u"2 messages deleted"_s);
    // The driver's window shows what the page said.
    QCOMPARE(m_driver->window()->status(), u"Name?"_s);

    m_page->setQuestionAnswer(true);
    QVERIFY(m_page->RunScript(u"document.title = confirm('Delete them?') ? 'ok' : 'cancel';"_s));
    m_page->setQuestionAnswer(false);
    QCOMPARE(evaluate(u"document.title"_s), u"ok"_s);
    QCOMPARE(m_driver->window()->status(), u"Delete them? \u2013 answered Ok"_s);
}

void tst_DriverPage::leavesExactlyTheWantedBoxesTicked()
{
    QVERIFY(open(u"/preticked"_s));
    const QString ticked = u"['all','a','b','c','d'].filter(function (id) { return document.getElementById(id).checked; }).join()"_s;
    // The pre-ticked rows and the "select all" box are cleared; only the
    // box with that name and value is ticked.
    DriverPage::CheckBoxes boxes = m_page->SetCheckBoxes({ { u"m"_s, u"2"_s } });
    QCOMPARE(boxes.fits, QList<int>{ 1 });
    QCOMPARE(boxes.ticked, (QList<QPair<QString, QString>>{ { u"m"_s, u"2"_s } }));
    QCOMPARE(evaluate(ticked), u"b"_s);
    // A box without a value is told by its empty value, not by "on".
    boxes = m_page->SetCheckBoxes({ { u"m"_s, QString() }, { u"m"_s, u"on"_s } });
    QCOMPARE(boxes.fits, (QList<int>{ 1, 0 }));
    QCOMPARE(evaluate(ticked), u"c"_s);
    // A box the page will not tick is read back as unticked.
    boxes = m_page->SetCheckBoxes({ { u"n"_s, u"4"_s } });
    QCOMPARE(boxes.fits, QList<int>{ 1 });
    QVERIFY(boxes.ticked.isEmpty());
    QCOMPARE(evaluate(ticked), QString());
}

void tst_DriverPage::givesFileInputsTheirFiles()
{
    QVERIFY(open(u"/files"_s));
    const QList<PageElement> elements = m_page->formElements(0);
    QCOMPARE(elements.size(), 6);
    QCOMPARE(elements.at(1).type, u"file"_s);
    QVERIFY(elements.at(1).multiple);
    QCOMPARE(elements.at(2).type, u"file"_s);
    QVERIFY(!elements.at(2).multiple);
    QVERIFY(elements.at(4).disabled);
    QVERIFY(!elements.at(1).disabled);

    QByteArray binary;
    for (int i = 0; i < 256 * 5; ++i)
        binary.append(char(i % 256));
    const PageFile first{u"every byte.bin"_s, u"application/octet-stream"_s, binary};
    const PageFile empty{u"empty.txt"_s, u"text/plain"_s, QByteArray()};
    const PageFile third{u"\u00e4 & <b>.txt"_s, u"text/plain"_s, QByteArray("third")};
    using Held = QList<QPair<QString, qint64>>;
    QCOMPARE(m_page->setFormElementFiles(0, 1, {first, empty}),
             (Held{{first.name, binary.size()}, {empty.name, 0}}));
    QCOMPARE(m_page->setFormElementFiles(0, 2, {third}), (Held{{third.name, 5}}));
    // What the page's script threw away is read back as not there.
    QCOMPARE(m_page->setFormElementFiles(0, 3, {third}), Held());
    // An input that takes no files is no place for them.
    QVERIFY_THROWS_EXCEPTION(PageError, m_page->setFormElementFiles(0, 0, {third}));

    {
        std::lock_guard lock(m_uploadLock);
        m_uploads.clear();
    }
    m_page->clickFormElement(0, 5);
    QVERIFY(m_page->NavigateAndWait(QString(), DriverPage::InsidePageAllowance));
    QVERIFY(m_page->PageContains(u"uploaded"_s));
    std::lock_guard lock(m_uploadLock);
    using Upload = std::tuple<QString, QString, QByteArray>;
    QList<Upload> uploads = m_uploads;
    std::sort(uploads.begin(), uploads.end());
    QCOMPARE(uploads, (QList<Upload>{{u"one"_s, third.name, third.bytes},
                                     {u"several"_s, empty.name, QByteArray()},
                                     {u"several"_s, first.name, binary}}));
}

void tst_DriverPage::readsTheBodyTextAsShown()
{
    QVERIFY(open(u"/spaced"_s));
    // Character references read as characters, and every run of white space
    // (a no-break space too) as one blank.
    QCOMPARE(m_page->bodyText().trimmed(), u"Q&A draft.txt next line"_s);
}

void tst_DriverPage::ticksOneBoxOfASharedName()
{
    QVERIFY(open(u"/shared"_s));
    const QString ticked = u"['a','b','c'].filter(function (id) { return document.getElementById(id).checked; }).join()"_s;
    QCOMPARE(m_page->TickCheckBox(u"msg"_s, u"2"_s), 1);
    QCOMPARE(evaluate(ticked), u"b"_s);
    // Ticking it again leaves it ticked; boxes that cannot be told apart, or
    // none at all, tick nothing.
    QCOMPARE(m_page->TickCheckBox(u"msg"_s, u"2"_s), 1);
    QCOMPARE(m_page->TickCheckBox(u"msg"_s, QString()), 3);
    QCOMPARE(m_page->TickCheckBox(u"msg"_s, u"9"_s), 0);
    QCOMPARE(evaluate(ticked), u"b"_s);
}

void tst_DriverPage::tellsAFailedPage()
{
    QVERIFY(open(u"/failing"_s));
    QCOMPARE(m_page->lastLoadFailure(), u"The service answered with error 500"_s);
    QVERIFY(m_page->lastNavigationFailed());
    QVERIFY(open(u"/plain"_s));
    QVERIFY(m_page->lastLoadFailure().isEmpty());
    QVERIFY(!m_page->lastNavigationFailed());

    // A failed page right after a good one, and a good page right after a
    // failed load the page began by itself. Every order the engine may report
    // such neighbours in is the navigation's own unit test; here the real
    // engine's reports pass through the page.
    QVERIFY(open(u"/failing"_s));
    QVERIFY2(!m_page->lastLoadFailure().isEmpty(), "a failed page right after a good one");
    m_page->load(QUrl(m_server.url(u"/failing"_s)));
    QVERIFY(open(u"/plain"_s));
    QVERIFY2(m_page->lastLoadFailure().isEmpty(), "a good page after a failed one it left");
}

void tst_DriverPage::unreachablePageEndsTheWait()
{
    // The engine shows its error page, and says the navigation failed.
    m_page->setBaseLimit(20000ms);
    QVERIFY(open(u"/plain"_s));
    QVERIFY(m_page->NavigateAndWait(u"http://127.0.0.1:9/"_s, 0));
    QVERIFY(!m_page->isNavigationPending());
    QVERIFY(m_page->lastNavigationFailed());
    QVERIFY(!m_page->lastLoadFailure().isEmpty());
    QCOMPARE(m_page->navigation()->outcome(), Navigation::Outcome::Failed);
}

void tst_DriverPage::freeFormLeavesNoRenderer()
{
#ifndef Q_OS_LINUX
    QSKIP("counts the engine's processes through /proc");
#endif
    QVERIFY(open(u"/plain"_s));
    QVERIFY(rendererProcesses() > 0);
    m_driver->FreeForm();
    m_page = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(rendererProcesses(), 0, 15000);
}

ZENTRIO_BROWSER_TEST_MAIN(tst_DriverPage)

#include "tst_driverpage.moc"
