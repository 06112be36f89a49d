// The full-text search over a large store, and the quick filter over a large
// folder.
//
// A store of --messages messages (default 100,000) is generated into a
// temporary folder: bodies of 2 to 20 KB of HTML with paragraphs, links, a
// style block and character references, words drawn from a vocabulary of
// 30,000 with the skewed frequencies of real text. Measured, in this order:
// reading every file once (the baseline), the first index build from nothing,
// an update that finds nothing to do, an update after 100 new messages, 50
// searches of one word and 50 of three words (median and 99th percentile),
// and the quick filter's time per key press on a folder of as many rows,
// shown in the message list view.
//
// The last line is "search: <ms> ms median over 100k messages (target 50)",
// the greater of the one-word and the three-word median.

#include "app/search/SearchIndex.h"
#include "bench/support/GeneratedStore.h"
#include "app/store/FolderLister.h"
#include "app/store/MessageFilterModel.h"
#include "app/store/MessageListModel.h"
#include "app/window/MessageListView.h"
#include "common/MessageFile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;

using namespace GeneratedStore;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

MessageFolder folderFor(int n)
{
    const int r = n % 20;
    return r < 14 ? MessageFolder::Inbox : r < 17 ? MessageFolder::Sent : r < 18 ? MessageFolder::Drafts
                                                                                 : MessageFolder::Removed;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

double median(const std::vector<double> &values)
{
    return percentile(values, 0.5);
}

// The processor time of this thread, to tell work from waiting.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The processor time of all threads: the index build reads files on several.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long statusKiB(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

long residentKiB()
{
    return statusKiB("VmRSS:");
}

long peakKiB()
{
    return statusKiB("VmHWM:");
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"The search index and the quick filter over a generated store."_s);
    parser.addHelpOption();
    const QCommandLineOption countOption(u"messages"_s, u"Messages in the generated store (default 100000)."_s,
                                         u"count"_s, u"100000"_s);
    const QCommandLineOption storeOption(u"store"_s, u"Use this data directory's folders, written by an earlier run, "
                                                     u"instead of writing a store; an empty one is filled and kept. "
                                                     u"Its index is made anew."_s,
                                         u"directory"_s);
    const QCommandLineOption buildOnlyOption(u"build-only"_s, u"Stop after the first index build (for profiling)."_s);
    parser.addOption(countOption);
    parser.addOption(storeOption);
    parser.addOption(buildOnlyOption);
    parser.process(app);
    const int count = parser.value(countOption).toInt();
    if (count < 200) {
        std::fprintf(stderr, "--messages: at least 200\n");
        return 2;
    }

    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const bool kept = parser.isSet(storeOption);
    const DataDirectory data(kept ? parser.value(storeOption) : temp.path());
    data.createLayout();
    const bool reuse = kept && !QDir(data.folderPath(MessageFolder::Inbox)).isEmpty(QDir::Files);
    const QStringList vocabulary = makeVocabulary();
    WordSource words(vocabulary, 42);

    QElapsedTimer timer;
    timer.start();
    std::vector<int> nextNumber(MessageFolderCount, 0);
    qint64 bytes = 0;
    if (reuse) {
        for (int f = 0; f < MessageFolderCount; ++f) {
            const QString folder = data.folderPath(MessageFolder(f));
            nextNumber[f] = int(QDir(folder).entryList(QDir::Files).size());
        }
        QDir(QFileInfo(data.searchIndexPath()).absolutePath()).removeRecursively();
    }
    for (int n = 0; n < count && !reuse; ++n) {
        const MessageFolder folder = folderFor(n);
        const QByteArray message = makeMessage(words, n);
        bytes += message.size();
        if (!writeFile(data.folderPath(folder) + u'/' + QString::number(nextNumber[int(folder)]++) + u".html"_s,
                       message)) {
            std::fprintf(stderr, "could not write the store (disk full?)\n");
            return 1;
        }
    }
    if (reuse)
        std::printf("store: found\n");
    else
        std::printf("store: %d messages, %.0f MB, generated in %.1f s\n", count, double(bytes) / 1e6,
                    elapsedMs(timer) / 1000);

    // Baseline: list every folder and read every file once.
    timer.restart();
    qint64 readBytes = 0;
    for (int f = 0; f < MessageFolderCount; ++f) {
        const QString folder = data.folderPath(MessageFolder(f));
        for (const QString &name : FolderLister(folder).messageFileNames()) {
            QFile file(folder + u'/' + name);
            if (file.open(QIODevice::ReadOnly))
                readBytes += file.readAll().size();
        }
    }
    const double readMs = elapsedMs(timer);
    std::printf("read every file once: %.0f ms (%.0f MB/s)\n", readMs, double(readBytes) / 1e3 / readMs);

    SearchIndex index(data, u"bench-writer"_s);
    const long rssBefore = residentKiB();
    timer.restart();
    const double cpuBefore = threadCpuMs();
    const double allCpuBefore = processCpuMs();
    const SearchIndex::UpdateResult built = index.update();
    const double buildMs = elapsedMs(timer);
    const double buildCpuMs = threadCpuMs() - cpuBefore;
    const double buildAllCpuMs = processCpuMs() - allCpuBefore;
    if (!built.error.isEmpty()) {
        std::fprintf(stderr, "index build failed: %s\n", qPrintable(built.error));
        return 1;
    }
    std::printf("first build: %.0f ms (%.0f ms of processor time in this thread, %.0f in all), %.0f messages/s, "
                "%.1f x the plain read; index file %.0f MB\n",
                buildMs, buildCpuMs, buildAllCpuMs, count / (buildMs / 1000), buildMs / readMs,
                double(QFileInfo(data.searchIndexPath()).size()) / 1e6);
    std::printf("memory: %.0f MiB at most during the build, from %.0f MiB before it\n", double(peakKiB()) / 1024,
                double(rssBefore) / 1024);

    if (parser.isSet(buildOnlyOption))
        return 0;

    timer.restart();
    const SearchIndex::UpdateResult idle = index.update();
    std::printf("update with nothing new (listing and stat of every file): %.0f ms, %d unchanged\n",
                elapsedMs(timer), idle.unchanged);

    QStringList added;
    for (int i = 0; i < 100; ++i) {
        const QByteArray message = makeMessage(words, count + i);
        added << data.folderPath(MessageFolder::Inbox) + u'/' + QString::number(nextNumber[0]++) + u".html"_s;
        if (!writeFile(added.last(), message))
            return 1;
    }
    timer.restart();
    const SearchIndex::UpdateResult incremental = index.update();
    // A kept store stays as it was written, for the next run.
    if (kept) {
        for (const QString &path : std::as_const(added))
            QFile::remove(path);
    }
    std::printf("update after 100 new messages: %.0f ms (%d added)\n", elapsedMs(timer), incremental.added);

    // Searches from a connection of their own, as the program's search thread.
    SearchIndex reader(data, u"bench-reader"_s);
    WordSource queryWords(vocabulary, 4711);
    auto runSearches = [&](int wordsPerSearch, const char *label) {
        std::vector<double> times;
        qsizetype hits = 0;
        for (int i = 0; i < 50; ++i) {
            QStringList query;
            // Words users look for: mostly not the very commonest.
            while (query.size() < wordsPerSearch) {
                const QString &w = queryWords.next();
                if (vocabulary.indexOf(w) >= 40 || query.isEmpty())
                    query << w;
            }
            timer.restart();
            const SearchIndex::SearchResult result = reader.search(query.join(u' '));
            times.push_back(elapsedMs(timer));
            hits += result.hits.size();
        }
        std::printf("search, %s: median %.1f ms, p99 %.1f ms, %.0f hits on average (at most 1000 listed)\n", label,
                    median(times), percentile(times, 0.99), double(hits) / 50);
        return median(times);
    };
    const double oneWord = runSearches(1, "one word");
    const double threeWords = runSearches(3, "three words");

    // The quick filter on a folder of as many rows, in the list view.
    {
        WordSource rowWords(vocabulary, 99);
        QList<MessageRow> rows;
        rows.reserve(count);
        for (int n = 0; n < count; ++n) {
            MessageRow row;
            row[MessageColumn::ImportanceAndFile] = QString::number(n) + u".html"_s;
            row[MessageColumn::Correspondent] = u"person%1@mail.test|"_s.arg(n % 2000) + rowWords.next() + u' '
                                                + rowWords.next() + u"1"_s;
            row[MessageColumn::Subject] = rowWords.next() + u' ' + rowWords.next() + u' ' + rowWords.next();
            row[MessageColumn::Date] = u"Mar 2"_s;
            row[MessageColumn::Size] = u"12KB"_s;
            rows.append(std::move(row));
        }
        MessageListModel model;
        MessageListView view(&model);
        view.resize(900, 600);
        view.show();
        model.setRows(rows);
        view.filterModel()->setFilterText(u"x"_s); // the keys are made once per listing
        view.filterModel()->setFilterText(QString());
        QApplication::processEvents();
        const QString typed = u"person12 "_s + vocabulary.at(200);
        std::vector<double> presses;
        auto press = [&](const QString &text) {
            timer.restart();
            view.filterModel()->setFilterText(text);
            QApplication::processEvents(); // the view lays out and paints the new rows
            presses.push_back(elapsedMs(timer));
        };
        for (qsizetype i = 1; i <= typed.size(); ++i)
            press(typed.left(i));
        for (qsizetype i = typed.size() - 1; i >= 0; --i)
            press(typed.left(i));
        std::printf("quick filter on %d rows: median %.1f ms, slowest %.1f ms per key press (target 30)\n", count,
                    median(presses), *std::max_element(presses.begin(), presses.end()));
    }

    const double result = std::max(oneWord, threeWords);
    std::printf("search: %.1f ms median over %dk messages (target 50)\n", result, count / 1000);
    return 0;
}
