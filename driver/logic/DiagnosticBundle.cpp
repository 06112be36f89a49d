/*
 * Writes a diagnostic folder for a page step: the page text and its address with account
 * passwords, password and hidden field values, queries and fragments removed, an optional
 * screenshot, and a report that lists what was removed. Secrets are replaced in the full text
 * before addresses are cut. Folders are created owner-only under a root and named by time and
 * step, and after each write only the newest Kept bundles are left.
 */
#include "driver/logic/DiagnosticBundle.h"

#include "common/FileError.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Execute on a folder is what lets its owner enter it.
constexpr QFileDevice::Permissions PrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Every form a secret may take in a page or an address.
QStringList secretForms(const QString &secret)
{
    // For example, "a b&c" gives "a b&c", "a b&amp;c", "a%20b%26c" and "a+b%26c"; the
    // ampersand-only form equals the HTML-escaped one and is dropped as a duplicate.
    QStringList forms{secret, secret.toHtmlEscaped(),
                      QString::fromLatin1(QUrl::toPercentEncoding(secret)),
                      QString::fromLatin1(QUrl::toPercentEncoding(secret, " ")).replace(u' ', u'+'),
                      QString(secret).replace(u'&', u"&amp;"_s)};
    forms.removeDuplicates();
    // The longest first, so that a form holding another is replaced whole.
    std::sort(forms.begin(), forms.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return forms;
}

QString withoutSecrets(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        for (const QString &form : secretForms(secret))
            text.replace(form, DiagnosticBundle::Removed);
    }
    return text;
}

void makePrivateFolder(const QString &path)
{
    // mkpath also succeeds for a folder that already exists, whose permissions are then narrowed
    // as well.
    if (!QDir().mkpath(path))
        throw FileError(path, u"The folder cannot be created"_s);
    QFile::setPermissions(path, PrivateFolder);
}

bool isBundleName(const QString &name)
{
    // Only names shaped like the ones write gives (eight digits, six, three, then lowercase
    // letters and hyphens) match, so other folders under the root are never pruned.
    static const QRegularExpression pattern(u"^\\d{8}-\\d{6}-\\d{3}-[a-z-]+$"_s);
    return pattern.match(name).hasMatch();
}

} // namespace

namespace DiagnosticBundle {

QString scrub(const QString &text, const QStringList &secrets, int *fieldsBlanked)
{
    // A field's value written in the page: the password a page echoes back,
    // a hidden token that stands for the session.
    static const QRegularExpression inputTag(
        u"<INPUT(?:\\s+[^\\s=>]+(?:=(?:\"[^\"]*\"|'[^']*'|[^\\s>]*))?)*\\s*/?>"_s,
        QRegularExpression::CaseInsensitiveOption);
    // The type must be followed by a quote, a space, '>' or '/', so a type such as "hiddenx" does
    // not count.
    static const QRegularExpression secretType(u"\\stype=(?:\"|')?(?:password|hidden)(?:\"|'|\\s|>|/)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression valueAttribute(u"(\\svalue=)(?:\"[^\"]*\"|'[^']*'|[^\\s>]*)"_s,
                                                   QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (auto it = inputTag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        QString tag = match.captured();
        // A tag is changed and counted only when it is a password or hidden field that has a
        // value; \1 keeps the " value=" part, so type=password value="x" becomes type=password
        // value= followed by Removed.
        if (secretType.match(tag).hasMatch() && valueAttribute.match(tag).hasMatch()) {
            tag.replace(valueAttribute, u"\\1"_s + Removed);
            if (fieldsBlanked)
                ++*fieldsBlanked;
        }
        out += tag;
        from = match.capturedEnd();
    }
    // Text after the last INPUT tag is copied as it stands.
    out += QStringView(text).mid(from);
    // Secrets are then replaced across the whole text, tags and everything outside them.
    return withoutSecrets(out, secrets);
}

QString scrubAddress(const QString &address, const QStringList &secrets)
{
    QUrl url(address, QUrl::TolerantMode);
    // The user info (a name and password written into an address) is dropped only from an address
    // that parses; any other address goes through the secret replacement alone.
    if (url.isValid())
        url.setUserInfo(QString());
    return withoutSecrets(url.isValid() ? url.toString(QUrl::FullyEncoded) : address, secrets);
}

QString stripAddress(const QString &address, Stripped *stripped)
{
    QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid()) {
        // Not an address a browser would read: cut it where one would.
        const qsizetype cut = address.indexOf(QRegularExpression(u"[?#]"_s));
        // For example, "x?y#z" becomes "x".
        return cut < 0 ? address : address.left(cut);
    }
    if (stripped) {
        // Only the names of the query items are kept for the report: "a=1&b&=2" gives "a", "b" and
        // an empty name.
        const QStringList items = url.query(QUrl::FullyDecoded).split(u'&', Qt::SkipEmptyParts);
        for (const QString &item : items)
            stripped->queryNames.append(item.section(u'=', 0, 0));
        stripped->fragment = url.hasFragment();
    }
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

QString stripPageAddresses(const QString &text, Stripped *stripped)
{
    // An attribute that holds an address, quoted either way or not at all,
    // and an absolute address anywhere else in the text.
    static const QRegularExpression addresses(
        u"(\\b(?:href|src|action|formaction|background|data|poster|cite|longdesc|srcset|ping)\\s*=\\s*)"
        "(\"[^\"]*\"|'[^']*'|[^\\s>]+)"
        "|\\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\\s\"'<>]+"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cutAt(u"[?#]"_s);
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (auto it = addresses.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
        // For an attribute, group 2 holds the value and group 1 the attribute name with its "=";
        // for a bare address, group 1 is empty and the whole match is the value.
        QString value = match.capturedStart(2) >= 0 ? match.captured(2) : match.captured();
        const QChar quote = value.isEmpty() ? QChar() : value.front();
        const bool quoted = quote == u'"' || quote == u'\'';
        // The search starts after an opening quote, and the cut value gets its quote back:
        // href="/a?b=1" becomes href="/a". An address is counted only when something was cut from
        // it.
        const qsizetype cut = value.indexOf(cutAt, quoted ? 1 : 0);
        if (cut >= 0) {
            value = value.left(cut) + (quoted ? QString(quote) : QString());
            if (stripped)
                ++stripped->pageAddresses;
        }
        out += match.captured(1) + value;
    }
    out += QStringView(text).mid(from);
    return out;
}

QString write(const QString &root, const DiagnosticReport &report, const QStringList &secrets)
{
    makePrivateFolder(root);
    const QString base = report.time.toString(u"yyyyMMdd-HHmmss-zzz"_s) + u'-' + PageChanges::stepName(report.step);
    QDir dir(root);
    // Two reports in one millisecond get the next millisecond's name rather
    // than sharing a folder.
    QString name = base;
    QDateTime time = report.time;
    // mkdir fails when the name is taken, and the next millisecond is tried: "...-123-step"
    // becomes "...-124-step". If the root itself is gone, the loop throws.
    while (!dir.mkdir(name)) {
        if (!dir.exists())
            throw FileError(root, u"The folder cannot be written"_s);
        time = time.addMSecs(1);
        name = time.toString(u"yyyyMMdd-HHmmss-zzz"_s) + u'-' + PageChanges::stepName(report.step);
    }
    const QString folder = dir.filePath(name);
    QFile::setPermissions(folder, PrivateFolder);

    Stripped stripped;
    int fieldsBlanked = 0;
    // The address is scrubbed before it is stripped, so a secret in its query is already replaced
    // when the query names are collected.
    const QString address = stripAddress(scrubAddress(report.address, secrets), &stripped);
    const QString page = stripPageAddresses(scrub(report.pageText, secrets, &fieldsBlanked), &stripped);
    // The passwords line is written every time; the lines after it only when something of their
    // kind was found.
    QStringList removed{u"Removed: every password of the accounts, wherever it appeared"_s};
    if (!stripped.queryNames.isEmpty())
        removed.append(u"Removed: the address's query (parameters %1)"_s.arg(stripped.queryNames.join(u", "_s)));
    if (stripped.fragment)
        removed.append(u"Removed: the address's fragment"_s);
    if (stripped.pageAddresses > 0)
        removed.append(u"Removed: the query or fragment of %1 address(es) in the page text"_s.arg(
            stripped.pageAddresses));
    if (fieldsBlanked > 0)
        removed.append(u"Removed: the values of %1 password or hidden field(s)"_s.arg(fieldsBlanked));
    const auto put = [&folder](const QString &file, const QByteArray &bytes) {
        TextFile::writeAtomically(folder + u'/' + file, bytes, TextFile::PrivatePermissions);
    };
    put(PageTextFile, page.toUtf8());
    put(AddressFile, TextFile::joinLines({address}));
    // A report without a screenshot gets no screenshot file.
    if (!report.screenshotPng.isEmpty())
        put(ScreenshotFile, report.screenshotPng);
    // An empty problem marks a missing marker: the first line is then the step's own text and the
    // marker line reads "Missing:"; otherwise it gives the problem and "Found:".
    const bool markerMissing = report.problem.isEmpty();
    put(ReportFile, TextFile::joinLines(QStringList{
                                            markerMissing ? PageChanges::text(report.step) : report.problem,
                                            u"Step: "_s + PageChanges::stepName(report.step),
                                            markerMissing ? u"Missing: "_s + PageChanges::markerName(report.step)
                                                          : u"Found: "_s + PageChanges::markerName(report.step),
                                            u"Address: "_s + address,
                                            u"Time: "_s + report.time.toString(Qt::ISODateWithMs),
                                            u"Program version: "_s + report.programVersion,
                                            u"Passwords and cookies are not part of this report."_s,
                                        }
                                        + removed));

    // The newest bundles stay; the names sort by time.
    QStringList bundles;
    // QDir::Name sorts the fixed-width time names oldest first, and bundles are removed from the
    // front until Kept remain. With Kept at 5 and 7 bundles, the loop removes i = 0 and 1 and
    // stops at 2 + 5 = 7.
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (isBundleName(entry))
            bundles.append(entry);
    }
    for (qsizetype i = 0; i + Kept < bundles.size(); ++i)
        QDir(dir.filePath(bundles.at(i))).removeRecursively();
    return folder;
}

} // namespace DiagnosticBundle
