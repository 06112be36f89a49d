// The header rewriters: flag, mark read, mark unread and the re-pointing of
// image references when a message changes its number. Each may change only
// what it names and must keep every other line byte for byte.

#include "fuzz/FuzzSupport.h"

#include "common/MessageFile.h"
#include "common/TextFile.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// Writes the input's remaining bytes as message file "3" in the private folder, applies one
// rewrite picked from the input, then reads the file back and compares it line by line with what
// was written. FuzzedDataProvider takes its integral values from the end of the data, so the last
// byte picks the rewrite and the one before it the flag. Lines are split from Latin-1 text, so
// each byte becomes one character and any changed byte shows up as a changed line. Flag and the
// two markings are checked line by line; re-pointing is checked only by its line count and the
// references left in it.
QStringList rawLines(const QByteArray &bytes)
{
    return TextFile::splitLines(QString::fromLatin1(bytes));
}

// The order matters: input values 0 to 3 are cast straight into these four cases.
enum class Rewrite { Flag, MarkRead, MarkUnread, Repoint };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    // Taken from the end of the input, so a message file as seed keeps its start.
    const auto rewrite = Rewrite(provider.ConsumeIntegralInRange(0, 3));
    // For a range of three, one byte modulo three picks the flag: a seed whose second-to-last byte
    // is 1 gets one blank.
    static const QString flags[] = { QString(), QStringLiteral(" "), QStringLiteral("  ") };
    const QString flag = flags[provider.ConsumeIntegralInRange(0, 2)];
    const std::string rest = provider.ConsumeRemainingBytesAsString();
    const QByteArray before(rest.data(), qsizetype(rest.size()));

    const QString folder = Fuzz::privateFolder();
    // The file is named "3" so that the re-pointing to "40" has references to move.
    const QString path = MessageFile::filePath(folder, QStringLiteral("3"));
    Fuzz::writeFile(path, before);
    // Read before any rewrite, so the sender can be compared after a marking.
    const MessageHeader headerBefore = MessageFile::readHeader(path);

    int atLeast = 0;
    QString changed;
    switch (rewrite) {
    case Rewrite::Flag:
        MessageFile::setFlag(path, flag);
        atLeast = 3;
        break;
    case Rewrite::MarkRead:
        changed = MessageFile::markRead(path, flag);
        atLeast = 4;
        break;
    case Rewrite::MarkUnread:
        changed = MessageFile::markUnread(path, flag);
        atLeast = 4;
        break;
    case Rewrite::Repoint:
        MessageFile::repointImageReferences(folder, QStringLiteral("3"), QStringLiteral("40"));
        break;
    }

    const QByteArray after = Fuzz::readFile(path);
    const QStringList linesBefore = rawLines(before);
    const QStringList linesAfter = rawLines(after);
    Fuzz::check(after.isEmpty() || after.endsWith("\r\n"), "a rewritten file ends its last line");
    const MessageHeader headerAfter = MessageFile::readHeader(path);

    if (rewrite == Rewrite::Repoint) {
        Fuzz::check(linesAfter.size() == linesBefore.size(), "re-pointing keeps the number of lines");
        const QString text = QString::fromLatin1(after);
        Fuzz::check(!text.contains(QStringLiteral("src=\"3/")) && !text.contains(QStringLiteral("src='3/"))
                        && !text.contains(QStringLiteral("SRC=\"3/")) && !text.contains(QStringLiteral("Src=\"3/")),
                    "no image reference points at the old number");
        return 0;
    }

    // For example, a two-line file given a flag must come back with three lines, and a ten-line
    // file with ten.
    Fuzz::check(linesAfter.size() == qMax(linesBefore.size(), qsizetype(atLeast)),
                "a rewriter adds only the lines it needs");
    for (qsizetype i = 0; i < linesAfter.size(); ++i) {
        if (i == 2 || (i == 3 && !changed.isNull()))
            continue;
        // A line the rewriter added past the old end must be empty.
        const QString old = i < linesBefore.size() ? linesBefore.at(i) : QString();
        Fuzz::check(linesAfter.at(i) == old, "a rewriter keeps every line it does not name",
                    QStringLiteral("line %1").arg(i + 1));
    }
    Fuzz::check(headerAfter.flag == flag, "line 3 holds the flag");

    if (rewrite == Rewrite::MarkUnread) {
        Fuzz::check(MessageFile::isUnread(headerAfter.correspondent), "a message marked unread lists as unread");
        Fuzz::check(MessageFile::middleText(headerAfter.correspondent)
                        == MessageFile::middleText(headerBefore.correspondent),
                    "marking unread keeps the sender",
                    headerBefore.correspondent + QStringLiteral(" -> ") + headerAfter.correspondent);
    }
    if (rewrite == Rewrite::MarkRead) {
        // A middle text that itself begins with the marker lists as unread
        // after one marker is read off; anything else is read now, its
        // middle text kept.
        const QString middle = MessageFile::middleText(headerBefore.correspondent);
        if (!middle.startsWith(u'|')) {
            Fuzz::check(!MessageFile::isUnread(headerAfter.correspondent), "a message marked read lists as read",
                        headerBefore.correspondent);
            Fuzz::check(MessageFile::middleText(headerAfter.correspondent) == middle, "marking read keeps the sender",
                        headerBefore.correspondent + QStringLiteral(" -> ") + headerAfter.correspondent);
        }
    }
    Fuzz::check(changed.isNull() || headerAfter.correspondent == changed,
                "the new line 4 returned is the one written");
    return 0;
}
