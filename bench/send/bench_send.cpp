/*
 * Measures how long the driver takes to send a message through a local webmail service, next to a
 * plain HTTP client that fetches the same pages and posts the same form. A BenchMailbox starts the
 * service with a sender and a peer account. Before each driver send, the message to send is
 * written to a settings file, and only SendMail is timed. The attachment loop writes one random
 * file once and names it again for each of its sends. Medians go to standard output, and the exit
 * code depends only on the driver sends.
 */
#include "bench/support/BenchMailbox.h"
#include "common/OutgoingAttachments.h"
#include "common/TextFile.h"
#include "driver/Driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

// Twenty messages sent one after another, each a whole send run (sign-in,
// compose page, filling, send, sign-out); then, for comparison, a plain HTTP
// client signing in, posting the same form and signing out as often; then a
// few messages that each carry a file of 3 MB, given to the compose page's
// file input.
namespace {

// Used by the first driver loop and by the plain loop, so their two medians rest on the same
// number of runs.
constexpr int SendCount = 20;
constexpr int AttachedCount = 5;
// 3 MiB, a multiple of 4, which the fill below needs because it writes whole 32-bit words.
constexpr qsizetype AttachedBytes = 3 * 1024 * 1024;

// The account the benchmark signs in as and the peer it sends to, both starting with no messages.
QByteArray serviceData()
{
    return R"({"domain": "webmail.test", "accounts": [
      {"address": "bench@webmail.test", "password": "bench2026", "name": "Bench", "messages": []},
      {"address": "peer@webmail.test", "password": "peer2026", "name": "Peer", "messages": []}]})";
}

const QByteArray Body = "First line of the message.\r\nSecond line.\r\nThird line, the last one.";

// Takes the vector by value so sorting leaves the caller's samples alone; an even count gives the
// upper middle (20 samples give index 10, the 11th smallest), and none gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    WebmailServer::ignoreBrokenPipes();
    prepareHeadlessEngine();
    QApplication app(argc, argv);
    QTextStream out(stdout);

    BenchMailbox mailbox;
    // If the service does not start, the run ends with exit code 1 before any driver is made.
    if (!mailbox.start(serviceData(), {u"Bench"_s, u"bench@webmail.test"_s, u"bench2026"_s}, MailOptions())) {
        out << "the service does not start\n";
        return 1;
    }
    const DataDirectory &data = mailbox.data;
    ServiceFixture &service = mailbox.service;

    // One driver and one form serve every send below; CreateForm here is paired with FreeForm
    // before the return.
    Driver driver(data);
    driver.CreateForm();
    std::vector<double> sends;
    int sent = 0;
    for (int i = 0; i < SendCount; ++i) {
        // Rewritten before every send, so each message has its own subject line, Message 0 to
        // Message 19, with the same body as the plain client posts.
        TextFile::writeAtomically(data.settingsFile(u"s_m.txt"_s),
                                  "bench@webmail.test\r\nbench2026\r\npeer@webmail.test\r\n\r\n\r\nMessage "
                                      + QByteArray::number(i) + "\r\nHIGH\r\n" + Body);
        // Called before the clock starts, so the timing covers SendMail alone.
        driver.VisibleForm(0);
        QElapsedTimer clock;
        clock.start();
        if (driver.SendMail(0))
            ++sent;
        // Converted from nanoseconds to seconds; a failed send is timed too, so it counts in the
        // median.
        sends.push_back(clock.nsecsElapsed() / 1e9);
    }

    std::vector<double> plain;
    for (int i = 0; i < SendCount; ++i) {
        QElapsedTimer clock;
        clock.start();
        // A new Browser on each pass, so every pass pays for its own sign-in and sign-out.
        Browser browser(service.port());
        browser.signIn("bench@webmail.test", "bench2026");
        browser.page("/cgi-bin/hmhome?");
        browser.page("/cgi-bin/Zentrio?");
        browser.page("/cgi-bin/compose?");
        browser.post("/cgi-bin/compose", {{"importance", "High"}, {"to", "peer@webmail.test"}, {"cc", ""},
                                          {"bcc", ""}, {"subject", "Plain " + std::to_string(i)},
                                          {"body", Body.toStdString() + "\r\n"}});
        browser.page("/logout.srf?id=2");
        plain.push_back(clock.nsecsElapsed() / 1e9);
    }

    // The file's bytes are random, so that nothing on the way can shrink them.
    QByteArray file(AttachedBytes, Qt::Uninitialized);
    // The fixed seed makes every run send the same bytes; AttachedBytes / 4 words, 786,432 of
    // them, fill the buffer exactly.
    QRandomGenerator(2026).fillRange(reinterpret_cast<quint32 *>(file.data()), AttachedBytes / 4);
    const QString filePath = data.root() + u"/attached.bin"_s;
    TextFile::writeAtomically(filePath, file);
    std::vector<double> attached;
    int attachedSent = 0;
    for (int i = 0; i < AttachedCount; ++i) {
        TextFile::writeAtomically(data.settingsFile(u"s_m.txt"_s),
                                  "bench@webmail.test\r\nbench2026\r\npeer@webmail.test\r\n\r\n\r\nWith a file "
                                      + QByteArray::number(i) + "\r\nNONE\r\n" + Body);
        // Written anew for each send, after the message file, and always naming the one file
        // written above.
        OutgoingAttachments::write(data.settingsPath(), {filePath});
        driver.VisibleForm(0);
        QElapsedTimer clock;
        clock.start();
        if (driver.SendMail(0))
            ++attachedSent;
        attached.push_back(clock.nsecsElapsed() / 1e9);
    }

    out << "sends that went: " << sent << " of " << SendCount << '\n';
    out << "sends with a 3 MB file that went: " << attachedSent << " of " << AttachedCount << "; "
        << QString::number(median(attached), 'f', 2) << " s per message\n";
    out << "plain HTTP client, same pages and form: " << QString::number(median(plain), 'f', 3)
        << " s per message\n";
    out << "send: " << QString::number(median(sends), 'f', 2) << " s per message (target 2)\n";
    out.flush();
    driver.FreeForm();
    // Exit status is 0 only when every send in both driver loops succeeded; the plain client's
    // passes do not affect it.
    return sent == SendCount && attachedSent == AttachedCount ? 0 : 1;
}
