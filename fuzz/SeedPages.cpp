// zentrio_fuzz_seeds <service data file> <folder>
//
// Seed inputs for the harnesses, made by the local web-mail service's own
// page templates in every markup style: the login, inbox and message pages and
// the attachment pages, a message with hostile names and broken markup, and
// the message files the driver stores from them. Each harness's seeds go to
// <folder>/<harness>/. Pages are kept small (a few inbox rows), since
// libFuzzer explores short inputs fastest.

#include "driver/logic/HtmlText.h"
#include "driver/logic/InboxParser.h"
#include "driver/logic/InboxTable.h"
#include "driver/logic/MessagePage.h"
#include "common/SafeFileName.h"

#include "common/MessageFile.h"
#include "service/PageTemplates.h"
#include "service/ServiceState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace {

const std::string Base = "http://127.0.0.1:8025";
const std::string AccountAddress = "anna@webmail.test";
constexpr std::size_t InboxRows = 3;

class SeedWriter
{
public:
    explicit SeedWriter(QString folder) : m_folder(std::move(folder)) {}

    bool write(const QString &harness, const QString &name, const QByteArray &bytes)
    {
        const QString dir = m_folder + u'/' + harness;
        QFile file(dir + u'/' + name);
        if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
            m_ok = false;
            return false;
        }
        ++m_count;
        return true;
    }
    void writeToAll(const QStringList &harnesses, const QString &name, const QByteArray &bytes)
    {
        for (const QString &harness : harnesses)
            write(harness, name, bytes);
    }

    bool ok() const { return m_ok; }
    int count() const { return m_count; }

private:
    QString m_folder;
    bool m_ok = true;
    int m_count = 0;
};

// The page as the driver reads it: its serializer writes the browser's
// document with upper-case tag names, plain attribute values unquoted, others
// in double quotes, and CR LF line ends. Close enough for seeds: the
// document's tree repairs are not made.
QString serialized(const QString &html)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9#._:\\-]+$"));
    auto lineEnds = [](QString text) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    };
    QString out;
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= html.size()) {
            out += lineEnds(html.mid(i));
            break;
        }
        out += lineEnds(html.mid(i, lt - i));
        const QChar next = html[lt + 1];
        const qsizetype gt = html.indexOf(u'>', lt);
        if (gt < 0) {
            out += lineEnds(html.mid(lt));
            break;
        }
        if (next == u'/') {
            out += QStringLiteral("</") + html.mid(lt + 2, gt - lt - 2).trimmed().toUpper() + u'>';
            i = gt + 1;
        } else if (next.isLetter()) {
            qsizetype end = 0;
            const QList<HtmlText::Attribute> attributes = HtmlText::attributes(html, lt, &end);
            qsizetype nameEnd = lt + 1;
            while (nameEnd < html.size() && html[nameEnd].isLetterOrNumber())
                ++nameEnd;
            out += u'<' + html.mid(lt + 1, nameEnd - lt - 1).toUpper();
            for (const HtmlText::Attribute &attribute : attributes) {
                const QString value = HtmlText::decodeReferences(attribute.value);
                out += u' ' + attribute.name + u'=';
                out += plain.match(value).hasMatch() ? value
                                                     : u'"' + lineEnds(QString(value).replace(u'"', QStringLiteral("&quot;"))) + u'"';
            }
            out += u'>';
            i = end + 1;
        } else {
            // A declaration or a comment: the document keeps no doctype text.
            i = gt + 1;
        }
    }
    return out;
}

// The message file the driver stores from an inbox row and its message page.
QByteArray storedMessage(MessageRecord record, const QString &messagePage)
{
    ReadAttachmentList(record, messagePage);
    QStringList names;
    for (const QString &name : record.Attachments[1]) {
        if (!name.isEmpty())
            names << SafeFileName::sanitize(name, SafeFileName::Use::Attachment, QStringLiteral("attachment"));
    }
    return MessageFile::compose(MessagePage::downloadHeader(record, names), MessagePage::cutMessage(messagePage));
}

void writeStyle(ServiceState &state, MarkupStyle style, const QString &tag, std::size_t rows, SeedWriter &out)
{
    state.setMarkupStyle(style);
    const QString prefix = QString::fromLatin1(markupStyleName(style)) + u'-' + tag;
    const PageTemplates::Context context{ Base, state.mailDomain(), AccountAddress,
                                          state.accountName(AccountAddress), style };
    // Each page twice: as the service sends it and as the driver reads it.
    auto writePage = [&](const QStringList &harnesses, const QString &name, const std::string &page) {
        const QString text = QString::fromStdString(page);
        out.writeToAll(harnesses, prefix + name + QStringLiteral(".html"), text.toUtf8());
        out.writeToAll(harnesses, prefix + name + QStringLiteral("-read.html"), serialized(text).toUtf8());
    };

    writePage({ QStringLiteral("inboxtable") }, QStringLiteral("login"),
              PageTemplates::loginPage(context, "Wrong password"));

    InboxView view = state.inbox(AccountAddress, 0, true);
    if (view.rows.size() > rows)
        view.rows.resize(rows);
    const std::string inbox = PageTemplates::inboxPage(context, view, false);
    writePage({ QStringLiteral("inboxtable") }, QStringLiteral("inbox"), inbox);
    view.pageCount = 3;
    view.page = 1;
    writePage({ QStringLiteral("inboxtable") }, QStringLiteral("inbox-paged"),
              PageTemplates::inboxPage(context, view, true));

    static MessageTable table;
    const QString inboxAddress = QString::fromStdString(Base) + QStringLiteral("/cgi-bin/Zentrio");
    ParseInbox(InboxTable::cut(serialized(QString::fromStdString(inbox))), inboxAddress, table);

    const QStringList pageHarnesses = { QStringLiteral("messagepage"), QStringLiteral("attachmentlist"),
                                        QStringLiteral("messageimages") };
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
        const auto message = state.openMessage(AccountAddress, view.rows[i].id);
        if (!message)
            continue;
        const QString n = QString::number(i);
        const std::string page = PageTemplates::messagePage(context, *message);
        writePage(pageHarnesses, QStringLiteral("message-") + n, page);
        for (std::size_t a = 0; a < message->attachments.size() && a < 2; ++a) {
            writePage({ QStringLiteral("messagepage") }, QStringLiteral("attachment-%1-%2").arg(n).arg(a),
                      PageTemplates::attachmentPage(context, message->id, a, message->attachments[a]));
        }
        const QByteArray stored = storedMessage(table[i], serialized(QString::fromStdString(page)));
        out.write(QStringLiteral("messageheader"), prefix + n + QStringLiteral(".html"), stored);
        out.write(QStringLiteral("messageimages"), prefix + QStringLiteral("stored-") + n + QStringLiteral(".html"),
                  stored);
        // The rewriters' choice of rewrite and flag is read from the input's
        // last two bytes: one seed per rewrite.
        for (char rewrite = 0; rewrite < 4; ++rewrite) {
            out.write(QStringLiteral("headerrewriters"),
                      prefix + n + QStringLiteral("-rewrite%1.html").arg(int(rewrite)),
                      stored + char(i % 3) + rewrite);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: zentrio_fuzz_seeds <service data file> <folder>\n");
        return 2;
    }
    ServiceState state;
    QString error;
    if (!state.loadFile(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    SeedWriter out(QString::fromLocal8Bit(argv[2]));
    constexpr MarkupStyle styles[] = { MarkupStyle::Classic, MarkupStyle::Reordered, MarkupStyle::Pretty };
    for (MarkupStyle style : styles)
        writeStyle(state, style, QString(), InboxRows, out);
    // The message with hostile names and broken markup, which then comes
    // first in the inbox.
    FaultSet hostile;
    hostile.hostile = true;
    state.setFaults(AccountAddress, hostile);
    for (MarkupStyle style : styles)
        writeStyle(state, style, QStringLiteral("hostile-"), 1, out);
    std::printf("%d seed files\n", out.count());
    return out.ok() ? 0 : 1;
}
