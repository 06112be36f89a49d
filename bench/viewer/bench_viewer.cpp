// Choosing messages one after another in the real main window: the time from
// the click until the viewer has loaded the message file (a 30 KB page with two
// local images), against a plain load of the same files in a bare view.
#include "common/DataDirectory.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListView.h"
#include "app/store/MessageRow.h"
#include "app/window/MessageViewer.h"
#include "app/window/ProgramWindows.h"
#include "common/Settings.h"
#include "app/window/ZentrioApplication.h"
#include "tests/support/BuiltDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Each round loads every message once, and the medians are taken over these twelve.
constexpr int messageCount = 12;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Message i gets a folder i holding a.png and b.png, with i.html beside it. The body's relative
// src "i/a.png" resolves against the inbox, where the file stands, so each load fetches both
// pictures from disk.
void fill(const DataDirectory &data)
{
    data.createLayout();
    Settings::saveOptions(data, MailOptions{});
    const QString inbox = data.folderPath(MessageFolder::Inbox);
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(0x2e, 0x7b, 0xcf));
    for (int i = 0; i < messageCount; ++i) {
        const QString n = QString::number(i);
        QDir(inbox).mkpath(n);
        picture.save(inbox + u'/' + n + QStringLiteral("/a.png"));
        picture.save(inbox + u'/' + n + QStringLiteral("/b.png"));
        QByteArray body = "<html><body><img src=\"" + n.toUtf8() + "/a.png\"><img src=\"" + n.toUtf8()
                          + "/b.png\">\r\n";
        // 59 bytes a line times 500 gives 29,500 bytes, the 30 KB that the size field states.
        body += QByteArray("<p>Some text of the message, as the service wrote it.</p>\r\n").repeated(500);
        body += "</body></html>\r\n";
        QByteArray file;
        // Seven header lines, each written as "<!value>" with CRLF, come ahead of the body; the
        // first three are empty.
        for (const QByteArray &value : {QByteArray(), QByteArray(), QByteArray(),
                                        QByteArray("|ann@zentrio.test|Ann Archer0"), "Message " + n.toUtf8(),
                                        QByteArray("Mar 14"), QByteArray("30KB")})
            file += "<!" + value + ">\r\n";
        writeFile(inbox + u'/' + n + QStringLiteral(".html"), file + body);
    }
}

// Sorts its own copy. For an even count it returns the upper of the two middle values, so twelve
// times give the one at index 6, the seventh smallest. No values give 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

bool waitForLoad(QWebEngineView *view, const std::function<void()> &start)
{
    // Waits in an event loop, as the program does: QTest::qWaitFor sleeps
    // between its turns, and the engine's many small steps per load each wait
    // out such a sleep, which made every load look about 1.5 s long.
    bool done = false;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto connection = QObject::connect(view, &QWebEngineView::loadFinished, [&] {
        done = true;
        loop.quit();
    });
    // If the load finishes inside start(), done is already true and the loop never runs.
    start();
    if (!done) {
        // Waits ten seconds at most; on timeout the loop quits with done still false.
        limit.start(10000);
        loop.exec();
    }
    // Disconnected before returning, because the slot captures this frame's done and loop by
    // reference.
    QObject::disconnect(connection);
    return done;
}

} // namespace

int main(int argc, char *argv[])
{
    // Uses the offscreen platform unless the caller chose one, so the benchmark runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_UNIX
    // The engine refuses to start as root with its sandbox on.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    // Qt requires this attribute to be set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ZentrioApplication app(argc, argv);
    // Keeps the closing of the bare view, the only window at that point, from quitting the
    // application before the main window is used.
    app.setQuitOnLastWindowClosed(false);

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const DataDirectory data(dir.path());
    fill(data);
    ErrorBoundary::setNoticeHandler([](ErrorBoundary::NoticeKind, const QString &text) {
        std::fprintf(stderr, "notice: %s\n", qPrintable(text));
    });

    // The bare baseline: the same files loaded into a default view.
    QList<double> bare;
    {
        QWebEngineView view;
        view.resize(900, 600);
        view.show();
        // Round 0 is a warm-up, so the engine's first start and each file's first load stay out of
        // the figures. Only round 1 is recorded, in milliseconds.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < messageCount; ++i) {
                QElapsedTimer clock;
                clock.start();
                const QUrl url = QUrl::fromLocalFile(data.folderPath(MessageFolder::Inbox) + u'/'
                                                     + QString::number(i) + QStringLiteral(".html"));
                if (!waitForLoad(&view, [&] { view.load(url); })) {
                    std::fprintf(stderr, "no load of %s\n", qPrintable(url.toString()));
                    return 1;
                }
                if (round == 1)
                    bare << clock.nsecsElapsed() / 1e6;
            }
        }
    }

    const auto driver = BuiltDriver::load();
    ProgramWindows windows(data, *driver);
    MainWindow *window = windows.mainWindow();
    window->resize(1100, 760);
    window->show();
    // Waits until the window is exposed, so the clicks below land on a shown list.
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    MessageListView *list = window->listView();
    QList<double> chosen;
    for (int round = 0; round < 2; ++round) {
        for (int row = 1; row <= messageCount; ++row) {
            // Brings the row into view before its cell's centre is taken as the click point.
            list->scrollTo(list->model()->index(row - 1, MessageColumn::Subject));
            QElapsedTimer clock;
            clock.start();
            // The clock starts before the click, so the figure covers the list's reaction and the
            // viewer's whole load until loadFinished.
            if (!waitForLoad(window->viewer(), [&] {
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->cellRect(row, MessageColumn::Subject).center());
                }))
                return 1;
            if (round == 1)
                chosen << clock.nsecsElapsed() / 1e6;
        }
    }

    // chosen holds twelve values here, since any failed load returned earlier, so max_element
    // below always finds one.
    const double bareMedian = median(bare);
    const double chosenMedian = median(chosen);
    std::printf("messages: %d, 30 KB each with two local images\n", messageCount);
    std::printf("bare view load, median: %.1f ms\n", bareMedian);
    std::printf("chosen in the list until shown, median: %.1f ms (max %.1f ms)\n", chosenMedian,
                *std::max_element(chosen.begin(), chosen.end()));
    // The target is only printed; the program returns 0 whatever the median.
    std::printf("viewer: %.1f ms to show a chosen message (target 150 ms)\n", chosenMedian);
    return 0;
}
