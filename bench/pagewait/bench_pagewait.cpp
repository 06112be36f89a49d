// Per-page cost of NavigateAndWait against a plain HTTP GET of the same small
// page, served on loopback by this program. It serves through the web-mail
// service's connection handling, so that a page costs the server what a service
// page costs it: the browser asks for compression, the plain GET does not. The
// first page after the browser is created carries the engine's start-up and is
// reported on its own.

#include "service/ConnectionServer.h"
#include "common/DataDirectory.h"
#include "driver/Driver.h"
#include "driver/pages/DriverPage.h"

#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#include <vector>

using namespace Qt::StringLiterals;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// An inbox-sized page: a table of forty rows, like the service's.
std::string inboxPage(int visit)
{
    std::string page = "<html><head><title>Inbox</title></head><body>"
                       "<table id=\"msgtable\" width=\"100%\">";
    for (int row = 0; row < 40; ++row)
        page += "<tr name=\"user" + std::to_string(row) + "@zentrio.test\" bgcolor=\"#fff7e5\">"
                "<td></td><td></td><td></td><td><input type=checkbox name=\"m" + std::to_string(row)
              + "\"></td><td></td><td><a href=\"/cgi-bin/getmsg?msg=" + std::to_string(row)
              + "\">Sender " + std::to_string(row) + "</a></td><td>Subject</td>"
                "<td>12.12.2026</td><td>4&nbsp;KB</td></tr>";
    return page + "</table><p>visit " + std::to_string(visit) + "</p></body></html>";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_UNIX
    // The engine refuses to start as root with its sandbox on.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;

    ConnectionServer server;
    int visits = 0;
    server.Get("/inbox", [&visits](const httplib::Request &, httplib::Response &res) {
        res.set_content(inboxPage(++visits), "text/html; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QString address = u"http://127.0.0.1:%1/inbox"_s.arg(port);

    QTemporaryDir dir;
    Driver driver{DataDirectory(dir.path())};
    QElapsedTimer clock;
    clock.start();
    driver.CreateForm();
    DriverPage *page = driver.page();
    page->NavigateAndWait(address, DriverPage::InsidePageAllowance);
    const double firstPage = double(clock.nsecsElapsed()) / 1e6;

    httplib::Client client("127.0.0.1", port);
    std::vector<double> get;
    std::vector<double> wait;
    for (int i = 0; i < rounds; ++i) {
        clock.restart();
        auto res = client.Get("/inbox");
        get.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!res || res->status != 200) {
            std::fprintf(stderr, "plain GET failed\n");
            return 1;
        }
        clock.restart();
        page->NavigateAndWait(address, DriverPage::InsidePageAllowance);
        wait.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    if (!page->PageContains(u"visit"_s)) {
        std::fprintf(stderr, "the page did not arrive\n");
        return 1;
    }

    driver.FreeForm();
    server.stop();
    serving.join();

    const double getMedian = median(get);
    const double waitMedian = median(wait);
    std::printf("page: %zu bytes, %d rounds\n", inboxPage(0).size(), rounds);
    std::printf("first page after CreateForm (engine start-up): %.1f ms\n", firstPage);
    std::printf("plain GET:       median %.2f ms, p90 %.2f ms\n", getMedian, percentile(get, 0.9));
    std::printf("NavigateAndWait: median %.2f ms, p90 %.2f ms\n", waitMedian,
                percentile(wait, 0.9));
    std::printf("ratio NavigateAndWait / GET: %.1f\n", waitMedian / getMedian);
    std::printf("pagewait: %.1f ms (target 100)\n", waitMedian);
    return 0;
}
