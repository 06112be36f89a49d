/*
 * Builds message files in the mail folder layout, records what a data directory holds before and
 * during an operation, and checks a directory left after an interruption for lost or damaged
 * content. A message is seven CRLF header lines followed by an HTML body, with its attachments and
 * images in a subfolder named after its number. Catalogue::learn must first be called with
 * beforeOperation true and may then be called again with false. The later calls only narrow the
 * set of messages that must survive, and they widen the sets of accepted bodies and settings
 * contents. inspect compares a directory against that catalogue, and snapshot maps a whole tree
 * for exact comparison.
 */
#include "tests/killcampaign/CampaignFolders.h"

#include "app/store/FolderLister.h"
#include "common/FileError.h"
#include "common/MessageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace CampaignFolders {

namespace {

// Only these four folders are walked by learn and inspect; anything else under the data directory
// is not examined.
const QList<MessageFolder> Folders = {MessageFolder::Inbox, MessageFolder::Sent, MessageFolder::Drafts,
                                      MessageFolder::Removed};

// An unreadable file and an empty one both give an empty array, so callers cannot tell them apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed open or a short write ends the whole run through qFatal rather than leaving a fixture
// half written.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

QByteArray settingsBytes(const QString &path)
{
    // The maker's address in "update_info.txt" names the test server's port,
    // which differs from run to run.
    static const QRegularExpression port(QStringLiteral("127\\.0\\.0\\.1:[0-9]+"));
    return QString::fromLatin1(readFile(path)).replace(port, QStringLiteral("127.0.0.1:port")).toLatin1();
}

namespace {

// The body after the seven header lines, or a null array for a file that
// does not have them.
QByteArray bodyOf(const QByteArray &bytes)
{
    // For a file written by message() the seven lines run from "<!>" to "<!3KB>". With only six
    // CRLFs the loop returns a null array, and idOf then finds no ID.
    qsizetype at = 0;
    for (int line = 0; line < 7; ++line) {
        at = bytes.indexOf("\r\n", at);
        if (at < 0)
            return {};
        at += 2;
    }
    return bytes.mid(at);
}

// Blanks every src value, so src="4/a.png" and src="9/a.png" compare equal. Bodies stay comparable
// after a message has been renumbered; the references themselves are checked separately in
// inspect.
QByteArray normalised(const QByteArray &body)
{
    static const QRegularExpression source(QStringLiteral("src=(\"[^\"]*\"|'[^']*')"),
                                           QRegularExpression::CaseInsensitiveOption);
    return QString::fromLatin1(body).replace(source, QStringLiteral("src=\"\"")).toLatin1();
}

// Takes the first "ID-" marker; with none it returns an empty string, which callers treat as a
// file that is not a catalogued message.
QString idOf(const QByteArray &body)
{
    static const QRegularExpression marker(QStringLiteral("ID-[A-Za-z0-9]+"));
    return marker.match(QString::fromLatin1(body)).captured(0);
}

// "N/name" references of the body into a local directory.
QList<std::pair<QString, QString>> localReferences(const QByteArray &body)
{
    // The directory part may not contain ':' or '/', so absolute addresses are skipped and only
    // one level is accepted. For example src="3/logo.png" gives the pair ("3", "logo.png").
    static const QRegularExpression reference(QStringLiteral("src=[\"']([^\"':/]+)/([^\"'/]+)[\"']"),
                                              QRegularExpression::CaseInsensitiveOption);
    QList<std::pair<QString, QString>> found;
    auto it = reference.globalMatch(QString::fromLatin1(body));
    while (it.hasNext()) {
        const auto m = it.next();
        found.append({m.captured(1), m.captured(2)});
    }
    return found;
}

QStringList plainEntries(const QString &path, QDir::Filters filters)
{
    // Hidden entries are included so that dot files can be counted as leftovers, and sorting by
    // name makes the walk order repeatable.
    return QDir(path).entryList(filters | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

// The second header line lists the attachment names, each followed by '|'. The fourth line carries
// "Sender 0" when unread is true and "Sender 1" otherwise, and each image is referenced as
// number/name.
QByteArray message(const QString &id, int number, const QStringList &attachments, const QStringList &images,
                   bool unread)
{
    QByteArray bytes = "<!>\r\n<!";
    for (const QString &name : attachments)
        bytes += name.toUtf8() + '|';
    bytes += ">\r\n<!>\r\n<!|" + id.toUtf8() + "@x.test|Sender " + (unread ? "0" : "1")
        + ">\r\n<!Subject " + id.toUtf8() + ">\r\n<!Mar 02>\r\n<!3KB>\r\n<html><body><p>" + id.toUtf8()
        + "</p>";
    for (const QString &image : images)
        bytes += "<img src=\"" + QByteArray::number(number) + '/' + image.toUtf8() + "\">";
    bytes += "<p>end of " + id.toUtf8() + "</p></body></html>";
    return bytes;
}

void addMessage(const QString &folder, int number, const QString &id, const QMap<QString, QByteArray> &attachments,
                const QMap<QString, QByteArray> &images, bool unread)
{
    writeFile(folder + u'/' + QString::number(number) + QStringLiteral(".html"),
              message(id, number, attachments.keys(), images.keys(), unread));
    // A message without attachments or images gets no subfolder at all.
    if (attachments.isEmpty() && images.isEmpty())
        return;
    const QString directory = folder + u'/' + QString::number(number);
    QDir().mkpath(directory);
    // Attachments and images share one subfolder, so an image with the same name as an attachment
    // overwrites it.
    for (const auto *files : {&attachments, &images}) {
        for (auto it = files->cbegin(); it != files->cend(); ++it)
            writeFile(directory + u'/' + it.key(), it.value());
    }
}

// Bodies keep every normalised variant seen under each ID. Subfolder files are keyed by bare file
// name across all folders, so a later file of the same name replaces the recorded bytes.
void Catalogue::learn(const DataDirectory &dir, bool beforeOperation)
{
    QSet<QString> seen;
    for (const MessageFolder f : Folders) {
        const QString folder = dir.folderPath(f);
        for (const QString &name : plainEntries(folder, QDir::Files)) {
            if (!name.endsWith(QStringLiteral(".html")))
                continue;
            const QByteArray body = bodyOf(readFile(folder + u'/' + name));
            const QString id = idOf(body);
            if (id.isEmpty())
                continue;
            bodies[id].insert(normalised(body));
            seen.insert(id);
        }
        for (const QString &sub : plainEntries(folder, QDir::Dirs)) {
            for (const QString &name : plainEntries(folder + u'/' + sub, QDir::Files))
                files.insert(name, readFile(folder + u'/' + sub + u'/' + name));
        }
    }
    // A message present before and after the complete operation must be
    // found whole after any interruption of it; one that the operation
    // erases may be gone, one that it creates may not be there yet.
    if (beforeOperation) {
        // The first call fixes the candidate set, and every later call intersects it with what is
        // present then. A message must be present at every learn call to be required whole
        // afterwards.
        mustSurvive = seen;
        installedBefore = readFile(dir.root() + QStringLiteral("/SETTINGS/update.txt"));
    }
    else
        mustSurvive &= seen;
    const QString settings = dir.root() + QStringLiteral("/SETTINGS");
    for (const QString &name : plainEntries(settings, QDir::Files)) {
        // this-> is needed because the local settings path shadows the member map.
        this->settings[name].insert(settingsBytes(settings + u'/' + name));
        if (beforeOperation)
            settingsBefore.insert(name);
    }
}

// With partialFiles true, a missing or empty attachment or image file is still accepted as whole.
Findings inspect(const DataDirectory &dir, const Catalogue &catalogue, bool partialFiles)
{
    Findings findings;
    QSet<QString> foundWhole;
    // A file is whole only if its bytes equal those learned under its bare name; a name never
    // learned fails.
    auto fileIsWhole = [&](const QString &path, const QString &name) {
        if (!QFileInfo(path).isFile())
            return partialFiles;
        const QByteArray bytes = readFile(path);
        if (partialFiles && bytes.isEmpty())
            return true;
        return catalogue.files.contains(name) && catalogue.files.value(name) == bytes;
    };

    for (const MessageFolder f : Folders) {
        const QString folder = dir.folderPath(f);
        const QString folderName = QFileInfo(folder).fileName();
        for (const QString &name : plainEntries(folder, QDir::AllEntries)) {
            const QString path = folder + u'/' + name;
            // Dot names are counted as leftovers, never as losses.
            if (name.startsWith(u'.')) {
                ++findings.leftovers;
                continue;
            }
            // These two names are reported as losses wherever they appear in a folder.
            if (name == QStringLiteral("tamp") || name == QStringLiteral("tamp.html")) {
                findings.losses << folderName + u'/' + name + QStringLiteral(" left behind");
                continue;
            }
            if (QFileInfo(path).isDir()) {
                for (const QString &file : plainEntries(path, QDir::AllEntries)) {
                    if (file.startsWith(u'.'))
                        ++findings.leftovers;
                    else if (!fileIsWhole(path + u'/' + file, file))
                        findings.losses << folderName + u'/' + name + u'/' + file + QStringLiteral(" cut");
                }
                continue;
            }
            if (!name.endsWith(QStringLiteral(".html"))) {
                ++findings.leftovers; // a stray file, never listed
                continue;
            }
            const QByteArray bytes = readFile(path);
            const QByteArray body = bodyOf(bytes);
            const QString id = idOf(body);
            // The body must equal one of the variants recorded for its ID; an unknown ID has no
            // variants and fails.
            if (id.isEmpty() || !catalogue.bodies.value(id).contains(normalised(body))) {
                findings.losses << folderName + u'/' + name + QStringLiteral(" cut or unknown");
                continue;
            }
            bool whole = true;
            // Strips ".html", so "12.html" gives "12", the subfolder its files belong in.
            const QString number = name.chopped(5);
            const QStringList headerLines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
            const QString attachments = MessageFile::stripHeaderLine(headerLines.value(1));
            // SkipEmptyParts drops the empty piece after the trailing '|'.
            for (const QString &attachment : attachments.split(u'|', Qt::SkipEmptyParts)) {
                if (!fileIsWhole(folder + u'/' + number + u'/' + attachment, attachment)) {
                    findings.losses << folderName + u'/' + name + QStringLiteral(": attachment ") + attachment
                                           + QStringLiteral(" missing or cut");
                    whole = false;
                }
            }
            for (const auto &[directory, image] : localReferences(body)) {
                // An image counts only when it points into the message's own numbered subfolder
                // and that file is whole.
                if (directory != number || !fileIsWhole(folder + u'/' + directory + u'/' + image, image)) {
                    findings.losses << folderName + u'/' + name + QStringLiteral(": image ") + directory + u'/'
                                           + image + QStringLiteral(" does not show its own file");
                    whole = false;
                }
            }
            // Only messages whose body, attachments and images all check out count toward
            // mustSurvive.
            if (whole)
                foundWhole.insert(id);
        }
        // The next start lists every message file.
        try {
            QList<MessageRow> rows;
            FolderLister lister(folder);
            lister.list(ListMode::Full, &rows);
            if (rows.size() != lister.messageFileNames().size())
                findings.losses << folderName + QStringLiteral(" lists ") + QString::number(rows.size())
                                       + QStringLiteral(" rows");
        } catch (const FileError &e) {
            findings.losses << folderName + QStringLiteral(" cannot be listed: ") + e.message();
        }
    }
    // Each surviving ID must have been found whole in at least one of the folders.
    for (const QString &id : catalogue.mustSurvive) {
        if (!foundWhole.contains(id))
            findings.losses << id + QStringLiteral(" lost");
    }
    const QString settings = dir.root() + QStringLiteral("/SETTINGS");
    for (auto it = catalogue.settings.cbegin(); it != catalogue.settings.cend(); ++it) {
        const QString path = settings + u'/' + it.key();
        // A present settings file must match some recorded variant. An absent one counts as lost
        // only if it existed before the operation.
        if (QFileInfo::exists(path) && !it.value().contains(settingsBytes(path)))
            findings.losses << QStringLiteral("SETTINGS/") + it.key() + QStringLiteral(" damaged");
        else if (!QFileInfo::exists(path) && catalogue.settingsBefore.contains(it.key()))
            findings.losses << QStringLiteral("SETTINGS/") + it.key() + QStringLiteral(" lost");
    }
    // Files that were never learned count as unknown, and dot files count as leftovers.
    for (const QString &name : plainEntries(settings, QDir::Files)) {
        if (!name.startsWith(u'.') && !catalogue.settings.contains(name))
            findings.losses << QStringLiteral("SETTINGS/") + name + QStringLiteral(" unknown");
        else if (name.startsWith(u'.'))
            ++findings.leftovers;
    }
    // A downloaded driver is placed whole or not at all, and the installed
    // release's date advances only with it in place.
    const QString driver = dir.root() + QStringLiteral("/librovix2.so");
    // A driver file that is present must match the expected bytes exactly.
    if (QFileInfo::exists(driver) && readFile(driver) != catalogue.driver)
        findings.losses << QStringLiteral("librovix2.so cut");
    const QString installed = settings + QStringLiteral("/update.txt");
    // Applies only when update.txt existed before; a change to it with no driver present is a
    // loss.
    if (!catalogue.installedBefore.isEmpty() && QFileInfo::exists(installed)
        && readFile(installed) != catalogue.installedBefore && !QFileInfo::exists(driver))
        findings.losses << QStringLiteral("update.txt advanced without the driver");
    // Any root file other than the driver and its ".release" companion counts as a leftover.
    for (const QString &name : plainEntries(dir.root(), QDir::Files)) {
        if (name != QStringLiteral("librovix2.so") && name != QStringLiteral("librovix2.so.release"))
            ++findings.leftovers;
    }
    return findings;
}

// Directories appear with a trailing '/' and an empty value, and their contents are keyed by
// relative path, for example "Inbox/" and then "Inbox/3.html".
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> entries;
    for (const QString &name : plainEntries(root, QDir::AllEntries)) {
        const QString path = root + u'/' + name;
        if (QFileInfo(path).isDir()) {
            entries.insert(name + u'/', {});
            const auto inner = snapshot(path);
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                entries.insert(name + u'/' + it.key(), it.value());
        } else {
            entries.insert(name, readFile(path));
        }
    }
    return entries;
}

} // namespace CampaignFolders
