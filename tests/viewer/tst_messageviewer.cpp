/*
 * Drives the real main window and its message viewer end to end over real message files. Before
 * each test, init() writes four Inbox messages into a fresh data directory and opens the windows.
 * Tests then click list rows through choose() and probe the shown page with JavaScript through
 * evaluate(); list row n shows Inbox file n-1.html. Every address the page hands to the system
 * lands in HandOutCatcher, which is registered for a fixed set of schemes. A loopback HTTP server
 * counts requests for a picture, a script and a page, and a polling timer answers the modal file
 * dialog that answerFileDialog() armed beforehand.
 */
#include "common/DataDirectory.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/ViewerCommands.h"
#include "common/MessageFile.h"
#include "app/window/MessageListController.h"
#include "app/store/MessageListModel.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageOperationsController.h"
#include "app/window/MessageViewer.h"
#include "app/window/ProgramWindows.h"
#include "app/window/RemoteContentBar.h"
#include "app/store/RemoteImageSenders.h"
#include "common/Settings.h"
#include "app/window/ViewerPage.h"
#include "tests/support/WindowTestMain.h"
#include "app/window/ZoomBox.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/WindowFixture.h"
#include "tests/store/StoreFixture.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPrinter>
#include <QScreen>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineScript>

#include <algorithm>
#include <atomic>
#include <functional>

// Collects what the program hands to the system (links, folders) instead of
// starting a browser or a file manager.
class HandOutCatcher : public QObject
{
    Q_OBJECT

public:
    // Every URL the registered scheme handlers received, in the order they were called; init()
    // empties it before each test.
    QList<QUrl> opened;

public slots:
    // Called by its name "open" through QDesktopServices::setUrlHandler in initTestCase, so it has
    // to stay an invocable slot taking a QUrl.
    void open(const QUrl &url) { opened << url; }
};

// Drives the real main window and its viewer over real message files in a
// temporary data directory.
class TestMessageViewer : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the whole case: starts the dialog poll, routes the schemes to the catcher and
    // starts the loopback server with its three routes.
    void initTestCase();
    // Removes the same scheme handlers again, so nothing after this case reaches the catcher.
    void cleanupTestCase();
    // Runs before every test: a new fixture and data directory, four Inbox messages and freshly
    // opened windows.
    void init();
    // Runs after every test and drops the fixture, so no window state carries into the next test.
    void cleanup();

    void showsTheMessageFileAndItsHeader();
    void storedPageRunsNoScriptAndReadsOnlyItsOwnFiles();
    void zoomAppliesToThePageShownOnly();
    // Each _data function fills the rows for the test of the same name, and QtTest runs that test
    // once per row.
    void navigationDecisions_data();
    void navigationDecisions();
    void handOutAddresses_data();
    void handOutAddresses();
    void clickedLinksOfOtherSchemesGoNowhere_data();
    void clickedLinksOfOtherSchemesGoNowhere();
    void clickedWebLinkIsHandedOutAndThePageStays();
    void clickedLinksReachTheSystemOnce_data();
    void clickedLinksReachTheSystemOnce();
    void nothingLeavesWithoutAClick_data();
    void nothingLeavesWithoutAClick();
    void remoteImagesWaitForTheUser();
    void alwaysForThisSenderOutlivesTheWindow();
    void readTimerTurnsTheLastChosenMessageRead();
    void controlClickLeavesTheMessageUnread();
    void readTimerSparesAMessageNoLongerShown();
    void viewAttachmentsStagesExactlyTheListedFiles();
    void saveAttachmentsNeverOverwrites();
    void cancelledFolderChooserCopiesNothing();
    void saveAsRefusesTheMailFolders();
    void savesWaitForTheChosenPageAndRunInTurn();
    void aSaveThatFailsIsSaid();
    void printsThePageShown();
    // Only writes images when an environment variable names a PNG path; otherwise it is skipped.
    void screenshot();

private:
    // Every helper reads through m_fixture, so each one is valid only between init() and
    // cleanup().
    MainWindow *window() const { return m_fixture->mainWindow(); }
    QStringList &notices() { return m_fixture->notices(); }
    MessageViewer *viewer() const { return window()->viewer(); }
    // Path of a file directly inside the Inbox folder of the current data directory.
    QString inbox(const QString &name) const
    {
        return m_data.folderPath(MessageFolder::Inbox) + u'/' + name;
    }
    // The argument is a list row as the view numbers it; toModelRow maps it to the model's own row
    // before the lookup.
    const MessageRow &row(int listRow) const
    {
        return window()->listModel()->rows().at(MessageListModel::toModelRow(listRow));
    }
    // Clicks the row's subject and waits until the viewer has loaded a page.
    bool choose(int listRow, Qt::KeyboardModifiers modifiers = {});
    // Clicks the middle of the element of the shown page, as the user would.
    bool clickInPage(const QString &id);
    // Writes Inbox message 4 (list row 5) and relists the Inbox.
    void addMessage4(const QString &correspondent, const QString &body);
    // Opens the program's windows afresh on the same data directory.
    void openWindows();
    // Runs script in the shown page and waits up to ten seconds for its value; if no value
    // arrives, it returns the text "<no answer>", so comparisons fail instead of hanging.
    QVariant evaluate(const QString &script);
    // Answers the next modal file dialog: with a path, or cancels it (empty).
    // A question that follows (replace an existing file?) is answered yes.
    void answerFileDialog(const QString &path);

    // Created by init() and reset by cleanup(), so each test starts on new windows and new data.
    std::unique_ptr<WindowFixture> m_fixture;
    // Copy of the fixture's data directory, taken in init() after the fixture is valid.
    DataDirectory m_data;
    // Receives the URLs for every scheme routed in initTestCase.
    HandOutCatcher m_catcher;
    // Title of the last file dialog the poll answered; tests compare it to show that a dialog
    // really came up.
    QString m_dialogTitle;
    // Path to give the next file dialog; an empty value makes the poll cancel the dialog.
    QString m_dialogAnswer;
    // True while no answer is pending. It starts true so that the poll ignores file dialogs until
    // answerFileDialog() arms it.
    bool m_dialogAnswered = true;
    // The dialogs are modal, so the test cannot answer them after triggering them. This timer
    // keeps firing inside the dialog's own event loop and answers from there.
    QTimer m_dialogPoll;

    // Web pages and images that a stored message may point at; each request
    // is counted, so a test sees whether anything reached the network.
    LoopbackServer m_server;
    // PNG bytes of a 40 by 30 picture served at /pic.png; a naturalWidth of 40 in the page means
    // this picture arrived.
    QByteArray m_picture;
    // Atomic so that the server's handlers can count from whatever thread they run on while the
    // test reads the counts on the GUI thread.
    std::atomic<int> m_pictureRequests{0};
    std::atomic<int> m_scriptRequests{0};
    std::atomic<int> m_pageRequests{0};
};

namespace {

// Passes the attachment list, correspondent, subject and body on to messageBytes, with a fixed
// date and size text. Attachment names are separated and ended by a bar, as init() writes them.
QByteArray message(const QString &attachments, const QString &correspondent, const QString &subject,
                   const QString &body)
{
    return messageBytes({{}, attachments, {}, correspondent, subject, QStringLiteral("Mar 14"),
                         QStringLiteral("3KB")},
                        body);
}

// Names of the plain files only, hidden ones included, sorted by name so they compare against
// literal lists. Subfolders are not listed.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Fourth line of a stored message after splitting at CRLF, or an empty string when the file has
// fewer lines; the read tests inspect its read mark.
QString headerLine4(const QString &path)
{
    return QString::fromUtf8(readFixture(path)).split(QStringLiteral("\r\n")).value(3);
}

} // namespace

void TestMessageViewer::initTestCase()
{
    m_dialogPoll.setInterval(20);
    // Each tick looks at the active modal widget and handles at most one question box or one file
    // dialog.
    connect(&m_dialogPoll, &QTimer::timeout, this, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        // A question box, such as one asking to replace a file, gets Yes whether or not a file
        // answer is armed.
        if (auto *question = qobject_cast<QMessageBox *>(modal)) {
            if (QAbstractButton *yes = question->button(QMessageBox::Yes))
                yes->click();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // File dialogs that appear while no answer is armed are left alone.
        if (!dialog || m_dialogAnswered)
            return;
        // Marked before answering, so the next tick cannot answer the same dialog a second time
        // while the queued accept is still pending.
        m_dialogAnswered = true;
        m_dialogTitle = dialog->windowTitle();
        // An empty armed answer stands for the user cancelling, which
        // cancelledFolderChooserCopiesNothing relies on.
        if (m_dialogAnswer.isEmpty()) {
            dialog->reject();
            return;
        }
        // In folder mode the dialog takes the folder it is showing. The folder is set and every
        // selection and typed name is cleared, so only the shown folder can be the answer.
        if (dialog->fileMode() == QFileDialog::Directory) {
            // The dialog answers with the folder it shows when nothing in it
            // is selected; a selection made while it still reads the folder
            // could name the parent instead.
            dialog->setDirectory(m_dialogAnswer);
            for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
                if (view->selectionModel())
                    view->clearSelection();
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->clear();
        } else {
            // In file modes the armed path becomes the selected file.
            dialog->selectFile(m_dialogAnswer);
        }
        // Queued, so accept runs after this timeout handler has returned, inside the dialog's own
        // loop.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    m_dialogPoll.start();
    // Routes every scheme the tests click to the catcher, including the ones the viewer must
    // block, so a wrong hand-out shows up in opened instead of starting a program.
    for (const char *scheme : {"http", "https", "mailto", "file", "smb", "sftp", "zentrio-evil"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "open");

    // The served picture is filled red and has the same 40 by 30 size as the local pictures, so
    // width checks are equal for all of them.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(0xd0, 0x40, 0x30));
    QBuffer png(&m_picture);
    // A failed check here aborts the whole case, since no test can run without the picture bytes.
    QVERIFY(png.open(QIODevice::WriteOnly) && picture.save(&png, "PNG"));
    // Each route counts its hit before answering, so a test can tell whether a page ever asked for
    // it.
    m_server.http.Get("/pic.png", [this](const httplib::Request &, httplib::Response &response) {
        ++m_pictureRequests;
        response.set_content(m_picture.constData(), size_t(m_picture.size()), "image/png");
    });
    m_server.http.Get("/s.js", [this](const httplib::Request &, httplib::Response &response) {
        ++m_scriptRequests;
        // A script that changes the title if it runs; the tests check that the title never reads
        // "remote script ran".
        response.set_content("document.title = 'remote script ran';", "text/javascript");
    });
    m_server.http.Get("/page", [this](const httplib::Request &, httplib::Response &response) {
        ++m_pageRequests;
        response.set_content("<html><body>a web page</body></html>", "text/html");
    });
    // Started only after all three routes are registered.
    m_server.start();
}

void TestMessageViewer::cleanupTestCase()
{
    // Same seven schemes as registered in initTestCase.
    for (const char *scheme : {"http", "https", "mailto", "file", "smb", "sftp", "zentrio-evil"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestMessageViewer::init()
{
    // A new fixture for each test; the QVERIFY stops init here if the fixture could not be set up.
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
    m_data = m_fixture->data();
    // Writes default mail options, so each test starts from the same settings.
    Settings::saveOptions(m_data, MailOptions{});
    const QString in = m_data.folderPath(MessageFolder::Inbox);

    // A secret beside the mail that no stored page may read.
    QImage picture(40, 30, QImage::Format_RGB32);
    // Blue, 40 by 30: the same size as the served picture, so a width of 0 can only mean the load
    // was refused.
    picture.fill(QColor(0x2e, 0x7b, 0xcf));
    // The copy outside the mail folders, which no stored page may read.
    QVERIFY(picture.save(m_data.root() + QStringLiteral("/secret.png")));
    QVERIFY(QDir(in).mkpath(QStringLiteral("0")));
    // The copy inside message 0's own directory, which its page may show.
    QVERIFY(picture.save(in + QStringLiteral("/0/photo.png")));
    WRITE_FIXTURE(in + QStringLiteral("/0/notes.txt"), "notes of the trip");
    // File URL of the outside copy; message 0 embeds it as its foreign image.
    const QString secretUrl = QUrl::fromLocalFile(m_data.root() + QStringLiteral("/secret.png")).toString();

    // Message 0, list row 1: two attachments, an own image, a foreign image, a web link, a mail
    // link and an inline script. Most viewer tests use it.
    WRITE_FIXTURE(in + QStringLiteral("/0.html"),
                 message(QStringLiteral("notes.txt|photo.png|"),
                         QStringLiteral("|ann@zentrio.test|Ann Archer0"), QStringLiteral("Holiday photos"),
                         QStringLiteral("<html><body><p id=text>Pictures from the lake.</p>\r\n"
                                        "<img id=own src=\"0/photo.png\">\r\n"
                                        "<img id=foreign src=\"%1\">\r\n"
                                        "<a id=web href=\"http://example.test/lake\">the lake</a>\r\n"
                                        "<a id=mail href=\"mailto:ann@zentrio.test\">write</a>\r\n"
                                        "<script>document.title = 'script ran';</script>\r\n"
                                        "</body></html>\r\n")
                             .arg(secretUrl)));
    // Message 1, list row 2, has no attachments; its correspondent lacks the leading bar and ends
    // in 1, and controlClickLeavesTheMessageUnread treats it as already read.
    WRITE_FIXTURE(in + QStringLiteral("/1.html"),
                 message({}, QStringLiteral("bob@zentrio.test|Bob Baker1"), QStringLiteral("Lunch?"),
                         QStringLiteral("<p>Lunch at noon?</p>\r\n")));
    // Message 2, list row 3, is unread and plain; readTimerTurnsTheLastChosenMessageRead turns it
    // read.
    WRITE_FIXTURE(in + QStringLiteral("/2.html"),
                 message({}, QStringLiteral("|cy@zentrio.test|Cy Cole0"), QStringLiteral("Minutes"),
                         QStringLiteral("<p>The minutes.</p>\r\n")));
    // A page we do not control named these: one leads out of the message
    // directory, one is listed twice.
    QVERIFY(QDir(in).mkpath(QStringLiteral("3")));
    // The one real attachment of message 3, list row 4.
    WRITE_FIXTURE(in + QStringLiteral("/3/plan.pdf"), "plan");
    // Lies one level above message 3's directory, where the attachment name "../outside.txt"
    // points.
    WRITE_FIXTURE(in + QStringLiteral("/outside.txt"), "not an attachment");
    // Its list names the outside file and names plan.pdf twice; staging and saving must produce
    // exactly one plan.pdf.
    WRITE_FIXTURE(in + QStringLiteral("/3.html"),
                 message(QStringLiteral("../outside.txt|plan.pdf|plan.pdf|"),
                         QStringLiteral("|dee@zentrio.test|Dee Dale0"), QStringLiteral("Plan"),
                         QStringLiteral("<p>The plan.</p>\r\n")));

    // Only the per-test state is reset here; the catcher, the handlers and the server live for the
    // whole case.
    m_catcher.opened.clear();
    m_pictureRequests = 0;
    m_scriptRequests = 0;
    m_pageRequests = 0;
    openWindows();
}

void TestMessageViewer::openWindows()
{
    // What the start-up leaves to its first paint runs now, not in a test.
    QVERIFY(m_fixture->openWindows());
    // Notices raised while opening are discarded, so each test counts only the notices it causes.
    m_fixture->takeNotices();
}

void TestMessageViewer::cleanup()
{
    // The windows go with the fixture, before the next init() builds new ones.
    m_fixture.reset();
}

bool TestMessageViewer::choose(int listRow, Qt::KeyboardModifiers modifiers)
{
    // The window's first blank page may still be finishing when a test
    // starts: its end is not the chosen message's.
    bool loaded = false;
    // Watches every finished load while the click is handled, not just the first one.
    const QMetaObject::Connection watch = connect(viewer(), &QWebEngineView::loadFinished, this, [&] {
        // Sticky: once a page other than about:blank has finished, a later blank load cannot clear
        // the flag.
        loaded = loaded || viewer()->url() != QUrl(QStringLiteral("about:blank"));
    });
    // Disconnects on every return path, so the lambda and its reference to the local flag never
    // outlive this call.
    const auto unwatch = qScopeGuard([&] { disconnect(watch); });
    MessageListView *list = window()->listView();
    // An invalid rectangle means the row is not in the list; the helper then fails without
    // clicking.
    const QRect cell = list->cellRect(listRow, MessageColumn::Subject);
    if (!cell.isValid())
        return false;
    // A real mouse click on the viewport, so modifiers such as Control reach the list as a user's
    // click would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, cell.center());
    // Returns whether a message page finished within ten seconds; it does not check which page
    // finished.
    return QTest::qWaitFor([&] { return loaded; }, 10000);
}

bool TestMessageViewer::clickInPage(const QString &id)
{
    // Centre of the element in viewport coordinates, or an empty list when no element has that id.
    const QVariantList box =
        evaluate(QStringLiteral("(function(){ var e = document.getElementById('%1'); if (!e) return [];"
                                " var r = e.getBoundingClientRect(); return [r.left + r.width / 2,"
                                " r.top + r.height / 2]; })()")
                     .arg(id))
            .toList();
    // Clicks go to the view's focus proxy, the widget that takes the engine's input. The page
    // coordinates are used unscaled as widget coordinates.
    QWidget *surface = viewer()->focusProxy();
    // Returns false rather than clicking when the element is missing or the view has no proxy yet.
    if (box.size() != 2 || !surface)
        return false;
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    return true;
}

void TestMessageViewer::addMessage4(const QString &correspondent, const QString &body)
{
    // The inline script would set the title to "script ran", so every user of this helper can
    // confirm that page scripts stay off.
    WRITE_FIXTURE(inbox(QStringLiteral("4.html")),
                 message({}, correspondent, QStringLiteral("Message four"),
                         QStringLiteral("<html><head><title>four</title></head><body>%1\r\n"
                                        "<script>document.title = 'script ran';</script>\r\n"
                                        "</body></html>\r\n")
                             .arg(body)));
    // A full relisting gives the new file its list row, 5, before any test calls choose(5).
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
}

QVariant TestMessageViewer::evaluate(const QString &script)
{
    QVariant result;
    bool done = false;
    // The probe runs in the application world, apart from the page's own scripts. The tests rely
    // on these probes answering while page scripts do not run.
    viewer()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                    [&](const QVariant &value) {
                                        result = value;
                                        done = true;
                                    });
    // Ten seconds at most; the result is only meaningful when the callback ran.
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return result;
}

void TestMessageViewer::answerFileDialog(const QString &path)
{
    // The title is cleared first, so a title left by an earlier dialog cannot pass a later check.
    m_dialogTitle.clear();
    m_dialogAnswer = path;
    // Arms the poll; call this before the action that opens the dialog, because that action blocks
    // until the dialog closes.
    m_dialogAnswered = false;
}

void TestMessageViewer::showsTheMessageFileAndItsHeader()
{
    HeaderStrip *strip = window()->headerStrip();
    // Before any click the viewer holds a blank page; QTRY waits while the start-up load is still
    // finishing.
    QTRY_COMPARE(viewer()->url(), QUrl(QStringLiteral("about:blank")));

    QVERIFY(choose(1));
    // The page address is the message file's own local URL, not a copy.
    QCOMPARE(viewer()->url(), QUrl::fromLocalFile(inbox(QStringLiteral("0.html"))));
    // The page text is read back through a probe, which shows the stored body is what the viewer
    // displays.
    QVERIFY(evaluate(QStringLiteral("document.getElementById('text').textContent")).toString()
                == QStringLiteral("Pictures from the lake."));
    QVERIFY(strip->isVisible());
    // The address field shows only the address, without the leading bar or the display name of the
    // stored correspondent.
    QCOMPARE(strip->addressField()->text(), QStringLiteral("ann@zentrio.test"));
    QCOMPARE(strip->subjectField()->text(), QStringLiteral("Holiday photos"));
    // A value too long for its field can be read in full from the hint.
    QCOMPARE(strip->subjectField()->toolTip(), QStringLiteral("Holiday photos"));
    // The attachment buttons and the save-attachments command follow whether the chosen message
    // lists attachments; row 2 lists none.
    QVERIFY(strip->hasAttachmentButtons());
    QCOMPARE(strip->viewAttachmentsButton()->toolTip(), QStringLiteral("view"));
    QCOMPARE(strip->saveAttachmentsButton()->toolTip(), QStringLiteral("save"));
    QVERIFY(window()->commands()->saveAttachments->isEnabled());

    QVERIFY(choose(2));
    QCOMPARE(viewer()->url(), QUrl::fromLocalFile(inbox(QStringLiteral("1.html"))));
    QCOMPARE(strip->addressField()->text(), QStringLiteral("bob@zentrio.test"));
    QVERIFY(!strip->hasAttachmentButtons());
    QVERIFY(!window()->commands()->saveAttachments->isEnabled());
}

void TestMessageViewer::storedPageRunsNoScriptAndReadsOnlyItsOwnFiles()
{
    QVERIFY(choose(1));
    // Both the view's title and the page's own report are checked, so a title changed at any point
    // of the load is caught.
    QVERIFY(viewer()->title() != QStringLiteral("script ran"));
    QCOMPARE(evaluate(QStringLiteral("document.title")).toString() == QStringLiteral("script ran"), false);
    // Images of its own message directory show; any other local file stays closed.
    QTRY_VERIFY(evaluate(QStringLiteral("document.getElementById('own').complete")).toBool());
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('own').naturalWidth")).toInt(), 40);
    QTRY_VERIFY(evaluate(QStringLiteral("document.getElementById('foreign').complete")).toBool());
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('foreign').naturalWidth")).toInt(), 0);
}

void TestMessageViewer::zoomAppliesToThePageShownOnly()
{
    ZoomBox *zoom = window()->headerStrip()->zoomList();
    // Eight entries. The test relies on 100% being the default, on 200% being present and on the
    // first entry being 25%.
    QCOMPARE(zoom->count(), 8);
    QCOMPARE(zoom->currentText(), QStringLiteral("100%"));

    QVERIFY(choose(1));
    // Only the mouse changes the zoom.
    zoom->setFocus();
    QTest::keyClick(zoom, Qt::Key_Down);
    QCOMPARE(zoom->currentText(), QStringLiteral("100%"));

    // Nor while its list is open: keys neither move nor choose an entry, and
    // Escape closes the list.
    zoom->showPopup();
    // The open list lives in its own popup window, which is the window of the box's view.
    QWidget *popup = zoom->view()->window();
    QTRY_VERIFY(popup->isVisible());
    // Counts every zoom choice, so no key in the loop may emit one.
    QSignalSpy chosen(zoom, &ZoomBox::zoomChosen);
    // Navigation, typing and both confirm keys all go to the open list; none of them may move or
    // choose an entry.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_2, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(zoom->view(), key);
    QVERIFY(chosen.isEmpty());
    QCOMPARE(zoom->currentText(), QStringLiteral("100%"));
    QVERIFY(popup->isVisible());
    QTest::keyClick(zoom->view(), Qt::Key_Escape);
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(zoom->currentText(), QStringLiteral("100%"));

    // A mouse choice is imitated by setting the index and emitting activated, because keys are
    // ignored.
    const int last = zoom->findText(QStringLiteral("200%"));
    zoom->setCurrentIndex(last);
    emit zoom->activated(last);
    // The zoom is applied as a CSS zoom on the page body, where 200% reads back as 2.0.
    QTRY_COMPARE(evaluate(QStringLiteral("parseFloat(document.body.style.zoom)")).toDouble(), 2.0);

    QVERIFY(choose(2));
    // Choosing another message resets the box to 100% and leaves the new body without a zoom
    // style.
    QCOMPARE(zoom->currentText(), QStringLiteral("100%"));
    QCOMPARE(evaluate(QStringLiteral("document.body.style.zoom")).toString(), QString());

    zoom->setCurrentIndex(0);
    emit zoom->activated(0);
    // The first entry is 25%, which the body reads back as 0.25.
    QTRY_COMPARE(evaluate(QStringLiteral("parseFloat(document.body.style.zoom)")).toDouble(), 0.25);
}

void TestMessageViewer::navigationDecisions_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowNavigation");
    QTest::addColumn<bool>("userClicked");
    // Stored as an int, so the enum needs no metatype registration for the data table.
    QTest::addColumn<int>("decision");
    using D = ViewerPage::Decision;
    // The message file and the blank page load with navigation allowed and no click.
    QTest::newRow("message file") << "file:///data/MAIL/INBOX/3.html" << true << false << int(D::Load);
    QTest::newRow("blank") << "about:blank" << true << false << int(D::Load);
    QTest::newRow("clicked web link") << "http://example.test/a" << true << true << int(D::HandOut);
    // Only web and mail addresses go out: a local file that merely carries
    // their marks would be opened by whatever program the system picks.
    QTest::newRow("web link inside a local address") << "file:///x/?to=http://y.test" << true << true
                                                     << int(D::Block);
    QTest::newRow("mail address inside a local address") << "file:///m/0/run.desktop?a@b" << true << true
                                                         << int(D::Block);
    QTest::newRow("script address with a web address") << "javascript:open('http://y.test')" << true << true
                                                       << int(D::Block);
    QTest::newRow("script address") << "javascript:void(0)" << true << true << int(D::Block);
    QTest::newRow("data address with a mail address") << "data:text/html,a@b" << true << true << int(D::Block);
    // The viewer shows stored mail only: a secure page goes out like any other.
    QTest::newRow("clicked secure web link") << "https://example.test/a" << true << true << int(D::HandOut);
    QTest::newRow("clicked mail link") << "mailto:ann@zentrio.test" << true << true << int(D::HandOut);
    // Without a click (a frame, a refresh, a redirect) nothing goes out.
    QTest::newRow("web page unasked") << "http://example.test/a" << true << false << int(D::Block);
    QTest::newRow("secure web page unasked") << "https://example.test/a" << true << false << int(D::Block);
    QTest::newRow("mail address unasked") << "mailto:ann@zentrio.test" << true << false << int(D::Block);
    // With navigation not allowed the result is Refuse, even for a clicked web link.
    QTest::newRow("kept page refuses even a clicked link") << "http://example.test/a" << false << true
                                                           << int(D::Refuse);
    // By scheme, from the allow-list: no other scheme goes out, clicked or not.
    QTest::newRow("clicked smb link") << "smb://files.evil.test/share/run.desktop" << true << true
                                      << int(D::Block);
    QTest::newRow("clicked sftp link") << "sftp://evil.test/x" << true << true << int(D::Block);
    QTest::newRow("clicked custom handler") << "zentrio-evil:open?http://x.test" << true << true << int(D::Block);
    QTest::newRow("clicked local file") << "file:///data/SETTINGS/accounts.txt" << true << true << int(D::Block);
    // A mail link carrying attach is still handed out; handOutAddress strips the attach part, as
    // handOutAddresses checks.
    QTest::newRow("mail link with an attachment") << "mailto:a@b.test?attach=/etc/passwd" << true << true
                                                  << int(D::HandOut);
}

void TestMessageViewer::handOutAddresses_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("handedOut");
    // Web and mail addresses without attach go out unchanged, query and fragment included.
    QTest::newRow("web address as it is") << "https://example.test/a?b=c#d" << "https://example.test/a?b=c#d";
    QTest::newRow("mail address as it is") << "mailto:a@b.test?subject=Hi" << "mailto:a@b.test?subject=Hi";
    QTest::newRow("attach") << "mailto:a@b.test?attach=/home/u/.ssh/id_rsa" << "mailto:a@b.test";
    // Keys are matched regardless of case and also in percent-encoded form, so both attach
    // spellings are dropped while subject and body keep their order.
    QTest::newRow("attachment among others, any case, encoded")
        << "mailto:a@b.test?subject=Hi&AttachMent=%2Fetc%2Fshadow&body=x&%61ttach=y"
        << "mailto:a@b.test?subject=Hi&body=x";
}

void TestMessageViewer::handOutAddresses()
{
    QFETCH(QString, clicked);
    QFETCH(QString, handedOut);
    // A static call on the page class; no window or page is needed for it.
    QCOMPARE(ViewerPage::handOutAddress(QUrl(clicked)), QUrl(handedOut));
}

void TestMessageViewer::clickedLinksOfOtherSchemesGoNowhere_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("handedOut"); // empty: nothing
    QTest::newRow("smb") << "smb://files.evil.test/share/run.desktop" << QString();
    QTest::newRow("sftp") << "sftp://evil.test/home/x" << QString();
    QTest::newRow("custom handler") << "zentrio-evil:run" << QString();
    // The test replaces {ROOT} with the data directory's file URL.
    QTest::newRow("local file") << "{ROOT}/SETTINGS/accounts.txt" << QString();
    // Only the subject survives: the attach part is dropped before the hand-out.
    QTest::newRow("mail link that attaches a file") << "mailto:eve@evil.test?subject=Hi&attach={ROOT}/x"
                                                    << "mailto:eve@evil.test?subject=Hi";
}

void TestMessageViewer::clickedLinksOfOtherSchemesGoNowhere()
{
    QFETCH(QString, address);
    QFETCH(QString, handedOut);
    // {ROOT} becomes the data directory's file URL, so the local-file rows point into this test's
    // own data.
    address.replace(QStringLiteral("{ROOT}"), QUrl::fromLocalFile(m_data.root()).toString());
    // A web link after it: once its hand-out is in, anything the first click
    // would have handed out is in too.
    addMessage4(QStringLiteral("eve@evil.test|Eve1"),
                QStringLiteral("<p><a id=go href=\"%1\">first</a></p>"
                               "<p><a id=after href=\"http://example.test/after\">after</a></p>")
                    .arg(address.toHtmlEscaped()));
    QVERIFY(choose(5));
    // Kept so that the last check can show the page never navigated away.
    const QUrl shown = viewer()->url();
    QVERIFY(clickInPage(QStringLiteral("go")));
    QVERIFY(clickInPage(QStringLiteral("after")));
    // The web link after the first one always goes out; the stripped mail address is added only
    // for the row that names one.
    QList<QUrl> expected{QUrl(QStringLiteral("http://example.test/after"))};
    if (!handedOut.isEmpty())
        expected << QUrl(handedOut);
    // The engine hands a mail link to the system by a way of its own, which
    // may end after the web link's.
    QTRY_VERIFY(std::all_of(expected.cbegin(), expected.cend(),
                            [this](const QUrl &url) { return m_catcher.opened.contains(url); }));
    // Both lists are sorted by their text, since the mail hand-out may come after the web one.
    // Equality then proves that nothing else was handed out.
    QList<QUrl> opened = m_catcher.opened;
    const auto byText = [](const QUrl &a, const QUrl &b) { return a.toString() < b.toString(); };
    std::sort(opened.begin(), opened.end(), byText);
    std::sort(expected.begin(), expected.end(), byText);
    QCOMPARE(opened, expected);
    // Neither click moved the viewer off the message page.
    QCOMPARE(viewer()->url(), shown);
}

void TestMessageViewer::navigationDecisions()
{
    QFETCH(QString, address);
    QFETCH(bool, allowNavigation);
    QFETCH(bool, userClicked);
    QFETCH(int, decision);
    // Compared as ints, so a mismatch prints both enum values as numbers.
    QCOMPARE(int(ViewerPage::decide(QUrl(address), allowNavigation, userClicked)), decision);
}

void TestMessageViewer::clickedWebLinkIsHandedOutAndThePageStays()
{
    QVERIFY(choose(1));
    const QUrl shown = viewer()->url();
    // Counts the hand-outs the page itself reports, next to what the catcher received.
    QSignalSpy handedOut(viewer()->viewerPage(), &ViewerPage::handedOut);
    // Real clicks: the engine opens a mail link only on the user's gesture.
    auto clickLink = [this](const QString &id) {
        const QVariantList box =
            evaluate(QStringLiteral("(function(){ var r = document.getElementById('%1')"
                                    ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                    " r.top + r.height / 2]; })()")
                         .arg(id))
                .toList();
        // A failed check inside this lambda returns from the lambda only; the failure is still
        // recorded for the test.
        QCOMPARE(box.size(), 2);
        QWidget *surface = viewer()->focusProxy();
        QVERIFY(surface);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    };
    clickLink(QStringLiteral("web"));
    // Waiting on the signal first means the catcher must then hold exactly that one web address.
    QTRY_COMPARE(handedOut.size(), 1);
    QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl(QStringLiteral("http://example.test/lake"))});
    clickLink(QStringLiteral("mail"));
    QTRY_COMPARE(handedOut.size(), 2);
    // The mail address goes out unchanged, because it has no attach part.
    QCOMPARE(m_catcher.opened.last(), QUrl(QStringLiteral("mailto:ann@zentrio.test")));
    // After both hand-outs the same page is still shown with its text intact.
    QCOMPARE(viewer()->url(), shown);
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('text').textContent")).toString(),
             QStringLiteral("Pictures from the lake."));
}

void TestMessageViewer::clickedLinksReachTheSystemOnce_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("address");
    // A link for a new window must be handed out once and must not open a second view.
    QTest::newRow("link for a new window")
        << "<a id=go target=_blank href=\"http://example.test/new\">new window</a>" << "http://example.test/new";
    // A base element sends every link to a new window, which must behave like a link that has
    // target set itself.
    QTest::newRow("every link for a new window")
        << "<base target=_blank><p><a id=go href=\"https://example.test/based\">based</a></p>"
        << "https://example.test/based";
    QTest::newRow("secure web link") << "<a id=go href=\"https://example.test/secure\">secure</a>"
                                     << "https://example.test/secure";
    QTest::newRow("mail link for a new window")
        << "<a id=go target=_blank href=\"mailto:ann@zentrio.test\">write</a>" << "mailto:ann@zentrio.test";
}

// Each row's link is clicked once, and the catcher must receive exactly one address.
void TestMessageViewer::clickedLinksReachTheSystemOnce()
{
    QFETCH(QString, body);
    QFETCH(QString, address);
    addMessage4(QStringLiteral("ann@zentrio.test|Ann Archer1"), body);
    // A check that failed inside addMessage4 left only that helper; this stops the test too.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(choose(5));
    QVERIFY(clickInPage(QStringLiteral("go")));
    QTRY_COMPARE(m_catcher.opened.size(), 1);
    QCOMPARE(m_catcher.opened.first(), QUrl(address));
    // The viewer keeps showing 4.html after the hand-out.
    QCOMPARE(viewer()->url(), QUrl::fromLocalFile(inbox(QStringLiteral("4.html"))));
    // Once: by the time another message has loaded, a second hand-out would be in.
    QVERIFY(choose(2));
    QCOMPARE(m_catcher.opened.size(), 1);
    // The inline script that addMessage4 adds stayed off.
    QVERIFY(viewer()->title() != QStringLiteral("script ran"));
}

void TestMessageViewer::nothingLeavesWithoutAClick_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("address");
    // The loopback page, whose counter shows whether any frame or refresh fetched it.
    const QString page = m_server.url(QStringLiteral("/page"));
    // Each row gives a body and the address the viewer must report as blocked first.
    QTest::newRow("frame of a web page") << QStringLiteral("<iframe src=\"%1\"></iframe>").arg(page) << page;
    QTest::newRow("frame of a secure web page")
        << "<iframe src=\"https://example.test/frame\"></iframe>" << "https://example.test/frame";
    QTest::newRow("refresh to a web page")
        << QStringLiteral("<meta http-equiv=refresh content=\"0; url=%1\"><p>soon</p>").arg(page) << page;
    // Another local file would be shown, and so read, without a click. {ROOT}:
    // the data directory's address.
    const QString outside = QStringLiteral("{ROOT}/SETTINGS/accounts.txt");
    QTest::newRow("refresh to a local file outside the message")
        << QStringLiteral("<meta http-equiv=refresh content=\"0; url=%1\"><p>soon</p>").arg(outside) << outside;
    // A relative refresh resolves against the Inbox, to 1.html beside 4.html.
    QTest::newRow("refresh to another message") << QStringLiteral("<meta http-equiv=refresh content=\"0; url=1.html\">")
                                                << QStringLiteral("{ROOT}/MAIL/INBOX/1.html");
}

void TestMessageViewer::nothingLeavesWithoutAClick()
{
    QFETCH(QString, body);
    QFETCH(QString, address);
    // File URL of the data directory, put into both the body and the expected address.
    const QString root = QUrl::fromLocalFile(m_data.root()).toString();
    body.replace(QStringLiteral("{ROOT}"), root);
    address.replace(QStringLiteral("{ROOT}"), root);
    // The spy is set up before the message is written and listed, so no early block is missed.
    QSignalSpy blocked(viewer()->viewerPage(), &ViewerPage::blocked);
    addMessage4(QStringLiteral("ann@zentrio.test|Ann Archer1"), body);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(choose(5));
    // One page may cause several blocks, so only the first reported address is compared.
    QTRY_VERIFY(blocked.size() >= 1);
    QCOMPARE(blocked.first().first().toUrl(), QUrl(address));
    QVERIFY(m_catcher.opened.isEmpty());
    // The loopback page counter stayed zero, so neither the frame nor the refresh fetched it.
    QCOMPARE(m_pageRequests.load(), 0);
    QCOMPARE(viewer()->url(), QUrl::fromLocalFile(inbox(QStringLiteral("4.html"))));
    QVERIFY(viewer()->title() != QStringLiteral("script ran"));
}

void TestMessageViewer::remoteImagesWaitForTheUser()
{
    RemoteContentBar *bar = window()->remoteContentBar();
    const QString pic = m_server.url(QStringLiteral("/pic.png"));
    // A remote image and a remote script from the loopback server; only the image may ever be
    // fetched, and only after a click.
    addMessage4(QStringLiteral("|zoe@zentrio.test|Zoe Zimmer0"),
                QStringLiteral("<p id=text>News</p><img id=remote src=\"%1\">"
                               "<script src=\"%2\"></script>")
                    .arg(pic, m_server.url(QStringLiteral("/s.js"))));
    if (QTest::currentTestFailed())
        return;
    auto remoteWidth = [this] {
        return evaluate(QStringLiteral("document.getElementById('remote').naturalWidth")).toInt();
    };

    QVERIFY(choose(5));
    // QTRY because the bar appears only after the viewer has looked at the loaded page.
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->textLabel()->text(), QStringLiteral("Remote images were not loaded"));
    QCOMPARE(bar->loadOnceButton()->text(), QStringLiteral("Load once"));
    QCOMPARE(bar->alwaysButton()->text(), QStringLiteral("Always for this sender"));
    QVERIFY(bar->alwaysButton()->isEnabled());
    // Nothing was fetched before the user acted: the image has no width and the server saw no
    // request.
    QCOMPARE(remoteWidth(), 0);
    QCOMPARE(m_pictureRequests.load(), 0);

    QTest::mouseClick(bar->loadOnceButton(), Qt::LeftButton);
    QTRY_COMPARE(remoteWidth(), 40);
    QVERIFY(!bar->isVisible());
    // At least one request, since the engine may ask for the image more than once.
    QVERIFY(m_pictureRequests.load() >= 1);
    // Loading the images never lets a script in, nor anything else of the web.
    QCOMPARE(m_scriptRequests.load(), 0);
    QVERIFY(viewer()->title() != QStringLiteral("script ran"));
    QVERIFY(viewer()->title() != QStringLiteral("remote script ran"));
    QCOMPARE(viewer()->url(), QUrl::fromLocalFile(inbox(QStringLiteral("4.html"))));
    // Loading the images does not touch the zoom.
    QCOMPARE(window()->headerStrip()->zoomList()->currentText(), QStringLiteral("100%"));

    // A message without web images offers nothing.
    QVERIFY(choose(2));
    evaluate(QStringLiteral("1")); // after the viewer's own look at the page
    QVERIFY(!bar->isVisible());

    // Once was for that showing: chosen again, its images wait again.
    const int requests = m_pictureRequests.load();
    QVERIFY(choose(5));
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(remoteWidth(), 0);
    // No new request: loading once did not carry over to the second showing.
    QCOMPARE(m_pictureRequests.load(), requests);
    // Loading once writes no sender list to the settings.
    QVERIFY(!QFile::exists(m_data.settingsFile(RemoteImageSenders::FileName)));
    QVERIFY(notices().isEmpty());
}

void TestMessageViewer::alwaysForThisSenderOutlivesTheWindow()
{
    const QString pic = m_server.url(QStringLiteral("/pic.png"));
    addMessage4(QStringLiteral("|zoe@zentrio.test|Zoe Zimmer0"),
                QStringLiteral("<img id=remote src=\"%1\"><script src=\"%2\"></script>")
                    .arg(pic, m_server.url(QStringLiteral("/s.js"))));
    if (QTest::currentTestFailed())
        return;
    // Message 5, list row 6, comes from another sender and embeds the same remote image.
    WRITE_FIXTURE(inbox(QStringLiteral("5.html")),
                 message({}, QStringLiteral("|max@zentrio.test|Max Moor0"), QStringLiteral("Other sender"),
                         QStringLiteral("<img id=remote src=\"%1\">\r\n").arg(pic)));
    // Relisted again, so the file just written gets row 6.
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);
    auto remoteWidth = [this] {
        return evaluate(QStringLiteral("document.getElementById('remote').naturalWidth")).toInt();
    };

    QVERIFY(choose(5));
    RemoteContentBar *bar = window()->remoteContentBar();
    QTRY_VERIFY(bar->isVisible());
    // Always for this sender is both a load and a stored choice: the image shows and the bar goes
    // away.
    QTest::mouseClick(bar->alwaysButton(), Qt::LeftButton);
    QTRY_COMPARE(remoteWidth(), 40);
    QVERIFY(!bar->isVisible());
    // The sender list holds one CRLF-ended line with the sender's address.
    QCOMPARE(readFixture(m_data.settingsFile(RemoteImageSenders::FileName)), QByteArray("zoe@zentrio.test\r\n"));

    // A new window remembers the sender: the images come without asking.
    openWindows();
    const int requests = m_pictureRequests.load();
    QVERIFY(choose(5));
    QTRY_COMPARE(remoteWidth(), 40);
    // A strict rise shows the image was fetched again, without any click.
    QVERIFY(m_pictureRequests.load() > requests);
    // The probe waits until after the viewer's own look at the page, as in the previous test,
    // before the bar is checked.
    evaluate(QStringLiteral("1"));
    QVERIFY(!window()->remoteContentBar()->isVisible());
    // Another sender's images still wait.
    QVERIFY(choose(6));
    QTRY_VERIFY(window()->remoteContentBar()->isVisible());
    QCOMPARE(remoteWidth(), 0);
    // Even with the images always allowed, the remote script was never requested.
    QCOMPARE(m_scriptRequests.load(), 0);
    QVERIFY(viewer()->title() != QStringLiteral("remote script ran"));
    QVERIFY(notices().isEmpty());
}

void TestMessageViewer::readTimerTurnsTheLastChosenMessageRead()
{
    // Inbox counts before anything is read, for the changes checked at the end.
    const FolderCount before = window()->listController()->folderCounts()[int(MessageFolder::Inbox)];
    QVERIFY(choose(1));
    // Row 1 is unread, so showing it starts the read timer.
    QVERIFY(viewer()->readTimerActive());
    // Another unread message chosen within the three seconds takes the timer.
    QVERIFY(choose(3));
    // Up to fifteen seconds for the three-second timer and the rewrite of the file.
    QTRY_VERIFY_WITH_TIMEOUT(!MessageFile::isUnread(row(3)[MessageColumn::Correspondent]), 15000);

    // The list cell of the read message loses its leading bar and ends in 1.
    QCOMPARE(row(3)[MessageColumn::Correspondent], QStringLiteral("cy@zentrio.test|Cy Cole1"));
    // The fourth header line of 2.html carries the same correspondent text.
    QCOMPARE(headerLine4(inbox(QStringLiteral("2.html"))), QStringLiteral("<!cy@zentrio.test|Cy Cole1>"));
    // 0.html was left before its timer fired and keeps its unread header line.
    QCOMPARE(headerLine4(inbox(QStringLiteral("0.html"))), QStringLiteral("<!|ann@zentrio.test|Ann Archer0>"));
    QVERIFY(MessageFile::isUnread(row(1)[MessageColumn::Correspondent]));

    const FolderCount after = window()->listController()->folderCounts()[int(MessageFolder::Inbox)];
    // Exactly one message moved from unread to read, and the status text follows the new counts.
    QCOMPARE(after.Unread, before.Unread - 1);
    QCOMPARE(after.Read, before.Read + 1);
    QCOMPARE(window()->statusText()->text(), folderStatusText(after));
    // The selection stayed on row 3 after the rewrite.
    QCOMPARE(window()->listController()->currentRow(), 3);
    // The timer is stopped once it has fired.
    QVERIFY(!viewer()->readTimerActive());
}

void TestMessageViewer::controlClickLeavesTheMessageUnread()
{
    QVERIFY(choose(2));
    QVERIFY(!viewer()->readTimerActive()); // already read
    // A Control-click still shows row 3's page, 2.html, but starts no read timer, so that unread
    // message stays unread.
    QVERIFY(choose(3, Qt::ControlModifier));
    QCOMPARE(viewer()->url(), QUrl::fromLocalFile(inbox(QStringLiteral("2.html"))));
    QVERIFY(!viewer()->readTimerActive());
    // A plain click on a read message after an unread one stops the timer.
    QVERIFY(choose(1));
    // Row 1 is unread, so a plain click starts the timer.
    QVERIFY(viewer()->readTimerActive());
    QVERIFY(choose(2));
    // A plain click on the read row 2 stops the running timer.
    QVERIFY(!viewer()->readTimerActive());
}

void TestMessageViewer::readTimerSparesAMessageNoLongerShown()
{
    QVERIFY(choose(1));
    // The list's current row now names another file than the page on screen
    // (as after a relisting that kept the page): the firing must not turn a
    // message read that the user has not seen.
    QVERIFY(QFile::rename(inbox(QStringLiteral("0.html")), inbox(QStringLiteral("7.html"))));
    window()->listModel()->setCell(0, MessageColumn::ImportanceAndFile, QStringLiteral("7.html"));
    // Runs the marking directly instead of waiting for the timer.
    window()->operations()->markShownMessageRead();
    // 7.html keeps its unread header line, and the row stays unread.
    QCOMPARE(headerLine4(inbox(QStringLiteral("7.html"))), QStringLiteral("<!|ann@zentrio.test|Ann Archer0>"));
    QVERIFY(MessageFile::isUnread(row(1)[MessageColumn::Correspondent]));
    // Sparing the message raises no notice.
    QVERIFY(notices().isEmpty());
}

void TestMessageViewer::viewAttachmentsStagesExactlyTheListedFiles()
{
    const QString staging = m_data.attachmentsPath();
    // A file left in the staging folder, which staging must clear first.
    WRITE_FIXTURE(staging + QStringLiteral("/left over.doc"), "old");

    QVERIFY(choose(1));
    QTest::mouseClick(window()->headerStrip()->viewAttachmentsButton(), Qt::LeftButton);
    // Exactly the two listed attachments: the old file is gone and nothing else was copied.
    QCOMPARE(filesIn(staging), (QStringList{QStringLiteral("notes.txt"), QStringLiteral("photo.png")}));
    QCOMPARE(readFixture(staging + QStringLiteral("/notes.txt")), QByteArray("notes of the trip"));
    // The staging folder itself is handed to the system as a local URL.
    QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl::fromLocalFile(staging)});

    // The next message's attachments replace the first's; its names leading
    // out of the message directory, or listed twice, are used once or not at all.
    QVERIFY(choose(4));
    QTest::mouseClick(window()->headerStrip()->viewAttachmentsButton(), Qt::LeftButton);
    // One plan.pdf only; the name leading outside was not staged.
    QCOMPARE(filesIn(staging), QStringList{QStringLiteral("plan.pdf")});
    QCOMPARE(readFixture(inbox(QStringLiteral("outside.txt"))), QByteArray("not an attachment"));
    // Nothing was copied one level up either.
    QVERIFY(!QFile::exists(m_data.root() + QStringLiteral("/MAIL/outside.txt")));
    QVERIFY(notices().isEmpty());
}

void TestMessageViewer::saveAttachmentsNeverOverwrites()
{
    QTemporaryDir target;
    QVERIFY(target.isValid());
    // The target already holds a file with one attachment's name, which must survive.
    WRITE_FIXTURE(target.filePath(QStringLiteral("notes.txt")), "the user's own notes");

    QVERIFY(choose(1));
    answerFileDialog(target.path());
    // Triggers the command from the main commands; the poll answers the folder chooser with the
    // target.
    window()->commands()->saveAttachments->trigger();
    // The title shows the folder chooser came up.
    QCOMPARE(m_dialogTitle, QStringLiteral("Select Directory"));
    QCOMPARE(filesIn(target.path()), (QStringList{QStringLiteral("notes.txt"), QStringLiteral("photo.png")}));
    // The existing file is untouched, and photo.png arrives byte for byte.
    QCOMPARE(readFixture(target.filePath(QStringLiteral("notes.txt"))), QByteArray("the user's own notes"));
    QCOMPARE(readFixture(target.filePath(QStringLiteral("photo.png"))),
             readFixture(inbox(QStringLiteral("0/photo.png"))));
    // The user learns which attachment was not saved.
    QCOMPARE(notices().size(), 1);
    QVERIFY(notices().first().contains(QStringLiteral("notes.txt")));
    QVERIFY(!notices().first().contains(QStringLiteral("photo.png")));

    // The header strip's button does the same; a hostile name stays inside.
    QTemporaryDir second;
    QVERIFY(second.isValid());
    QVERIFY(QDir(second.path()).mkpath(QStringLiteral("inner")));
    QVERIFY(choose(4));
    // The inner folder is chosen, so a name leading one level up would land in second.
    answerFileDialog(second.filePath(QStringLiteral("inner")));
    QTest::mouseClick(window()->headerStrip()->saveAttachmentsButton(), Qt::LeftButton);
    QCOMPARE(filesIn(second.filePath(QStringLiteral("inner"))), QStringList{QStringLiteral("plan.pdf")});
    // The parent holds no files, so outside.txt was not written there.
    QCOMPARE(filesIn(second.path()), QStringList());
}

void TestMessageViewer::cancelledFolderChooserCopiesNothing()
{
    QVERIFY(choose(1));
    // Snapshot of the current folder, compared after the cancel to show nothing landed there.
    const QStringList homeBefore = filesIn(QDir::currentPath());
    answerFileDialog(QString());
    window()->commands()->saveAttachments->trigger();
    QCOMPARE(m_dialogTitle, QStringLiteral("Select Directory"));
    QCOMPARE(filesIn(QDir::currentPath()), homeBefore);
    QVERIFY(notices().isEmpty());
}

void TestMessageViewer::saveAsRefusesTheMailFolders()
{
    // The engine writes the page as rendered, without the header lines: in
    // the mail folders such a file would pass for a broken message.
    QVERIFY(choose(1));
    const QStringList stored = filesIn(m_data.folderPath(MessageFolder::Inbox));
    QSignalSpy saved(viewer(), &MessageViewer::saveFinished);
    QString answer = inbox(QStringLiteral("copy"));
    QString suggested;
    window()->viewerCommands()->setSaveChooser(
        [&](QWidget *, const QString &offered, const QString &, QString *) {
            suggested = offered;
            return answer;
        });
    window()->commands()->saveAs->trigger();
    // A path inside the Inbox is refused with a single notice.
    QCOMPARE(notices().size(), 1);
    // The name offered is the message's own, in the home folder.
    QCOMPARE(suggested, QDir::home().filePath(QStringLiteral("0.mhtml")));

    // Elsewhere the page is saved with its images in one file; a name typed
    // without its suffix gets the chosen kind's.
    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QString path = target.filePath(QStringLiteral("holiday.mhtml"));
    // A name typed without a suffix; the saved file is expected to end in .mhtml.
    answer = target.filePath(QStringLiteral("holiday"));
    window()->commands()->saveAs->trigger();
    // Saves finish asynchronously, and saveFinished reports them; up to thirty seconds are
    // allowed.
    QVERIFY(QTest::qWaitFor([&] { return !saved.isEmpty(); }, 30000));
    QCOMPARE(saved.size(), 1);
    // The first signal argument is the path written, the second whether the save succeeded.
    QCOMPARE(saved.first().value(0).toString(), path);
    QVERIFY(saved.first().value(1).toBool());
    QVERIFY(readFixture(path).contains("Pictures from the lake."));
    // The image type inside the file shows the images were bundled with the page.
    QVERIFY(readFixture(path).contains("image/png"));
    // Saves run in turn, so a refused one that reached the engine would be written by now.
    QCOMPARE(filesIn(m_data.folderPath(MessageFolder::Inbox)), stored);
}

void TestMessageViewer::savesWaitForTheChosenPageAndRunInTurn()
{
    // Asked for while the chosen message still loads, a save is of that
    // message and leaves its page shown; the engine would stop the load and
    // save the page before it. A second save asked for at once is written
    // too; the engine would drop the first.
    QVERIFY(choose(2));
    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QString complete = target.filePath(QStringLiteral("holiday.mhtml"));
    const QString pageOnly = target.filePath(QStringLiteral("holiday.html"));
    QSignalSpy saved(viewer(), &MessageViewer::saveFinished);
    MessageListView *list = window()->listView();
    // Clicks row 1 without waiting, so both saves are asked for while 0.html is still loading.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellRect(1, MessageColumn::Subject).center());
    viewer()->saveTo(complete);
    // A second save asked for at once must queue behind the first, not replace it.
    viewer()->saveTo(pageOnly);
    QVERIFY(QTest::qWaitFor([&] { return saved.size() == 2; }, 30000));
    // The saves finish in the order they were asked for.
    QCOMPARE(saved.at(0).value(0).toString(), complete);
    QCOMPARE(saved.at(1).value(0).toString(), pageOnly);
    // The third argument carries the error text, printed when a save failed.
    QVERIFY2(saved.at(0).value(1).toBool(), qPrintable(saved.at(0).value(2).toString()));
    QVERIFY2(saved.at(1).value(1).toBool(), qPrintable(saved.at(1).value(2).toString()));
    QVERIFY(readFixture(complete).contains("Pictures from the lake."));
    QVERIFY(readFixture(pageOnly).contains("Pictures from the lake."));
    // The chosen message is still the page shown after both saves.
    QCOMPARE(viewer()->url(), QUrl::fromLocalFile(inbox(QStringLiteral("0.html"))));
    QVERIFY(notices().isEmpty());
}

void TestMessageViewer::aSaveThatFailsIsSaid()
{
    QVERIFY(choose(1));
    QTemporaryDir target;
    QVERIFY(target.isValid());
    // A file where the folder should be: nothing can be written below it.
    const QString blocker = target.filePath(QStringLiteral("not-a-folder"));
    // A plain file where a folder is needed, so the save below it has to fail.
    QVERIFY(TestFiles::write(blocker, "a file"));
    const QString path = blocker + QStringLiteral("/holiday.mhtml");
    QSignalSpy saved(viewer(), &MessageViewer::saveFinished);
    viewer()->saveTo(path);
    QVERIFY(QTest::qWaitFor([&] { return !saved.isEmpty(); }, 30000));
    QCOMPARE(saved.first().value(0).toString(), path);
    // The failure is reported through the signal and also as one notice to the user.
    QVERIFY(!saved.first().value(1).toBool());
    QCOMPARE(notices().size(), 1);
    QVERIFY(notices().first().contains(QStringLiteral("not saved")));
    // No file was left behind at the requested path.
    QVERIFY(!QFile::exists(path));
}

void TestMessageViewer::printsThePageShown()
{
    QVERIFY(choose(1));
    QTemporaryDir target;
    QVERIFY(target.isValid());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Printing goes to a PDF file in a temporary folder, so no printer is needed.
    printer.setOutputFileName(target.filePath(QStringLiteral("page.pdf")));
    QVERIFY(viewer()->printSynchronously(&printer));
    // The output starts with the PDF signature, proving a document was written.
    QVERIFY(readFixture(target.filePath(QStringLiteral("page.pdf"))).startsWith("%PDF"));
}

void TestMessageViewer::screenshot()
{
    // Names the output PNG; a second image is written beside it.
    const QString target = qEnvironmentVariable("ZENTRIO_SCREENSHOT");
    if (target.isEmpty())
        QSKIP("set ZENTRIO_SCREENSHOT to a PNG path to take one");
    // A message as the driver stores it: its images localised into its
    // message directory, two attachments beside them.
    const QString in = m_data.folderPath(MessageFolder::Inbox);
    QVERIFY(QDir(in).mkpath(QStringLiteral("4")));
    QImage photo(360, 220, QImage::Format_RGB32);
    // A gradient, so the shot shows a real picture rather than a flat fill.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(40 + x / 3, 110 + y / 3, 200 - y / 4));
    QVERIFY(photo.save(in + QStringLiteral("/4/lake.png")));
    QImage logo(120, 40, QImage::Format_RGB32);
    logo.fill(QColor(0xe8, 0x6a, 0x2c));
    QVERIFY(logo.save(in + QStringLiteral("/4/logo.png")));
    WRITE_FIXTURE(in + QStringLiteral("/4/itinerary.pdf"), "%PDF-1.4");
    WRITE_FIXTURE(in + QStringLiteral("/4.html"),
                 message(QStringLiteral("itinerary.pdf|lake.png|"),
                         QStringLiteral("|eve@zentrio.test|Eve Evans0"),
                         QStringLiteral("Weekend at the lake: photos and the itinerary"),
                         QStringLiteral("<html><body style=\"font-family: sans-serif\">\r\n"
                                        "<img src=\"4/logo.png\"><h2>Weekend at the lake</h2>\r\n"
                                        "<p>Hi Ann,</p><p>here is the view from the cabin. The itinerary"
                                        " is attached; the boat leaves at nine.</p>\r\n"
                                        "<img src=\"4/lake.png\" width=360 height=220>\r\n"
                                        "<p>More at <a href=\"http://example.test/lake\">the lake's page</a>."
                                        "</p><p>Eve</p></body></html>\r\n")));
    // Relisted, so the new 4.html shows at list row 5.
    window()->listController()->listFolder(MessageFolder::Inbox, ListMode::Full);

    // The window fills the screen's available area before the shot.
    const QRect screen = window()->screen()->availableGeometry();
    window()->setGeometry(screen);
    QTRY_COMPARE(window()->geometry().size(), screen.size());
    QVERIFY(choose(5));
    // Waits until every image in the page has loaded with a width, so the shot shows them all.
    QTRY_VERIFY(evaluate(QStringLiteral("Array.prototype.every.call(document.images, function (i) {"
                                        " return i.complete && i.naturalWidth > 0; })"))
                    .toBool());
    QVERIFY(window()->grab().save(target));

    // The zoom list open, drawn entry by entry.
    ZoomBox *zoom = window()->headerStrip()->zoomList();
    zoom->showPopup();
    QWidget *popup = zoom->view()->window();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // The popup shot goes beside the first one, with -zoom before the .png suffix.
    QVERIFY(popup->grab().save(QString(target).replace(QStringLiteral(".png"), QStringLiteral("-zoom.png"))));
    zoom->hidePopup();
}

// Expands to the program's main function for this test class.
ZENTRIO_WINDOW_TEST_MAIN(TestMessageViewer)

#include "tst_messageviewer.moc"
