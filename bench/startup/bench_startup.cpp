// Start-up with a large Inbox: the time from the program's start to its main
// window painted with the chosen folder's list, for an empty store (the
// baseline) and for --messages messages (default 100,000) in the Inbox, once
// without the header caches (a first start, or caches lost) and then with
// them; and the program's resident memory 10 s after the start, while the
// search index is built and once it is idle, with the first index build's time.
//
// Every start is a process of its own (this program again, with --child), so
// each pays for the libraries, the browser engine and the windows as the
// program does, and starts in the order main() starts it.
//
// The last line is "startup: <x>x the empty store's start with <n>k messages,
// header caches warm (target 1.2)".

#include "app/search/SearchService.h"
#include "app/store/HeaderCache.h"
#include "app/store/LeftoverFiles.h"
#include "app/store/MessageExchange.h"
#include "common/DriverFileNames.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/MainWindow.h"
#include "app/window/ProgramWindows.h"
#include "app/window/SearchController.h"
#include "app/window/ZentrioApplication.h"
#include "bench/support/GeneratedStore.h"
#include "bench/support/HeaderReadBaseline.h"
#include "tests/support/BuiltDriver.h"
#include "common/DataDirectory.h"
#include "common/Settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The processor time of this process (all its threads) so far: on a shared
// machine the wall time of a start depends on the others, this much less.
double processorMs()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The program's start, as main() makes it, over the given data directory.
// Prints "shown <ms>" once the main window has been painted, and with hold
// "rss10 <KiB> <building>" 10 s after the start and "idle <KiB> <index ms>
// <processor ms>" once the search index is idle, with the time at which its
// update ended and the program's processor time by then.
int runChild(int argc, char *argv[], const QString &root, bool hold, const QElapsedTimer &sinceMain)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ZentrioApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ErrorBoundary::setNoticeHandler([](ErrorBoundary::NoticeKind, const QString &text) {
        std::fprintf(stderr, "notice: %s\n", qPrintable(text));
    });

    const DataDirectory data(root);
    for (int f = 0; f < MessageFolderCount; ++f)
        MessageExchange::finishInterrupted(data.folderPath(MessageFolder(f)));
    LeftoverFiles::removeOutsideMessageDirectories(data, DriverFileNames::downloaded());
    LeftoverFiles::Sweep leftoverSweep(data);
    data.handToDriver();
    const double preparedMs = double(sinceMain.nsecsElapsed()) / 1e6;
    // Loaded where the program loads it, between the preparation and the windows.
    const auto driver = BuiltDriver::load();
    ProgramWindows windows(data, *driver);
    MainWindow *window = windows.mainWindow();
    SearchService *index = window->searchController()->service();
    // From the program's start: the update may begin while the windows are
    // made, before anything here can see it begin.
    double indexMs = -1;
    double indexProcessorMs = -1;
    QObject::connect(index, &SearchService::updateFinished, [&](const SearchIndex::UpdateResult &) {
        indexMs = double(sinceMain.nsecsElapsed()) / 1e6;
        indexProcessorMs = processorMs();
    });
    QObject::connect(window, &MainWindow::firstPainted, &app, [&leftoverSweep] { leftoverSweep.start(); });
    QTimer::singleShot(10000, &app, [&leftoverSweep] { leftoverSweep.start(); });
    window->showMaximized();

    QTimer poll;
    poll.setInterval(1);
    bool shown = false;
    bool reported10 = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!shown && window->firstPaintDone()) {
            shown = true;
            std::printf("shown %.1f %.1f %.1f\n", double(sinceMain.nsecsElapsed()) / 1e6, preparedMs, processorMs());
            std::fflush(stdout);
            if (!hold)
                QCoreApplication::exit(0);
            poll.setInterval(100);
            return;
        }
        if (!shown)
            return;
        if (!reported10 && sinceMain.elapsed() >= 10000) {
            reported10 = true;
            std::printf("rss10 %ld %d\n", residentKiB(), index->updating() ? 1 : 0);
            std::fflush(stdout);
        }
        // An update that ended before the window showed was not seen: an
        // index that is not updating 10 s after the start is idle.
        if (reported10 && !index->updating()) {
            std::printf("idle %ld %.0f %.0f\n", residentKiB(), indexMs, indexProcessorMs);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
    });
    poll.start();
    app.exec();
    std::fflush(stdout);
    // The windows' orderly end is not what is measured.
    ::_exit(0);
}

struct ChildResult
{
    double wallMs = -1;  // from the process's start to "shown"
    double ownMs = -1;   // as the child measured it from its main()
    double preparedMs = -1; // from its main() to the windows' making: clean-ups before any listing
    double processorMs = -1; // the child's processor time until "shown"
    long rss10 = -1;
    bool building10 = false;
    long rssIdle = -1;
    double indexMs = -1;
    double indexProcessorMs = -1; // the child's processor time when the index's update ended
};

ChildResult startChild(const QString &root, bool hold)
{
    ChildResult result;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    QStringList arguments{u"--child"_s, root};
    if (hold)
        arguments << u"--hold"_s;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted())
        return result;
    auto readLines = [&] {
        while (child.canReadLine()) {
            const QList<QByteArray> words = child.readLine().trimmed().split(' ');
            if (words.value(0) == "shown") {
                result.wallMs = double(timer.nsecsElapsed()) / 1e6;
                result.ownMs = words.value(1).toDouble();
                result.preparedMs = words.value(2).toDouble();
                result.processorMs = words.value(3).toDouble();
            } else if (words.value(0) == "rss10") {
                result.rss10 = words.value(1).toLong();
                result.building10 = words.value(2) == "1";
            } else if (words.value(0) == "idle") {
                result.rssIdle = words.value(1).toLong();
                result.indexMs = words.value(2).toDouble();
                result.indexProcessorMs = words.value(3).toDouble();
            }
        }
    };
    while (child.waitForReadyRead(600000))
        readLines();
    child.waitForFinished(600000);
    readLines();
    return result;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A data directory as an installation leaves it: the folders and the
// settings files, no account, every option off.
bool makeStore(const DataDirectory &data)
{
    data.createLayout();
    return writeFile(data.settingsFile(Settings::AccountsFile), QByteArray())
           && writeFile(data.settingsFile(Settings::OptionsFile), "0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n30\r\n");
}

// Messages as the driver stores them: each with its message directory.
bool fillInbox(const DataDirectory &data, int count)
{
    const QStringList vocabulary = GeneratedStore::makeVocabulary();
    GeneratedStore::WordSource words(vocabulary, 42);
    const QString inbox = data.folderPath(MessageFolder::Inbox);
    QDir dir(inbox);
    for (int n = 0; n < count; ++n) {
        if (!writeFile(inbox + u'/' + QString::number(n) + u".html"_s, GeneratedStore::makeMessage(words, n))
            || !dir.mkdir(QString::number(n)))
            return false;
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--child") == 0) {
            const bool hold = i + 2 < argc && qstrcmp(argv[i + 2], "--hold") == 0;
            return runChild(argc, argv, QString::fromLocal8Bit(argv[i + 1]), hold, sinceMain);
        }
    }

    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Start-up and memory with a large Inbox."_s);
    parser.addHelpOption();
    const QCommandLineOption countOption(u"messages"_s, u"Messages in the Inbox (default 100000)."_s, u"count"_s,
                                         u"100000"_s);
    const QCommandLineOption roundsOption(u"rounds"_s, u"Starts per measurement (default 3)."_s, u"rounds"_s,
                                          u"3"_s);
    const QCommandLineOption storeOption(u"store"_s, u"Use this data directory's Inbox, written by an earlier run, "
                                                     u"instead of writing one; an empty one is filled and kept."_s,
                                         u"directory"_s);
    parser.addOption(countOption);
    parser.addOption(roundsOption);
    const QCommandLineOption warmOption(u"warm-only"_s, u"Only the warm starts (with --store: the caches and the "
                                                        u"index of an earlier run)."_s);
    parser.addOption(storeOption);
    parser.addOption(warmOption);
    parser.process(app);
    const int count = parser.value(countOption).toInt();
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    QTemporaryDir emptyDir;
    QTemporaryDir fullDir;
    const bool kept = parser.isSet(storeOption);
    const DataDirectory empty(emptyDir.path());
    const DataDirectory full(kept ? parser.value(storeOption) : fullDir.path());
    const bool reuse = kept && !QDir(full.folderPath(MessageFolder::Inbox)).isEmpty(QDir::Files);
    QElapsedTimer timer;
    timer.start();
    if (!emptyDir.isValid() || !fullDir.isValid() || !makeStore(empty) || !makeStore(full)
        || (!reuse && !fillInbox(full, count))) {
        std::fprintf(stderr, "could not write the stores (disk full?)\n");
        return 1;
    }
    std::printf("store: %d messages in the Inbox, each with its directory, %s in %.1f s\n", count,
                reuse ? "found" : "written", double(timer.elapsed()) / 1000);

    auto starts = [&](const DataDirectory &data, int times, const char *label) {
        std::vector<double> wall;
        std::vector<double> own;
        std::vector<double> prepared;
        std::vector<double> processor;
        for (int i = 0; i < times; ++i) {
            const ChildResult r = startChild(data.root(), false);
            if (r.wallMs < 0) {
                std::fprintf(stderr, "%s: the program did not show its window\n", label);
                std::exit(1);
            }
            wall.push_back(r.wallMs);
            own.push_back(r.ownMs);
            prepared.push_back(r.preparedMs);
            processor.push_back(r.processorMs);
        }
        std::printf("%-44s %7.0f ms (median of %d; %.0f ms of it after main() began, %.0f ms of that before "
                    "the windows; %.0f ms of processor time)\n",
                    label, median(wall), times, median(own), median(prepared), median(processor));
        return std::make_pair(median(wall), median(processor));
    };

    const auto [emptyMs, emptyProcessorMs] = starts(empty, rounds, "start, empty store:");
    const ChildResult emptyHeld = startChild(empty.root(), true);
    std::printf("memory 10 s after an empty store's start: %.0f MiB\n", double(emptyHeld.rss10) / 1024);
    ChildResult cold;
    if (!parser.isSet(warmOption)) {
        const double base = double(headerReadBaselineNs(full.folderPath(MessageFolder::Inbox))) / 1e6;
        std::printf("%-44s %7.0f ms (the folder's names and 7 lines of every file)\n", "baseline, read every header:",
                    base);

        // Cold: no header caches and no search index, as at the first start.
        QDir(HeaderCache::directoryOf(full)).removeRecursively();
        QDir(QFileInfo(full.searchIndexPath()).absolutePath()).removeRecursively();
        cold = startChild(full.root(), true);
        std::printf("%-44s %7.0f ms (%.0f ms before the windows)\n", "start, header caches cold (first start):",
                    cold.wallMs, cold.preparedMs);
        std::printf("memory 10 s after that start: %.0f MiB (index %s; target 250 while it builds)\n",
                    double(cold.rss10) / 1024, cold.building10 ? "building" : "idle");
        std::printf("memory once the index is idle: %.0f MiB (target 200)\n", double(cold.rssIdle) / 1024);
        // On a shared machine the build, nicer than everything else, waits
        // for the others; the processor time it took does not.
        std::printf("first index build in the program: done %.1f s after the start, at the window's side and nicer "
                    "than it (target 15); %.1f s of the program's processor time after the window showed\n",
                    cold.indexMs / 1000, (cold.indexProcessorMs - cold.processorMs) / 1000);
    }

    const auto [warmMs, warmProcessorMs] = starts(full, rounds, "start, header caches warm:");
    const ChildResult warm = startChild(full.root(), true);
    std::printf("memory 10 s after a warm start: %.0f MiB (index %s), once the index is idle: %.0f MiB (target 200)\n",
                double(warm.rss10) / 1024, warm.building10 ? "still being checked" : "idle",
                double(warm.rssIdle) / 1024);

    std::printf("startup: %.2fx the empty store's start with %dk messages, header caches warm (target 1.2)",
                warmMs / emptyMs, count / 1000);
    if (cold.wallMs >= 0)
        std::printf("; cold %.2fx", cold.wallMs / emptyMs);
    std::printf("; processor time %.2fx\n", warmProcessorMs / emptyProcessorMs);
    return 0;
}
