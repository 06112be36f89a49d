// Lists a folder of 10,000 messages the way the main window does (names
// sorted, one header read per file, one bulk reset of the list model) and
// compares it with a plain baseline that opens every message file and reads
// its first seven lines. Both run side by side, several rounds each, and the
// medians are compared. Also measures repainting the 10,000-row list while
// scrolling, and the process's peak memory with the folder listed.

#include "app/store/FolderLister.h"
#include "app/store/MessageListModel.h"
#include "app/window/MessageListView.h"
#include "bench/support/HeaderReadBaseline.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int MessageCount = 10000;
constexpr int Rounds = 7;

bool writeFolder(const QString &path)
{
    for (int n = 0; n < MessageCount; ++n) {
        QFile file(QStringLiteral("%1/%2.html").arg(path).arg(n));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray bytes = QStringLiteral("<!%1>\r\n<!%2>\r\n<!>\r\n<!%3sender%4@zentrio.test|Sender %4%5>\r\n"
                                                "<!Subject line number %4 with some words>\r\n<!Mar %6>\r\n<!%7KB>\r\n"
                                                "<table><tr><td>Message body %4 with a paragraph of text that makes the "
                                                "file look like a real message.</td></tr></table>\r\n")
                                     .arg(n % 7 == 0 ? QStringLiteral("   ") : QString())
                                     .arg(n % 5 == 0 ? QStringLiteral("a.pdf|") : QString())
                                     .arg(n % 3 == 0 ? QStringLiteral("|") : QString())
                                     .arg(n)
                                     .arg(n % 3 == 0 ? 0 : 1)
                                     .arg(1 + n % 28)
                                     .arg(1 + n % 90)
                                     .toUtf8();
        if (file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

qint64 listing(const QString &path, MessageListModel &model, const QString &cachePath = {})
{
    QElapsedTimer timer;
    timer.start();
    QList<MessageRow> rows;
    FolderLister(path, cachePath).list(ListMode::Full, &rows);
    model.setRows(std::move(rows));
    return timer.nsecsElapsed();
}

double median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2] / 1e6;
}

long peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    if (!dir.isValid() || !writeFolder(dir.path())) {
        std::puts("cannot write the message folder");
        return 1;
    }

    MessageListModel model;
    // Warm the cache and the code once before measuring.
    headerReadBaselineNs(dir.path());
    listing(dir.path(), model);

    // The header cache beside the folder, as the window lists through it; the
    // files were written before the cache looked, so its rows are used.
    QTemporaryDir cacheDir;
    const QString cachePath = cacheDir.filePath(QStringLiteral("INBOX.headers"));
    listing(dir.path(), model, cachePath);

    std::vector<qint64> baselineTimes;
    std::vector<qint64> listingTimes;
    std::vector<qint64> cachedTimes;
    for (int round = 0; round < Rounds; ++round) {
        baselineTimes.push_back(headerReadBaselineNs(dir.path()));
        listingTimes.push_back(listing(dir.path(), model));
        cachedTimes.push_back(listing(dir.path(), model, cachePath));
    }
    const double base = median(baselineTimes);
    const double list = median(listingTimes);
    const double cached = median(cachedTimes);

    // Repainting while scrolling: one full frame per scroll step.
    MessageListView view(&model);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    constexpr int Frames = 200;
    timer.start();
    for (int frame = 0; frame < Frames; ++frame) {
        view.verticalScrollBar()->setValue(frame * (MessageCount / Frames));
        view.viewport()->repaint();
    }
    const double frameMs = timer.nsecsElapsed() / 1e6 / Frames;

    std::printf("messages:                  %d (median of %d rounds)\n", model.rowCount(), Rounds);
    std::printf("baseline (open + 7 lines): %.1f ms\n", base);
    std::printf("full listing into model:   %.1f ms\n", list);
    std::printf("the same, header cache:    %.1f ms (files written just before the cache looked are read "
                "again)\n",
                cached);
    std::printf("repaint while scrolling:   %.2f ms per frame\n", frameMs);
    std::printf("peak memory, folder listed: %.1f MiB\n", peakMemoryKiB() / 1024.0);
    std::printf("listing: %.2fx baseline (target 1.5)\n", list / base);
    return 0;
}
