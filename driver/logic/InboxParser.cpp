#include "driver/logic/InboxParser.h"

#include "driver/logic/HtmlText.h"
#include "driver/logic/MessageIdentity.h"
#include "driver/logic/TextScan.h"

#include <QStringView>

#include <algorithm>
#include <optional>

using TextScan::matchesAt;

namespace {

constexpr QStringView HighImportanceIcon = u"i.p.importance.h.gif";
constexpr QStringView LowImportanceIcon = u"i.p.importance.l.gif";
constexpr QStringView AttachmentIcon = u"i.p.attach.gif";
constexpr QStringView NewRowBackground = u"#fff7e5";

// An attribute value of the row tag: up to a space or ">", double quotes left
// out. pos ends on the character that stopped it.
QString collectRowValue(QStringView text, qsizetype &pos)
{
    // A quoted value runs to its closing quote; an unquoted one to white
    // space or the tag's end. Services put line breaks between attributes.
    if (pos < text.size() && (text[pos] == u'"' || text[pos] == u'\'')) {
        const QChar quote = text[pos];
        const qsizetype close = text.indexOf(quote, pos + 1);
        const qsizetype end = close < 0 ? text.size() : close;
        const QString value = text.mid(pos + 1, end - pos - 1).toString();
        pos = close < 0 ? end : close + 1;
        return value;
    }
    QString value;
    while (pos < text.size() && !text[pos].isSpace() && text[pos] != u'>') {
        if (text[pos] != u'"')
            value += text[pos];
        ++pos;
    }
    return value;
}

bool containsLower(const QString &cell, QStringView marker)
{
    return TextScan::find(cell, marker) >= 0;
}

// The cell text after the "<td" at pos: from after the tag's ">" up to the
// first "</td>" or the end of the text.
QString cellText(QStringView text, qsizetype pos)
{
    const qsizetype tagEnd = text.indexOf(u'>', pos);
    const qsizetype from = tagEnd < 0 ? text.size() : tagEnd + 1;
    const qsizetype end = TextScan::find(text, u"</td>", from);
    return text.mid(from, (end < 0 ? text.size() : end) - from).toString();
}

void storeCell(MessageRecord &record, int cell, const QString &content)
{
    switch (cell) {
    case 1: {
        // Searched inside the cell, as the attachment icon is: the cell holds an
        // image tag around the file name, never the bare name.
        const QString lower = content.toLower();
        if (containsLower(lower, HighImportanceIcon))
            record.Importance = 3;
        else if (containsLower(lower, LowImportanceIcon))
            record.Importance = 2;
        else
            record.Importance = 0;
        break;
    }
    case 3:
        record.HasAttachment = containsLower(content, AttachmentIcon) ? 1 : 0;
        break;
    case 4:
        record.CheckBoxName = content;
        break;
    case 6:
        record.From = content;
        break;
    case 7:
        record.Subject = content;
        break;
    case 8:
        record.Date = content;
        break;
    case 9:
        record.Size = content;
        break;
    default:
        break;
    }
}

bool isStoredCell(int cell)
{
    return cell == 1 || cell == 3 || cell == 4 || (cell >= 6 && cell <= 9);
}

// Reads the row whose "<tr" is at p into record (none for the header row and
// for rows beyond the table).
// An attribute name begins after white space: "data-name=" is not "name=".
bool attributeAt(QStringView text, qsizetype pos, QStringView lowerName)
{
    return pos > 0 && text[pos - 1].isSpace() && matchesAt(text, pos, lowerName);
}

void readRow(QStringView text, qsizetype p, MessageRecord *record)
{
    qsizetype pos = p;
    while (pos < text.size() && text[pos] != u'>') {
        ++pos;
        if (attributeAt(text, pos, u"name=")) {
            pos += 5;
            const QString value = collectRowValue(text, pos);
            if (record)
                record->SenderAddress = value;
        }
        if (attributeAt(text, pos, u"bgcolor=")) {
            pos += 8;
            const QString value = collectRowValue(text, pos);
            if (record)
                record->Selected = value.toLower() == NewRowBackground ? 1 : 0;
        }
    }

    // A table nested in a cell is scanned as part of the row: its cells count on
    // and its first "</tr>" ends the row.
    int cell = 1;
    for (qsizetype q = pos + 1; q < text.size(); ++q) {
        if (matchesAt(text, q, u"<td")) {
            if (record && isStoredCell(cell))
                storeCell(*record, cell, cellText(text, q));
            ++cell;
        } else if (matchesAt(text, q, u"</tr>")) {
            break;
        }
    }
}

// The message link in the sender cell's HTML: the value of the first href
// that is not empty, whatever its quoting and whatever attributes follow it.
QString messageLink(QStringView cell)
{
    for (qsizetype lt = cell.indexOf(u'<'); lt >= 0; lt = cell.indexOf(u'<', lt + 1)) {
        const QString link = HtmlText::attribute(HtmlText::attributes(cell, lt), u"href").trimmed();
        if (!link.isEmpty())
            return link;
    }
    return {};
}

struct CheckBox
{
    QString name;
    QString value;
};

// The row's check box: the INPUT of type checkbox in the cell (or, without
// one, the first INPUT with a name), read from its name and value attributes
// wherever they stand and however they are quoted.
CheckBox checkBox(QStringView cell)
{
    std::optional<CheckBox> named;
    for (qsizetype lt = TextScan::find(cell, u"<input"); lt >= 0;
         lt = TextScan::find(cell, u"<input", lt + 1)) {
        const QList<HtmlText::Attribute> attributes = HtmlText::attributes(cell, lt);
        const CheckBox box{ HtmlText::attribute(attributes, u"name"), HtmlText::attribute(attributes, u"value") };
        if (box.name.isEmpty())
            continue;
        if (HtmlText::attribute(attributes, u"type").compare(u"checkbox", Qt::CaseInsensitive) == 0)
            return box;
        if (!named)
            named = box;
    }
    return named.value_or(CheckBox{});
}

// Cell texts with markup kept: a pretty-printed cell's indentation and line
// breaks around the text are not part of it.
QString keptMarkup(const QString &cell)
{
    return CleanCellText(cell, CellTextMode::KeepMarkup).trimmed();
}

} // namespace

bool ParseInbox(const QString &tableText, const QString &pageAddress, MessageTable &table, bool *whole)
{
    ClearMessageTable(table);
    const QStringView text(tableText);
    bool allRead = true;

    // Rows beyond the table's size are left for the next check; not reading
    // them keeps a page of thousands of rows (or of "<tr" without an end,
    // each read to the page's end) from costing time for nothing. A row with
    // neither a check box nor a message link (a date separator such as
    // "Yesterday", a row of advertising) is no message: it is passed over and
    // the rows after it are read on.
    bool header = true;
    int used = 0;
    for (qsizetype p = 0; p < text.size(); ++p) {
        if (!matchesAt(text, p, u"<tr"))
            continue;
        if (header) {
            readRow(text, p, nullptr);
            header = false;
            continue;
        }
        MessageRecord row;
        readRow(text, p, &row);
        const bool messageRow = !row.SenderAddress.isEmpty() || TextScan::find(row.CheckBoxName, u"<input") >= 0
            || !messageLink(row.From).isEmpty();
        if (!messageRow)
            continue;
        if (used == MessageTableSize) {
            allRead = false;
            break;
        }
        table[used++] = row;
    }

    for (int i = 0; i < used; ++i) {
        MessageRecord &record = table[i];
        // A row without a sender cell ends the reading: the rows after it are
        // not read, and the reading says so.
        const bool last = record.From.isEmpty() || record.SenderAddress.isEmpty();
        if (last) {
            allRead = false;
            std::fill(table.begin() + i + 1, table.end(), MessageRecord{});
            used = i + 1;
        }
        // A row without a link has no message page to fetch.
        const QString link = messageLink(record.From);
        record.Url = link.isEmpty() ? QString() : HtmlText::resolveWebAddress(pageAddress, link);
        record.From = CleanCellText(record.From, CellTextMode::TextOnly);
        record.Subject = keptMarkup(record.Subject);
        record.Date = keptMarkup(record.Date);
        record.Size = keptMarkup(record.Size);
        const CheckBox box = checkBox(record.CheckBoxName);
        record.CheckBoxName = box.name;
        record.CheckBoxValue = box.value;
    }
    MessageIdentity::assign(table);
    if (whole)
        *whole = allRead;
    return true;
}

QString CleanCellText(const QString &text, CellTextMode mode)
{
    QString cleaned = text;
    cleaned.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    if (mode == CellTextMode::KeepMarkup)
        return cleaned;

    // Line breaks go, whatever their style; then the text is the first run
    // between tags that holds more than white space (a pretty-printed cell
    // puts indentation between its tags), as a person reads it.
    cleaned = HtmlText::withoutLineBreaks(cleaned);
    for (qsizetype i = cleaned.indexOf(u'>'); i >= 0; i = cleaned.indexOf(u'>', i + 1)) {
        const qsizetype end = cleaned.indexOf(u'<', i + 1);
        const QString text = cleaned.mid(i + 1, (end < 0 ? cleaned.size() : end) - (i + 1)).simplified();
        if (!text.isEmpty())
            return text;
    }
    return {};
}
