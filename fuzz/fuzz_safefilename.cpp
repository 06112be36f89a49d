// The name sanitiser: any name a page gives becomes a plain file name inside
// the message directory, and claiming it creates a file there and nowhere else.

#include "fuzz/FuzzSupport.h"

#include "common/SafeFileName.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Tells whether the name is a Windows device name, whatever follows its first dot. The stem before
// the first dot is trimmed and upper-cased, then compared with CON, PRN, AUX and NUL, or tested
// for being four characters, starting COM or LPT, and ending in a digit. For example "lpt9.doc"
// gives the stem "LPT9" and counts, while "COM10" has five characters and does not.
bool isReserved(const QString &name)
{
    QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList reserved = { QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                          QStringLiteral("NUL") };
    return reserved.contains(stem)
        || (stem.size() == 4 && (stem.startsWith(QStringLiteral("COM")) || stem.startsWith(QStringLiteral("LPT")))
            && stem[3].isDigit());
}

// Asserts every rule that a sanitised name keeps. An image name must also hold only letters,
// digits, dots, hyphens and underscores, so it can stand in a link unescaped.
void checkName(const QString &name, SafeFileName::Use use)
{
    Fuzz::check(!name.isEmpty(), "a name is never empty");
    Fuzz::check(name.toUtf8().size() <= SafeFileName::MaxUtf8Bytes, "a name fits the file system", name);
    // A lone surrogate cannot survive a round trip through UTF-8, so equality after the round trip
    // shows the name holds only whole characters.
    Fuzz::check(QString::fromUtf8(name.toUtf8()) == name, "a name is whole characters", name);
    Fuzz::check(!name.startsWith(u'.') && !name.endsWith(u'.') && !name.startsWith(u' ') && !name.endsWith(u' '),
                "no dot or space at either end", name);
    Fuzz::check(!isReserved(name), "no reserved device name", name);
    for (QChar c : name) {
        Fuzz::check(c.unicode() >= 0x20 && c.unicode() != 0x7f && !QStringLiteral("/\\:*?\"<>|").contains(c)
                        && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format,
                    "no separator, control or refused character", name);
        if (use == SafeFileName::Use::Image)
            Fuzz::check(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_',
                        "an image name needs no escaping in a link", name);
    }
}

} // namespace

// The second reading takes size / 2 units, so an odd final byte is dropped. Every reading is
// sanitised for both uses, and each result must also claim and remove cleanly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As UTF-8 the way pages arrive, and as raw UTF-16 units, which can hold
    // what no decoder makes: lone surrogates, any control character.
    const QString names[] = {
        Fuzz::textOf(data, size),
        QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)),
    };

    const QString directory = Fuzz::privateFolder() + QStringLiteral("/message");
    // The directory is static, so it is made only once per process and every later input reuses
    // it.
    static const bool made = QDir().mkpath(directory);
    Fuzz::check(made, "the message directory can be made");

    for (const QString &raw : names) {
        for (auto use : { SafeFileName::Use::Attachment, SafeFileName::Use::Image }) {
            const QString name = SafeFileName::sanitize(raw, use, QStringLiteral("attachment"));
            checkName(name, use);
            // The variant numbered 2 must be a different name and still hold no separator.
            const QString second = SafeFileName::variant(name, 2);
            Fuzz::check(!second.contains(u'/') && second != name, "a variant is another plain name", second);

            // The claim must create a real file directly inside the directory. Removing that file
            // afterwards lets each claim start again from the same empty directory.
            const QString claimed = SafeFileName::claim(directory, name);
            Fuzz::check(!claimed.isEmpty(), "a safe name can be claimed", name);
            const QFileInfo file(directory + u'/' + claimed);
            Fuzz::check(file.isFile() && file.absolutePath() == directory, "the claimed file lies in the directory",
                        claimed);
            QFile::remove(file.filePath());
        }
    }
    return 0;
}
