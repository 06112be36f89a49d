// Pictures of a mail check for a person to look at: the progress window while
// the check runs, and the Inbox after it with a message open.
//
//   mailcheck_screenshots <folder>
//
// Runs off-screen against the local service in process. The driver takes its
// data directory from the program's executable, so the tool runs again from a
// copy of itself in a fresh folder.

#include "app/window/MailCheckController.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageViewer.h"
#include "tests/support/BuiltDriver.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/Relocation.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The driver's progress window: the visible window with a "Stop" button.
QWidget *progressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<MainWindow *>(w))
            continue;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == u"Stop")
                return w;
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    WebmailServer::ignoreBrokenPipes();
    if (argc < 2) {
        std::fprintf(stderr, "usage: mailcheck_screenshots <folder>\n");
        return 2;
    }
    if (const std::optional<int> exitCode = runFromFreshFolder(argc, argv))
        return *exitCode;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));

    ServiceFixture service;
    if (!service.start())
        return 1;
    const DataDirectory data(QCoreApplication::applicationDirPath());
    data.createLayout();
    TextFile::writeAtomically(data.settingsFile(Settings::AccountsFile), "Anna\r\nanna@webmail.test\r\nanna2026\r\n");
    TextFile::writeAtomically(data.settingsFile(Settings::OptionsFile), "0\r\n0\r\n1\r\n1\r\n0\r\n0\r\n30\r\n");
    TextFile::writeAtomically(data.settingsFile(Settings::LogoutFile), "None");
    const QString host = u"http://127.0.0.1:%1"_s.arg(service.port());
    Settings::saveDeployment(data, { host + u'/', host, host, u"webmail.test"_s,
                                     host + u"/update/update_info.txt"_s });
    // Slow pages, so that the progress window stays up long enough to draw.
    if (!service.adminPost("/_admin/faults", R"({"path":"/cgi-bin/Zentrio","delayMs":1200})"))
        return 1;

    const auto driver = BuiltDriver::load();
    MainWindow window(data, *driver);
    window.resize(1200, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    // The check pumps events while it runs: draw the progress window the
    // first time it is seen.
    bool progressDrawn = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget *progress = progressWindow(); progress && !progressDrawn)
            progressDrawn = progress->grab().save(out.filePath(u"progress.png"_s));
    });
    watch.start();
    window.commands()->checkMail->trigger();
    watch.stop();

    QSignalSpy loaded(window.viewer(), &QWebEngineView::loadFinished);
    window.listController()->selectRow(0, 4, false, MessageListController::Origin::User);
    const bool messageShown = QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000);
    const bool inboxDrawn = window.grab().save(out.filePath(u"inbox.png"_s));
    window.exitProgram(); // releases the driver
    if (!progressDrawn || !messageShown || !inboxDrawn) {
        std::fprintf(stderr, "mailcheck_screenshots: progress %d, message %d, inbox %d\n", progressDrawn,
                     messageShown, inboxDrawn);
        return 1;
    }
    return 0;
}
