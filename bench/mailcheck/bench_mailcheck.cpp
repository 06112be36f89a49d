#include "bench/support/BenchMailbox.h"
#include "driver/Driver.h"
#include "driver/pages/DriverPage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

// A mail check of one account holding 100 new messages, a few of them with
// attachments and pictures, fetched into a fresh Inbox with pictures on, one,
// two and four message pages at a time; then, for comparison, a plain HTTP
// client fetching the same pages in the same order. Last, a check of 300 new
// messages over three inbox pages of 100, the case of a user back from a
// holiday.
namespace {

constexpr int MessageCount = 100;
constexpr int HolidayCount = 300;
constexpr int HolidayPageSize = 100;

QByteArray serviceData()
{
    return R"({"domain": "webmail.test", "accounts": [
      {"address": "bench@webmail.test", "password": "bench2026", "name": "Bench", "messages": []}]})";
}

QJsonObject message(int i)
{
    QJsonObject m{ { u"account"_s, u"bench@webmail.test"_s }, { u"from"_s, u"Sender %1"_s.arg(i) },
                   { u"fromAddress"_s, u"sender%1@far.test"_s.arg(i) },
                   { u"subject"_s, u"Message number %1"_s.arg(i) },
                   { u"date"_s, u"2026-11-%1T10:%2:00"_s.arg(1 + i % 28, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0')) },
                   { u"importance"_s, u"normal"_s }, { u"unread"_s, true },
                   { u"html"_s, u"<p>Paragraph one of message %1.</p><p>Paragraph two.</p>"_s.arg(i) } };
    if (i % 20 == 0) {
        m[u"html"_s] = u"<p>With pictures <img src=\"cid:a.png\"> <img src=\"cid:b.gif\"></p>"_s;
        m[u"images"_s] = QJsonArray{
            QJsonObject{ { u"name"_s, u"a.png"_s }, { u"type"_s, u"image/png"_s }, { u"base64"_s, u"iVBORw0KGgo="_s } },
            QJsonObject{ { u"name"_s, u"b.gif"_s }, { u"type"_s, u"image/gif"_s }, { u"text"_s, u"GIF89a"_s } } };
        m[u"attachments"_s] = QJsonArray{
            QJsonObject{ { u"name"_s, u"report.txt"_s }, { u"type"_s, u"text/plain"_s }, { u"text"_s, u"figures\r\n"_s } } };
    }
    return m;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One mail check of the 100 messages at the given width, into a fresh Inbox.
struct CheckFigures
{
    bool started = false;
    bool finished = false;
    int stored = 0;
    double seconds = 0;
    qint64 pageWaits = 0;
    double waitSeconds = 0;
};

CheckFigures checkAtWidth(const AccountEntry &account, const MailOptions &options, int width,
                          BenchMailbox &mailbox)
{
    CheckFigures figures;
    if (!mailbox.start(serviceData(), account, options))
        return figures;
    figures.started = true;
    for (int i = 0; i < MessageCount; ++i)
        mailbox.admin("/_admin/messages", message(i));
    const DataDirectory &data = mailbox.data;
    DeploymentValues deployment = Settings::loadDeployment(data);
    deployment.CheckWidth = width;
    Settings::saveDeployment(data, deployment);

    Driver driver(data);
    driver.CreateForm();
    driver.VisibleForm(0);
    // The time the check spends in its page waits (every navigation and the
    // wait after every click or script), apart from everything else it does
    // per message.
    const DriverPage::WaitTotals before = DriverPage::waitTotals();
    QElapsedTimer clock;
    clock.start();
    figures.finished = driver.CheckMail();
    figures.seconds = clock.nsecsElapsed() / 1e9;
    figures.pageWaits = DriverPage::waitTotals().waits - before.waits;
    figures.waitSeconds = (DriverPage::waitTotals().nanoseconds - before.nanoseconds) / 1e9;
    figures.stored = QDir(data.folderPath(MessageFolder::Inbox)).entryList({ u"*.html"_s }, QDir::Files).size();
    driver.FreeForm();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    WebmailServer::ignoreBrokenPipes();
    prepareHeadlessEngine();
    QApplication app(argc, argv);
    QTextStream out(stdout);

    const AccountEntry account{u"Bench"_s, u"bench@webmail.test"_s, u"bench2026"_s};
    MailOptions options;
    options.DeleteFromServer = false;
    options.DownloadImages = true;

    // The same check one page wide (as the driver worked before it could load
    // several pages at once), two and four pages wide, in one run.
    const int widths[] = { 1, 2, 4 };
    QHash<int, CheckFigures> byWidth;
    std::unique_ptr<BenchMailbox> last;
    for (const int width : widths) {
        auto mailbox = std::make_unique<BenchMailbox>();
        const CheckFigures figures = checkAtWidth(account, options, width, *mailbox);
        if (!figures.started) {
            out << "the service does not start\n";
            return 1;
        }
        byWidth.insert(width, figures);
        out << "width " << width << ": " << QString::number(figures.seconds, 'f', 2) << " s, finished: "
            << (figures.finished ? "yes" : "no") << ", messages stored: " << figures.stored << ", "
            << figures.pageWaits << " page waits, " << QString::number(figures.waitSeconds, 'f', 2)
            << " s spent waiting (pages overlap when wider)\n";
        out.flush();
        last = std::move(mailbox);
    }
    const CheckFigures &one = byWidth.value(1);
    const CheckFigures &four = byWidth.value(4);
    out << "messages per second at width 1: " << QString::number(one.stored / one.seconds, 'f', 1)
        << ", at width 4: " << QString::number(four.stored / four.seconds, 'f', 1) << '\n';
    const long peak = peakKilobytes();
    out << "peak memory of this process: " << peak / 1024 << " MB (the browser engine's own processes not counted)\n";

    // The new-mail sound at the end of the check is part of the wall time; its
    // own share is measured apart.
    {
        Driver driver(last->data);
        driver.CreateForm();
        QElapsedTimer clock;
        clock.start();
        driver.PlayNewMailSound();
        out << "of which the new-mail sound, about: " << QString::number(clock.nsecsElapsed() / 1e9, 'f', 2)
            << " s\n";
        driver.FreeForm();
    }

    // The same pages through a plain client: sign-in, inbox, then per message
    // its page, its attachment page and download, its pictures and the inbox.
    ServiceFixture &service = last->service;
    Browser browser(service.port());
    QElapsedTimer clock;
    clock.start();
    browser.signIn("bench@webmail.test", "bench2026");
    browser.page("/cgi-bin/hmhome?");
    browser.page("/cgi-bin/Zentrio?");
    const QJsonArray messages = service.adminState().value(u"accounts"_s).toArray().at(0)
                                    .toObject().value(u"messages"_s).toArray();
    for (const QJsonValue &value : messages) {
        const std::string id = std::to_string(value.toObject().value(u"id"_s).toInt());
        browser.page("/cgi-bin/getmsg?msg=" + id);
        if (!value.toObject().value(u"attachments"_s).toArray().isEmpty()) {
            browser.page("/cgi-bin/getattach?msg=" + id + "&part=0&vscan=scan");
            browser.page("/cgi-bin/download/report.txt?msg=" + id + "&part=0&domain=webmail.test");
            browser.page("/cgi-bin/getmsg?msg=" + id);
            browser.page("/cgi-bin/getimage/" + id + "/0/a.png");
            browser.page("/cgi-bin/getimage/" + id + "/1/b.gif");
        }
        browser.page("/cgi-bin/Zentrio?");
    }
    browser.page("/logout.srf?id=2");
    const double plainSeconds = clock.nsecsElapsed() / 1e9;
    out << "plain HTTP client, same pages: " << QString::number(plainSeconds, 'f', 2) << " s\n";
    out.flush();

    // 300 messages across pages, into an Inbox of their own, at the
    // deployment's own width.
    BenchMailbox holiday;
    if (!holiday.start(serviceData(), account, options)) {
        out << "the service does not start\n";
        return 1;
    }
    holiday.admin("/_admin/paging", "{\"pageSize\": " + std::to_string(HolidayPageSize) + "}");
    for (int i = 0; i < HolidayCount; ++i)
        holiday.admin("/_admin/messages", message(i));
    const DataDirectory &holidayData = holiday.data;
    Driver holidayDriver(holidayData);
    holidayDriver.CreateForm();
    holidayDriver.VisibleForm(0);
    clock.restart();
    const bool holidayFinished = holidayDriver.CheckMail();
    const double holidaySeconds = clock.nsecsElapsed() / 1e9;
    const int holidayStored =
        QDir(holidayData.folderPath(MessageFolder::Inbox)).entryList({ u"*.html"_s }, QDir::Files).size();
    holidayDriver.FreeForm();
    out << "check of " << HolidayCount << " messages over " << HolidayCount / HolidayPageSize
        << " pages at width " << Settings::loadDeployment(holidayData).CheckWidth
        << " finished: " << (holidayFinished ? "yes" : "no") << ", messages stored: " << holidayStored << ", "
        << QString::number(holidaySeconds, 'f', 1) << " s ("
        << QString::number(holidaySeconds / HolidayCount * MessageCount, 'f', 1) << " s per 100)\n";
    // Stop pressed while four slow message pages load: how long until the
    // check has ended.
    double stopMilliseconds = -1;
    int storedBeforeStop = 0;
    {
        BenchMailbox slow;
        if (!slow.start(serviceData(), account, options)) {
            out << "the service does not start\n";
            return 1;
        }
        for (int i = 0; i < 20; ++i)
            slow.admin("/_admin/messages", message(i));
        slow.admin("/_admin/faults", "{\"path\": \"/cgi-bin/getmsg\", \"delayMs\": 400}");
        Driver driver(slow.data);
        driver.CreateForm();
        driver.VisibleForm(0);
        const QString inbox = slow.data.folderPath(MessageFolder::Inbox);
        QElapsedTimer sinceStop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (sinceStop.isValid() || QDir(inbox).entryList({ u"*.html"_s }, QDir::Files).size() < 2)
                return;
            storedBeforeStop = int(QDir(inbox).entryList({ u"*.html"_s }, QDir::Files).size());
            sinceStop.start();
            driver.stop();
        });
        watch.start(5);
        driver.CheckMail();
        if (sinceStop.isValid())
            stopMilliseconds = sinceStop.nsecsElapsed() / 1e6;
        watch.stop();
        driver.FreeForm();
    }
    out << "Stop at width 4 with " << storedBeforeStop << " messages stored and slow pages loading: the check ended "
        << QString::number(stopMilliseconds, 'f', 0) << " ms after Stop (target under 1000)\n";
    out << "mailcheck: " << QString::number(four.seconds, 'f', 1) << " s for " << MessageCount
        << " messages at width 4, " << QString::number(byWidth.value(2).seconds, 'f', 1) << " s at width 2, "
        << QString::number(one.seconds, 'f', 1) << " s at width 1 (target 4 at width 4)\n";
    out.flush();
    bool allStored = holidayStored == HolidayCount;
    for (const int width : widths)
        allStored = allStored && byWidth.value(width).stored == MessageCount;
    return allStored ? 0 : 1;
}
