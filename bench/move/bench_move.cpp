// Moving 1,000 marked messages with their directories from Inbox to Sent,
// against a plain baseline that only renames the same files and directories.
// Both start with the written messages on the disk, so that neither waits for
// the other's writing. The move runs as the window runs it, with the sources
// taken off the disk in the background once it has ended; the time until
// that is done is printed beside it.
//
// A third figure is the floor under the move: the same steps on the files
// (stage each copy, name it, set the source aside) as bare system calls in
// the same batches, with nothing else around them and no sync at all. No
// move that copies before it removes can take less.
#include "app/store/Disposal.h"
#include "app/store/MessageMover.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// The move's own steps on the files, batch by batch as the mover takes them,
// as bare system calls: for each message, a look at its directory and its
// file, a staging directory in the target holding second names of the
// attachments and a new copy of the file (written, as a re-pointed file
// is), then both given their names; the batch before's sources set aside
// into a hidden directory of their folder. Nothing is synced.
double bareSteps()
{
    QTemporaryDir temp;
    const DataDirectory data(temp.path());
    fill(data, true);
    const int inbox = ::open(QFile::encodeName(data.folderPath(MessageFolder::Inbox)).constData(), O_RDONLY | O_DIRECTORY);
    const int sent = ::open(QFile::encodeName(data.folderPath(MessageFolder::Sent)).constData(), O_RDONLY | O_DIRECTORY);
    if (inbox < 0 || sent < 0)
        std::exit(1);
    auto must = [](bool done) {
        if (!done)
            std::exit(1);
    };
    static char entries[16 * 1024];
    static char bytes[16 * 1024];
    QElapsedTimer timer;
    timer.start();
    int first = firstNumber;
    int previous = first;
    int batch = MessageMover::BatchSize;
    int number = 0;
    for (int round = 0; previous < firstNumber + messageCount; ++round) {
        const int end = std::min(first + batch, firstNumber + messageCount);
        batch = std::min(batch * 2, MessageMover::LargestBatch);
        for (int i = first; i < end; ++i) {
            const QByteArray n = QByteArray::number(i);
            const int directory = ::openat(inbox, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            must(directory >= 0);
            while (::syscall(SYS_getdents64, directory, entries, sizeof entries) > 0) {
            }
            const int file = ::openat(inbox, (n + ".html").constData(), O_RDONLY);
            ssize_t size = 0;
            for (ssize_t got; (got = ::read(file, bytes + size, sizeof bytes - size)) > 0;)
                size += got;
            ::close(file);
            const QByteArray staging = ".moving-" + n;
            must(::mkdirat(sent, staging.constData(), 0700) == 0);
            for (const char *name : {"logo.png", "report.pdf"})
                must(::linkat(directory, name, sent, (staging + '/' + name).constData(), 0) == 0);
            const int copy = ::openat(sent, (staging + "/.message").constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            must(copy >= 0 && ::fchmod(copy, 0600) == 0 && ::write(copy, bytes, size_t(size)) == size);
            ::close(copy);
            ::close(directory);
        }
        const QByteArray bin = ".removing-" + QByteArray::number(round);
        if (previous < first)
            must(::mkdirat(inbox, bin.constData(), 0700) == 0);
        for (int i = previous; i < first; ++i) {
            const QByteArray n = QByteArray::number(i);
            must(::renameat2(inbox, (n + ".html").constData(), inbox, (bin + '/' + n + ".html").constData(),
                             RENAME_NOREPLACE) == 0);
            must(::renameat2(inbox, n.constData(), inbox, (bin + '/' + n).constData(), RENAME_NOREPLACE) == 0);
        }
        for (int i = first; i < end; ++i, ++number) {
            const QByteArray n = QByteArray::number(number);
            must(::renameat2(sent, (".moving-" + QByteArray::number(i)).constData(), sent, n.constData(),
                             RENAME_NOREPLACE) == 0);
            must(::renameat2(sent, (n + "/.message").constData(), sent, (n + ".html").constData(), RENAME_NOREPLACE)
                 == 0);
        }
        previous = first;
        first = end;
    }
    const double elapsed = timer.nsecsElapsed() / 1e6;
    ::close(inbox);
    ::close(sent);
    return elapsed;
}

} // namespace

int main()
{
    // The machine is shared, and a sync waits for everyone's writing: the
    // rounds take turns, so that each sees much the same load, and the best
    // of each is compared.
    constexpr int rounds = 3;
    double baseline = 0;
    double floor = 0;
    MoveTimes plain;
    MoveTimes repointed;
    for (int round = 1; round <= rounds; ++round) {
        const double b = renameAll();
        const MoveTimes p = moveAll(false);
        const MoveTimes r = moveAll(true);
        const double f = bareSteps();
        std::printf("round %d: renames %.1f ms, move %.1f ms, move re-pointing %.1f ms (%.1fx), its steps bare %.1f ms "
                    "(%.1fx)\n",
                    round, b, p.command, r.command, r.command / b, f, f / b);
        if (round == 1 || b < baseline)
            baseline = b;
        if (round == 1 || f < floor)
            floor = f;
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
    std::printf("floor, the same steps as bare system calls, unsynced: %8.1f ms (%.1fx)\n", floor, floor / baseline);
    std::printf("move: %.0f ms for %d messages, %.1fx (target: plain renames %.0f ms, 3x; the steps alone %.1fx)\n",
                repointed.command, messageCount, repointed.command / baseline, baseline, floor / baseline);
    return 0;
}
