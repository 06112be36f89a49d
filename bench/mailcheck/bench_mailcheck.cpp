#include "bench/support/BenchMailbox.h"
#include "driver/Driver.h"
#include "driver/pages/DriverPage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTextStream>

#include <sys/resource.h>

#include <cstdio>

using namespace Qt::StringLiterals;

// A mail check of one account holding 100 new messages, a few of them with
// attachments and pictures, fetched into a fresh Inbox with pictures on; then,
// for comparison, a plain HTTP client fetching the same pages in the same order.
// Last, a check of 300 new messages over three inbox pages of 100, the case
// of a user back from a holiday.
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
    BenchMailbox mailbox;
    if (!mailbox.start(serviceData(), account, options)) {
        out << "the service does not start\n";
        return 1;
    }
    for (int i = 0; i < MessageCount; ++i)
        mailbox.admin("/_admin/messages", message(i));
    const DataDirectory &data = mailbox.data;
    ServiceFixture &service = mailbox.service;

    Driver driver(data);
    driver.CreateForm();
    driver.VisibleForm(0);

    // The time the check spends in its page waits (every navigation and the
    // wait after every click or script), apart from everything else it does
    // per message.
    const DriverPage::WaitTotals before = DriverPage::waitTotals();
    QElapsedTimer clock;
    clock.start();
    const bool finished = driver.CheckMail();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const qint64 pages = DriverPage::waitTotals().waits - before.waits;
    const qint64 pageNanoseconds = DriverPage::waitTotals().nanoseconds - before.nanoseconds;
    const int stored = QDir(data.folderPath(MessageFolder::Inbox)).entryList({ u"*.html"_s }, QDir::Files).size();
    const long peak = peakKilobytes();
    // The new-mail sound at the end of the check is part of the wall time; its
    // own share is measured apart.
    clock.restart();
    driver.PlayNewMailSound();
    const double soundSeconds = clock.nsecsElapsed() / 1e9;

    // The same pages through a plain client: sign-in, inbox, then per message
    // its page, its attachment page and download, its pictures and the inbox.
    Browser browser(service.port());
    clock.restart();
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

    out << "check finished: " << (finished ? "yes" : "no") << ", messages stored: " << stored << '\n';
    out << "wall time: " << QString::number(seconds, 'f', 2) << " s\n";
    out << "messages per second: " << QString::number(stored / seconds, 'f', 1) << '\n';
    const double pageSeconds = pageNanoseconds / 1e9;
    out << "page waits: " << pages << " pages, " << QString::number(pageSeconds, 'f', 2) << " s, "
        << QString::number(pages ? pageSeconds * 1000 / pages : 0.0, 'f', 1) << " ms per page\n";
    out << "per-message overhead beside the page waits: "
        << QString::number(stored ? (seconds - pageSeconds) * 1000 / stored : 0.0, 'f', 1) << " ms\n";
    out << "peak memory of this process: " << peak / 1024 << " MB (the browser engine's own processes not counted)\n";
    out << "of which the new-mail sound, about: " << QString::number(soundSeconds, 'f', 2) << " s\n";
    out << "plain HTTP client, same pages: " << QString::number(plainSeconds, 'f', 2) << " s\n";
    out << "mailcheck: " << QString::number(seconds, 'f', 1) << " s for " << MessageCount
        << " messages (target 15)\n";
    out.flush();
    driver.FreeForm();

    // 300 messages across pages, into an Inbox of their own.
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
        << " pages finished: " << (holidayFinished ? "yes" : "no") << ", messages stored: " << holidayStored << '\n';
    out << "mailcheck: " << QString::number(seconds, 'f', 1) << " s for " << MessageCount << " messages, "
        << QString::number(holidaySeconds, 'f', 1) << " s for " << HolidayCount << " messages across pages ("
        << QString::number(holidaySeconds / HolidayCount * MessageCount, 'f', 1) << " s per 100)\n";
    out.flush();
    return stored == MessageCount && holidayStored == HolidayCount ? 0 : 1;
}
