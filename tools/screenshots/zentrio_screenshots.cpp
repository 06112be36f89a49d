// zentrio_screenshots <folder>: opens the main window over a made-up data
// directory and saves into <folder>:
//   remote-images-bar.png  a newsletter whose web images were kept back
//   folder-keyboard.png    the Sent folder just opened, Down pressed once
//   quick-filter.png       the Inbox narrowed by the quick filter
//   search-results.png     "Search all mail" with its results by folder
//   search-opened.png      a result opened: the words marked in the viewer
// Run it off-screen (QT_QPA_PLATFORM=offscreen) or under xvfb-run.

#include "app/window/FolderTree.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListView.h"
#include "app/window/MainCommands.h"
#include "app/window/MessageViewer.h"
#include "app/window/ProgramWindows.h"
#include "app/window/QuickFilterEdit.h"
#include "app/window/RemoteContentBar.h"
#include "app/window/SearchController.h"
#include "app/window/SearchWindow.h"
#include "app/search/SearchService.h"
#include "app/window/ZentrioApplication.h"
#include "tests/support/BuiltDriver.h"
#include "app/store/MessageRow.h"
#include "common/DataDirectory.h"
#include "common/Settings.h"

#include <QDir>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Prints to stderr and always returns false, so bool functions can return fail(...) directly. In
// main, fail(...) ? 0 : 1 therefore always yields 1.
bool fail(const char *what)
{
    std::fprintf(stderr, "zentrio_screenshots: %s\n", what);
    return false;
}

// Writes each header value on its own line as <!value> with CRLF, for example "Apr 3" becomes
// <!Apr 3>. The body follows, and true is returned only if the file opened and every byte was
// written.
bool writeMessage(const QString &path, const QStringList &header, const QString &body)
{
    QByteArray bytes;
    for (const QString &value : header)
        bytes += "<!" + value.toUtf8() + ">\r\n";
    bytes += body.toUtf8();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool fillDataDirectory(const DataDirectory &data)
{
    // Creates the folder layout and saves default options before any message is written.
    data.createLayout();
    Settings::saveOptions(data, MailOptions{});
    QFile accounts(data.settingsFile(Settings::AccountsFile));
    // The accounts file is opened for writing, which leaves it empty, and is closed when the QFile
    // goes out of scope.
    if (!accounts.open(QIODevice::WriteOnly))
        return false;
    const QString inbox = data.folderPath(MessageFolder::Inbox);
    const QString sent = data.folderPath(MessageFolder::Sent);
    // The newsletter's pictures live on a web server that the viewer must not ask.
    const QString newsletter = QStringLiteral(
        "<html><body style=\"font-family: sans-serif; margin: 16px\">\r\n"
        "<img src=\"http://news.example.test/logo.png\" width=180 height=48 alt=\"Lakeside Outfitters\">\r\n"
        "<h2>Spring collection</h2>\r\n"
        "<p>New paddles, dry bags and the lightest tent we ever made.</p>\r\n"
        "<img src=\"http://news.example.test/tent.jpg\" width=360 height=200 alt=\"The new tent\">\r\n"
        "<p><a href=\"https://news.example.test/shop\">Visit the shop</a></p>\r\n"
        "</body></html>\r\n");
    // The && chain stops at the first write that fails. The word "plan" appears in Inbox 1.html
    // and in the body of Sent 0.html, which is why the search later waits for exactly two results.
    return writeMessage(inbox + QStringLiteral("/0.html"),
                        {QString(), QString(), QString(), QStringLiteral("|news@outfitters.example|Lakeside Outfitters0"),
                         QStringLiteral("Spring collection is here"), QStringLiteral("Apr 3"), QStringLiteral("14KB")},
                        newsletter)
        && writeMessage(inbox + QStringLiteral("/1.html"),
                        {QStringLiteral("   "), QString(), QStringLiteral(" "),
                         QStringLiteral("ann@zentrio.test|Ann Archer1"), QStringLiteral("Quarterly plan"),
                         QStringLiteral("Apr 2"), QStringLiteral("3KB")},
                        QStringLiteral("<p>The plan is attached.</p>\r\n"))
        && writeMessage(inbox + QStringLiteral("/2.html"),
                        {QString(), QString(), QString(), QStringLiteral("|bob@zentrio.test|Bob Baker0"),
                         QStringLiteral("Lunch on Friday?"), QStringLiteral("Apr 2"), QStringLiteral("2KB")},
                        QStringLiteral("<p>Noon at the harbour?</p>\r\n"))
        && writeMessage(sent + QStringLiteral("/0.html"),
                        {QString(), QString(), QString(), QStringLiteral("cy@zentrio.test|Cy Cole1"),
                         QStringLiteral("Minutes of Monday"), QStringLiteral("Mar 30"), QStringLiteral("4KB")},
                        QStringLiteral("<p>Here are the minutes. The plan for the harbour walk stands; "
                                       "Ann brings the maps.</p>\r\n"))
        && writeMessage(sent + QStringLiteral("/1.html"),
                        {QString(), QString(), QString(), QStringLiteral("dee@zentrio.test|Dee Dale2"),
                         QStringLiteral("Re: Invoice 2291"), QStringLiteral("Mar 28"), QStringLiteral("2KB")},
                        QStringLiteral("<p>Paid today.</p>\r\n"));
}

bool takeScreenshots(MainWindow *window, const QString &folder)
{
    // The window fills the screen's available area, so every screenshot has the same size.
    window->setGeometry(window->screen()->availableGeometry());
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return fail("the window did not show");

    MessageListView *list = window->listView();
    // The spy is created before the click so a quick load is not missed.
    QSignalSpy loaded(window->viewer(), &QWebEngineView::loadFinished);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellRect(1, MessageColumn::Subject).center());
    // Waits up to 15 seconds for the page to finish loading and for the remote content bar to
    // appear.
    if (!QTest::qWaitFor([&] { return !loaded.isEmpty() && window->remoteContentBar()->isVisible(); }, 15000))
        return fail("the remote images bar did not come up");
    QTest::qWait(500); // the page's paint reaches the window's backing store
    if (!window->grab().save(folder + QStringLiteral("/remote-images-bar.png")))
        return fail("cannot save remote-images-bar.png");

    FolderTree *tree = window->folderTree();
    // Opens Sent by clicking its rectangle in the folder tree.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->folderRect(MessageFolder::Sent).center());
    // Key events go to the focus widget, so the window is activated first. A failure only warns,
    // because off-screen platforms may not activate windows.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qWarning("The window did not become active; the key goes to it anyway");
    QTest::keyClick(window->focusWidget(), Qt::Key_Down);
    QTest::qWait(500);
    if (!window->grab().save(folder + QStringLiteral("/folder-keyboard.png")))
        return fail("cannot save folder-keyboard.png");

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->folderRect(MessageFolder::Inbox).center());
    // Opens the quick filter before typing into its edit.
    window->commands()->quickFilter->trigger();
    QTest::keyClicks(window->filterEdit(), QStringLiteral("zentrio"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellRect(3, MessageColumn::Subject).center());
    QTest::qWait(800);
    if (!window->grab().save(folder + QStringLiteral("/quick-filter.png")))
        return fail("cannot save quick-filter.png");
    // Escape leaves the quick filter before the search window opens.
    QTest::keyClick(window->filterEdit(), Qt::Key_Escape);

    SearchController *search = window->searchController();
    // Searching before the index is built could return partial results, so the tool waits up to 15
    // seconds for indexing to finish.
    if (!QTest::qWaitFor([&] { return !search->service()->updating(); }, 15000))
        return fail("the index was not built");
    window->commands()->searchAllMail->trigger();
    SearchWindow *results = search->searchWindow();
    QTest::keyClicks(results->field(), QStringLiteral("plan"));
    // Exactly two results are expected: the two messages containing "plan".
    if (!QTest::qWaitFor([&] { return results->resultCount() == 2; }, 15000))
        return fail("the search found other than two messages");
    QTest::qWait(300);
    if (!results->grab().save(folder + QStringLiteral("/search-results.png")))
        return fail("cannot save search-results.png");

    // The spy is created before openResult so the highlight signal is not missed.
    QSignalSpy highlighted(window->viewer(), &MessageViewer::highlighted);
    results->openResult(1);
    if (!highlighted.wait(15000))
        return fail("the words were not marked");
    QTest::qWait(800);
    if (!window->grab().save(folder + QStringLiteral("/search-opened.png")))
        return fail("cannot save search-opened.png");
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // QtWebEngine needs shared OpenGL contexts, and this attribute must be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ZentrioApplication app(argc, argv);
    // The tool decides when to exit, so closing or hiding windows must not quit the application.
    app.setQuitOnLastWindowClosed(false);
    // Exit code 2 is kept apart from 1, which means any other failure.
    if (argc < 2) {
        std::fprintf(stderr, "usage: zentrio_screenshots <folder>\n");
        return 2;
    }
    // The argument is decoded from the local 8-bit encoding and made absolute before use.
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // The data directory is temporary and is removed when main returns.
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir().mkpath(folder))
        return fail("cannot prepare the folders") ? 0 : 1;
    const DataDirectory data(dir.path());
    if (!fillDataDirectory(data))
        return fail("cannot write the data directory") ? 0 : 1;
    const auto driver = BuiltDriver::load();
    // The program windows are built over the made-up data directory with the loaded driver.
    ProgramWindows windows(data, *driver);
    // Exit code 0 means all five screenshots were saved, 1 means a step failed.
    return takeScreenshots(windows.mainWindow(), folder) ? 0 : 1;
}
