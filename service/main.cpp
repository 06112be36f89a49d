/*
 * Starts the web-mail service from the command line. It parses the options, loads the data file
 * into a ServiceState and optionally fills one mailbox. It then sets the update files and admin
 * token, binds, and serves on a thread while the main thread waits for SIGINT or SIGTERM and stops
 * the server. An unknown option or a missing value prints the usage and exits with 2; failures
 * after parsing exit with 1.
 */
#include "service/ServiceState.h"
#include "service/WebmailServer.h"

#include <QFile>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: webmail-service --port N --data FILE [--fill ADDRESS:COUNT] [--workers N]\n"
                 "                       [--update-driver FILE] [--update-key FILE]\n"
                 "                       [--markup classic|reordered|pretty] [--admin-token-file FILE]\n"
                 "  --port 0 takes a free port; the first line printed names the address.\n"
                 "  --fill fills the account's inbox with generated messages up to COUNT.\n"
                 "  --update-driver publishes FILE as the newer web-mail driver, signed with\n"
                 "  the key of --update-key (a base64 Ed25519 seed).\n"
                 "  --markup writes the pages in another style (classic is the default).\n"
                 "  --admin-token-file reads the token every /_admin/ request must carry\n"
                 "  (\"Authorization: Bearer TOKEN\") from the first line of FILE; without\n"
                 "  it a random token is made and printed on the second line.\n");
    // Status 2 marks a usage error, apart from the status 1 of failures after parsing.
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // A client that goes away mid-answer must not end the service.
    WebmailServer::ignoreBrokenPipes();
    int port = -1;
    // A --workers value of 0 or below, or one atoi cannot read, leaves the pool at DefaultWorkers,
    // because the constructor takes only a positive count.
    int workers = WebmailServer::DefaultWorkers;
    QString dataFile;
    std::string fill;
    std::string updateDriver;
    std::string updateKey;
    std::string tokenFile;
    MarkupStyle style = MarkupStyle::Classic;
    for (int i = 1; i < argc; ++i) {
        // An option given last, with no value after it, falls through to the usage.
        const bool hasValue = i + 1 < argc;
        // atoi yields 0 for text that is not a number, so "--port abc" serves on a free port.
        if (std::strcmp(argv[i], "--port") == 0 && hasValue)
            port = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--data") == 0 && hasValue)
            dataFile = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--fill") == 0 && hasValue)
            fill = argv[++i];
        else if (std::strcmp(argv[i], "--update-driver") == 0 && hasValue)
            updateDriver = argv[++i];
        else if (std::strcmp(argv[i], "--update-key") == 0 && hasValue)
            updateKey = argv[++i];
        else if (std::strcmp(argv[i], "--admin-token-file") == 0 && hasValue)
            tokenFile = argv[++i];
        else if (std::strcmp(argv[i], "--workers") == 0 && hasValue)
            workers = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--markup") == 0 && hasValue) {
            // An unknown style name ends in the usage.
            if (!markupStyleFromName(argv[++i], &style))
                return usage();
        }
        else
            return usage();
    }
    // The default of -1 makes --port required, and --data must be given too.
    if (port < 0 || port > 65535 || dataFile.isEmpty())
        return usage();

    ServiceState state;
    QString error;
    if (!state.loadFile(dataFile, &error)) {
        std::fprintf(stderr, "webmail-service: %s\n", qPrintable(error));
        return 1;
    }
    state.setMarkupStyle(style);
    if (!fill.empty()) {
        // The last colon splits, so "user@host:500" fills account "user@host" up to 500 messages.
        const auto colon = fill.rfind(':');
        if (colon == std::string::npos)
            return usage();
        state.fillMailbox(fill.substr(0, colon), std::atoi(fill.c_str() + colon + 1));
    }

    // The signals are taken by this thread alone, so that the workers never
    // see them and the service stops in order.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the server and its threads exist, because a new thread inherits the mask of
    // the thread that creates it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    WebmailServer server(state, workers);
    // The update files and token are set before bind, so the first request already meets them.
    if (!updateDriver.empty() && !server.updates().loadDriver(updateDriver)) {
        std::fprintf(stderr, "webmail-service: cannot read %s\n", updateDriver.c_str());
        return 1;
    }
    if (!updateKey.empty() && !server.updates().loadSigningKey(updateKey)) {
        std::fprintf(stderr, "webmail-service: %s holds no signing key\n", updateKey.c_str());
        return 1;
    }
    // The token comes from a file rather than the command line, which every
    // user of the computer can read.
    if (!tokenFile.empty()) {
        QFile file(QString::fromLocal8Bit(tokenFile.c_str()));
        if (!file.open(QIODevice::ReadOnly)
            || !server.setAdminToken(file.readLine().trimmed().toStdString())) {
            std::fprintf(stderr, "webmail-service: %s holds no admin token of at least %zu characters\n",
                         tokenFile.c_str(), WebmailServer::MinimumTokenLength);
            return 1;
        }
    }
    const int bound = server.bind(port);
    if (bound < 0) {
        std::fprintf(stderr, "webmail-service: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // With --port 0 this line names the port that was actually chosen.
    std::printf("listening on http://127.0.0.1:%d\n", bound);
    if (tokenFile.empty())
        std::printf("admin token: %s\n", server.adminToken().c_str());
    // Flushed because stdout to a pipe is fully buffered, and a parent reading these lines would
    // otherwise wait.
    std::fflush(stdout);
    server.start();

    int received = 0;
    // Returns once SIGINT or SIGTERM arrives. Since they are blocked, they do not end the process.
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
