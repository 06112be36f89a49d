// Exporting 10,000 messages of one folder to an mbox file, against a plain
// copy of the same bytes (every message file and every file of its message
// directory appended to one file) in the same run.
#include "app/exchange/ExchangeJob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The export report must count exactly this many messages, or main ends with status 1.
constexpr int messageCount = 10000;

// Any failed open or short write ends the program at once, so no run is ever timed over a
// half-written folder.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Each message: a body of about 4 KB; every fourth a 20 KB attachment, every
// eighth a 5 KB image that its body shows.
void fill(const QString &folder)
{
    // Every attachment is the same 20,000 bytes of 'a' and every image the same 5,000 bytes of
    // 'i'.
    const QByteArray attachment(20000, 'a');
    const QByteArray image(5000, 'i');
    for (int i = 0; i < messageCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray body = QByteArray("<tr><td>Some text of the message, with a caf\xc3\xa9 in it.</td></tr>\r\n").repeated(60);
        QByteArray list;
        // A multiple of 8 is also a multiple of 4, so every message with an image has an
        // attachment too: message 8 gets both, message 4 only report.pdf, message 3 neither.
        if (i % 8 == 0)
            body += "<img src=\"" + n + "/logo.png\">\r\n";
        if (i % 4 == 0)
            list = "report.pdf|";
        // The file is named <i>.html, and the image link in its body is relative, so it points
        // into the directory <i>/ written below.
        writeFile(folder + u'/' + QString::number(i) + QStringLiteral(".html"),
                  "<!>\r\n<!" + list + ">\r\n<!>\r\n<!|from" + n + "@example.org|From " + n + "0>\r\n<!Subject " + n
                      + ">\r\n<!Mar 2>\r\n<!5KB>\r\n<table>" + body + "</table>\r\n");
        // This holds exactly when i % 4 == 0, so 2,500 of the 10,000 messages get a directory,
        // 1,250 of them with an image.
        if (i % 4 == 0 || i % 8 == 0) {
            const QString dir = folder + u'/' + QString::number(i);
            QDir().mkpath(dir);
            if (i % 4 == 0)
                writeFile(dir + QStringLiteral("/report.pdf"), attachment);
            if (i % 8 == 0)
                writeFile(dir + QStringLiteral("/logo.png"), image);
        }
    }
}

// The result is in milliseconds and the bytes read are returned through bytes; each message file
// is appended before the files of its directory.
double plainCopy(const QString &folder, const QString &target, qint64 *bytes)
{
    QElapsedTimer timer;
    timer.start();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        std::exit(1);
    *bytes = 0;
    for (int i = 0; i < messageCount; ++i) {
        const QString n = QString::number(i);
        QStringList files{folder + u'/' + n + QStringLiteral(".html")};
        for (const QString &name : QDir(folder + u'/' + n).entryList(QDir::Files))
            files << folder + u'/' + n + u'/' + name;
        for (const QString &path : files) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                std::exit(1);
            const QByteArray data = in.readAll();
            if (out.write(data) != data.size())
                std::exit(1);
            *bytes += data.size();
        }
    }
    // fdatasync forces the copy onto the disk, so the baseline includes the write-out and not only
    // the page cache.
    if (!out.flush() || ::fdatasync(out.handle()) != 0)
        std::exit(1);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main()
{
    QTemporaryDir temp;
    const DataDirectory data(temp.path());
    data.createLayout();
    fill(data.folderPath(MessageFolder::Inbox));

    qint64 copied = 0;
    const double baseline = plainCopy(data.folderPath(MessageFolder::Inbox), temp.filePath(QStringLiteral("copy.bin")), &copied);

    ExchangeJob::Control control;
    QElapsedTimer timer;
    timer.start();
    const ExchangeReport report = ExchangeJob::exportMbox(ExchangeJob::folderSource(data, MessageFolder::Inbox),
                                                          temp.filePath(QStringLiteral("Inbox.mbox")), control);
    const double exported = timer.nsecsElapsed() / 1e6;
    // Timings are printed only for a complete export with no problems.
    if (report.messages != messageCount || !report.problems.isEmpty())
        return 1;
    // value(0) gives an empty path when no target is listed, and that gives size 0.
    const qint64 mboxSize = QFile(report.targets.value(0)).size();

    std::printf("baseline, plain copy of the same bytes: %8.1f ms (%.1f MB)\n", baseline, copied / 1e6);
    std::printf("export to mbox:                         %8.1f ms (%.1f MB, %d attachments)\n", exported,
                mboxSize / 1e6, report.attachments);
    // For example, 900 ms of export against a 200 ms copy prints 4.5x.
    std::printf("export: %.0f ms for %d messages, %.1fx the plain copy (target: within 5x of %.0f ms)\n", exported,
                messageCount, exported / baseline, baseline);
    return 0;
}
