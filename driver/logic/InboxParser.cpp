#include "driver/logic/InboxParser.h"

#include "driver/logic/TextScan.h"

#include <QStringView>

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
    QString value;
    while (pos < text.size() && text[pos] != u' ' && text[pos] != u'>') {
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
void readRow(QStringView text, qsizetype p, MessageRecord *record)
{
    qsizetype pos = p;
    while (pos < text.size() && text[pos] != u'>') {
        ++pos;
        if (matchesAt(text, pos, u"name=")) {
            pos += 5;
            const QString value = collectRowValue(text, pos);
            if (record)
                record->SenderAddress = value;
        }
        if (matchesAt(text, pos, u"bgcolor=")) {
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

// The message link in the sender cell's HTML: after the first href= with a
// quote that yields a character, up to one character before the next ">".
QString messageLink(QStringView cell)
{
    for (qsizetype p = 0; p < cell.size(); ++p) {
        if (!matchesAt(cell, p, u"href=\"") && !matchesAt(cell, p, u"href='"))
            continue;
        QString link;
        for (qsizetype k = p + 6; k < cell.size(); ++k) {
            if (k + 1 < cell.size() && cell[k + 1] == u'>')
                break;
            link += cell[k];
        }
        if (!link.isEmpty())
            return link;
    }
    return {};
}

// After the first name= that yields a character, up to the next quote or ">";
// a space does not end it.
QString checkBoxName(QStringView cell)
{
    for (qsizetype p = 0; p < cell.size(); ++p) {
        if (!matchesAt(cell, p, u"name="))
            continue;
        QString name;
        for (qsizetype k = p + 5; k < cell.size(); ++k) {
            const QChar c = cell[k];
            if (c == u'"' || c == u'\'' || c == u'>')
                break;
            name += c;
        }
        if (!name.isEmpty())
            return name;
    }
    return {};
}

} // namespace

bool ParseInbox(const QString &tableText, const QString &mailHost, MessageTable &table)
{
    ClearMessageTable(table);
    const QStringView text(tableText);

    int row = 0;
    for (qsizetype p = 0; p < text.size(); ++p) {
        if (!matchesAt(text, p, u"<tr"))
            continue;
        MessageRecord *record = nullptr;
        if (row > 0 && row - 1 < MessageTableSize)
            record = &table[row - 1];
        readRow(text, p, record);
        ++row;
    }

    for (MessageRecord &record : table) {
        if (record.From.isEmpty())
            break;
        record.Url = mailHost + messageLink(record.From);
        record.From = CleanCellText(record.From, CellTextMode::TextOnly);
        record.Subject = CleanCellText(record.Subject, CellTextMode::KeepMarkup);
        record.Date = CleanCellText(record.Date, CellTextMode::KeepMarkup);
        record.Size = CleanCellText(record.Size, CellTextMode::KeepMarkup);
        record.CheckBoxName = checkBoxName(record.CheckBoxName);
    }
    return true;
}

QString CleanCellText(const QString &text, CellTextMode mode)
{
    QString cleaned = text;
    cleaned.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    if (mode == CellTextMode::KeepMarkup)
        return cleaned;

    // Each line break is taken as a CR LF pair: two characters go, and the
    // character that moves into the freed place is passed over.
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        if (cleaned[i] == u'\r' || cleaned[i] == u'\n')
            cleaned.remove(i, 2);
    }

    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        if (cleaned[i] != u'>')
            continue;
        if (i + 1 < cleaned.size() && cleaned[i + 1] == u'<')
            continue;
        const qsizetype end = cleaned.indexOf(u'<', i + 1);
        return cleaned.mid(i + 1, (end < 0 ? cleaned.size() : end) - (i + 1));
    }
    return {};
}
