// bench_service [seconds] [connections]
//
// Starts webmail-service on a free port with the demo data and a 10,000-message
// mailbox, signs in, and loads it with wrk (or, without wrk, with a client of
// its own) over a mix of the pages a browser and the driver fetch. Prints the
// median and 99th-percentile latency, the service's peak memory, and as the
// last line the failed requests.

#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Passed to the service's --fill for the signed-in account, and printed after the service's first
// line.
constexpr int MailboxSize = 10000;

// Result of one load run, filled either from wrk's printed report or from the built-in client's
// own samples; latencies are in milliseconds.
struct Outcome
{
    double medianMs = 0;
    double p99Ms = 0;
    long long total = 0;
    long long failed = 0;
};

// Both clients cycle through these ten paths in order, so each path gets about a tenth of the
// requests.
std::vector<std::string> requestPaths()
{
    // The demo messages keep ids 1 to 10 after the generated ones are added in
    // front of them by date; the generated ones have ids above 10.
    return {"/cgi-bin/Zentrio?",         "/cgi-bin/getmsg?msg=5",      "/images/i.p.attach.gif",
            "/cgi-bin/getmsg?msg=6",     "/cgi-bin/getimage/6/0/ridge.png", "/cgi-bin/Zentrio?page=37",
            "/cgi-bin/getmsg?msg=4711",  "/",                          "/cgi-bin/getattach?msg=7&part=0&vscan=scan",
            "/images/i.p.importance.h.gif"};
}

// Turns a wrk time such as 2.31ms or 1.05s into milliseconds; only the first number-and-unit pair
// counts, a bare m is read as minutes, and text with no such pair gives -1.
double parseDuration(const QString &text)
{
    static const QRegularExpression value(u"([0-9.]+)(us|ms|s|m)"_s);
    const auto match = value.match(text);
    if (!match.hasMatch())
        return -1;
    const double number = match.captured(1).toDouble();
    const QString unit = match.captured(2);
    if (unit == u"us")
        return number / 1000.0;
    if (unit == u"ms")
        return number;
    if (unit == u"s")
        return number * 1000.0;
    return number * 60000.0;
}

Outcome runWrk(const QString &wrk, int port, const std::string &cookie, int seconds, int connections)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(u"mix.lua"_s);
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Lua tables start at 1, hence (i % #paths) + 1: with 10 paths, i = 1 picks the second path
    // and i = 10 the first.
    QByteArray lua = "local paths = {";
    for (const std::string &path : requestPaths())
        lua += "\"" + QByteArray::fromStdString(path) + "\",";
    lua += "}\nlocal i = 0\nrequest = function()\n  i = i + 1\n"
           "  return wrk.format(\"GET\", paths[(i % #paths) + 1], {[\"Cookie\"] = \"ZSESSION="
           + QByteArray::fromStdString(cookie) + "\"})\nend\n";
    file.write(lua);
    file.close();

    QProcess process;
    // Merged channels put wrk's error messages into the same text that is printed and parsed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(wrk, {u"-t2"_s, u"-c%1"_s.arg(connections), u"-d%1s"_s.arg(seconds), u"--timeout"_s, u"10s"_s,
                        u"--latency"_s, u"-s"_s, script, u"http://127.0.0.1:%1/"_s.arg(port)});
    // Waits up to a minute beyond the run's length; the exit status checked below decides whether
    // the run counts as failed.
    process.waitForFinished((seconds + 60) * 1000);
    const QString output = QString::fromLocal8Bit(process.readAll());
    std::printf("%s", output.toLocal8Bit().constData());

    Outcome outcome;
    // mid(3) drops the percentile label; the request total is the first word of the line
    // containing "requests in", and socket errors plus non-2xx/3xx responses are summed as
    // failures.
    for (const QString &line : output.split(u'\n')) {
        const QString t = line.trimmed();
        if (t.startsWith(u"50%"_s))
            outcome.medianMs = parseDuration(t.mid(3));
        else if (t.startsWith(u"99%"_s))
            outcome.p99Ms = parseDuration(t.mid(3));
        else if (t.contains(u"requests in"_s))
            outcome.total = t.section(u' ', 0, 0).toLongLong();
        else if (t.startsWith(u"Socket errors:"_s)) {
            // Every number on the Socket errors line is added, whatever kind of error it counts.
            static const QRegularExpression number(u"(\\d+)"_s);
            for (auto it = number.globalMatch(t); it.hasNext();)
                outcome.failed += it.next().captured(1).toLongLong();
        } else if (t.startsWith(u"Non-2xx or 3xx responses:"_s))
            outcome.failed += t.section(u':', 1).trimmed().toLongLong();
    }
    // A wrk that ended abnormally, or a report without a total, counts as at least one failure, so
    // the last line does not report a clean run.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || outcome.total == 0)
        outcome.failed = std::max<long long>(outcome.failed, 1);
    return outcome;
}

// Used when wrk is absent: one thread per connection, each with its own keep-alive client,
// requesting paths until the shared deadline.
Outcome runOwnClient(int port, const std::string &cookie, int seconds, int connections)
{
    const auto paths = requestPaths();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<long long> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_read_timeout(10, 0);
            std::vector<double> mine;
            // Thread c starts at path c, so the threads begin spread over all ten paths instead of
            // all on the first.
            for (std::size_t i = static_cast<std::size_t>(c); std::chrono::steady_clock::now() < end; ++i) {
                const auto start = std::chrono::steady_clock::now();
                auto result = client.Get(paths[i % paths.size()].c_str(),
                                         httplib::Headers{{"Cookie", "ZSESSION=" + cookie}});
                // The latency is recorded whether or not the request succeeded, so failures count
                // in the percentiles.
                mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                // No response (a connection error or the 10 s read timeout) or any status of 400
                // or above counts as failed; redirects pass.
                if (!result || result->status >= 400)
                    ++failed;
            }
            // Each thread keeps its samples locally and merges them once under the mutex, so the
            // lock is taken only once per thread.
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread &t : clients)
        t.join();
    Outcome outcome;
    outcome.total = static_cast<long long>(latencies.size());
    outcome.failed = failed;
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        outcome.medianMs = latencies[latencies.size() / 2];
        // Index size*99/100, clamped to the last one: 1,000 samples give index 990, and 1 sample
        // gives index 0.
        outcome.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    std::printf("own client: %lld requests in %d s over %d connections\n", outcome.total, seconds, connections);
    return outcome;
}

// Reads VmHWM, the process's peak resident size in kB, from /proc; returns -1 if the file cannot
// be opened or has no such line.
long peakMemoryKb(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A value that atoi reads as 0 or less becomes 1; without arguments the run lasts 10 s over
    // 200 connections.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int connections = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

    QProcess service;
    // Port 0 lets the system pick a free port, which the service reports in its first output line.
    service.start(QStringLiteral(SERVICE_PROGRAM),
                  {u"--port"_s, u"0"_s, u"--data"_s, QStringLiteral(DEMO_DATA_FILE), u"--fill"_s,
                   u"anna@webmail.test:%1"_s.arg(MailboxSize)});
    // That first line must arrive within 20 s.
    if (!service.waitForStarted() || !service.waitForReadyRead(20000)) {
        std::printf("service: could not start %s\nservice: 1 failed of 1 (target 0)\n", SERVICE_PROGRAM);
        return 1;
    }
    const QString first = QString::fromLocal8Bit(service.readLine()).trimmed();
    // The port is whatever follows the last colon of the first line.
    const int port = first.section(u':', -1).toInt();
    std::printf("%s, %d messages in the inbox\n", first.toLocal8Bit().constData(), MailboxSize);

    httplib::Client signIn("127.0.0.1", port);
    auto result = signIn.Post("/cgi-bin/login", "login=anna%40webmail.test&passwd=anna2026&SI=Sign+In",
                              "application/x-www-form-urlencoded");
    std::string cookie;
    // Only a 302 answer counts as a successful sign-in; the session value is the Set-Cookie text
    // between the first '=' and the first ';'.
    if (result && result->status == 302) {
        const std::string header = result->get_header_value("Set-Cookie");
        const auto start = header.find('=') + 1;
        cookie = header.substr(start, header.find(';') - start);
    }
    // The failure lines keep the form of the normal last line, so the last line reports a failure
    // in this case too.
    if (cookie.empty()) {
        std::printf("sign-in failed\nservice: 1 failed of 1 (target 0)\n");
        service.terminate();
        service.waitForFinished();
        return 1;
    }

    const QString wrk = QStandardPaths::findExecutable(u"wrk"_s);
    std::printf("load: %d connections for %d s with %s\n", connections, seconds,
                wrk.isEmpty() ? "the built-in client" : "wrk");
    std::fflush(stdout);
    const Outcome outcome = wrk.isEmpty() ? runOwnClient(port, cookie, seconds, connections)
                                          : runWrk(wrk, port, cookie, seconds, connections);

    // Read before the service is told to stop, while its /proc entry still holds the figure.
    const long peakKb = peakMemoryKb(service.processId());
    service.terminate();
    service.waitForFinished(15000);

    std::printf("median latency: %.2f ms\n", outcome.medianMs);
    std::printf("p99 latency: %.2f ms\n", outcome.p99Ms);
    std::printf("peak memory of the service (VmHWM): %.1f MB (target below 50 MB)\n", peakKb / 1024.0);
    std::printf("service: %lld failed of %lld (target 0)\n", outcome.failed, outcome.total);
    // Returns 0 even when requests failed; the failures appear only in the last printed line.
    return 0;
}
