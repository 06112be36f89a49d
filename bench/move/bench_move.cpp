// Moving 1,000 marked messages with their directories from Inbox to Sent,
// against a plain baseline that only renames the same files and directories.
// Both start with the written messages on the disk, so that neither waits for
// the other's writing. The move runs as the window runs it, with the sources
// taken off the disk in the background once it has ended; the time until
// that is done is printed beside it.
#include "app/store/Disposal.h"
#include "app/store/MessageMover.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int messageCount = 1000;
constexpr int firstNumber = 1000;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Each message: a 20 KB attachment and a 5 KB image in its directory; with
// images, the body refers to the image, so the file is re-pointed on the way.
QList<MessageRow> fill(const DataDirectory &data, bool withImageReferences)
{
    data.createLayout();
    const QString inbox = data.folderPath(MessageFolder::Inbox);
    const QByteArray attachment(20000, 'a');
    const QByteArray image(5000, 'i');
    QList<MessageRow> rows;
    // Numbered from 1000 on, so each message gets another number in Sent.
    for (int i = firstNumber; i < firstNumber + messageCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray body = QByteArray("<table><tr><td>Some text of the message.</td></tr></table>\r\n").repeated(40);
        if (withImageReferences)
            body += "<img src=\"" + n + "/logo.png\">\r\n";
        writeFile(inbox + u'/' + QString::number(i) + QStringLiteral(".html"),
                  "<!>\r\n<!report.pdf|>\r\n<!>\r\n<!|from@example.org|From0>\r\n<!Subject>\r\n<!Mar 2>\r\n<!30KB>\r\n"
                      + body);
        const QString dir = inbox + u'/' + QString::number(i);
        QDir().mkpath(dir);
        writeFile(dir + QStringLiteral("/report.pdf"), attachment);
        writeFile(dir + QStringLiteral("/logo.png"), image);
        MessageRow row;
        row[MessageColumn::ImportanceAndFile] = QString::number(i) + QStringLiteral(".html");
        row[MessageColumn::Correspondent] = QStringLiteral("|from@example.org|From0");
        row[MessageColumn::Size] = QStringLiteral("|30KB");
        rows << row;
    }
    ::sync();
    return rows;
}

struct MoveTimes
{
    double command = 0;   // until the command returns
    double disposed = 0;  // until the sources are off the disk too
};

MoveTimes moveAll(bool withImageReferences)
{
    QTemporaryDir temp;
    const DataDirectory data(temp.path());
    const QList<MessageRow> rows = fill(data, withImageReferences);
    Disposal disposal;
    MessageMover mover(data);
    mover.setDisposal(&disposal);
    QElapsedTimer timer;
    timer.start();
    const auto moved = mover.moveMarked(MessageFolder::Inbox, MessageFolder::Sent, rows);
    MoveTimes times;
    times.command = double(timer.nsecsElapsed()) / 1e6;
    disposal.wait();
    times.disposed = double(timer.nsecsElapsed()) / 1e6;
    if (moved.size() != messageCount)
        std::exit(1);
    return times;
}

double renameAll()
{
    QTemporaryDir temp;
    const DataDirectory data(temp.path());
    fill(data, true);
    const QString inbox = data.folderPath(MessageFolder::Inbox);
    const QString sent = data.folderPath(MessageFolder::Sent);
    QElapsedTimer timer;
    timer.start();
    for (int i = firstNumber; i < firstNumber + messageCount; ++i) {
        const QString n = QString::number(i);
        if (!QFile::rename(inbox + u'/' + n + QStringLiteral(".html"), sent + u'/' + n + QStringLiteral(".html"))
            || !QDir().rename(inbox + u'/' + n, sent + u'/' + n))
            std::exit(1);
    }
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main()
{
    // The machine is shared, and a sync waits for everyone's writing: the
    // rounds take turns, so that each sees much the same load, and the best
    // of each is compared.
    constexpr int rounds = 3;
    double baseline = 0;
    MoveTimes plain;
    MoveTimes repointed;
    for (int round = 1; round <= rounds; ++round) {
        const double b = renameAll();
        const MoveTimes p = moveAll(false);
        const MoveTimes r = moveAll(true);
        std::printf("round %d: renames %.1f ms, move %.1f ms, move re-pointing %.1f ms (%.1fx)\n", round, b,
                    p.command, r.command, r.command / b);
        if (round == 1 || b < baseline)
            baseline = b;
        if (round == 1 || p.command < plain.command)
            plain = p;
        if (round == 1 || r.command < repointed.command)
            repointed = r;
    }
    std::printf("best of %d rounds:\n", rounds);
    std::printf("baseline, rename file and directory: %8.1f ms\n", baseline);
    std::printf("move, no image references:           %8.1f ms (sources off the disk after %.0f ms)\n",
                plain.command, plain.disposed);
    std::printf("move, image references re-pointed:   %8.1f ms (each re-pointed file on the disk before its "
                "name; sources off the disk after %.0f ms)\n",
                repointed.command, repointed.disposed);
    std::printf("move: %.0f ms for %d messages, %.1fx (target: plain renames %.0f ms, 3x)\n", repointed.command,
                messageCount, repointed.command / baseline, baseline);
    return 0;
}
