/*
 * markRead and markUnread share one loop that differs only in the MessageFile function rewriting
 * each marked file; that function returns the row's new correspondent cell, or a null string when
 * the state did not change.
 */
#include "app/store/ReadMarks.h"

#include "common/FileError.h"
#include "common/MessageFile.h"

namespace {

using Rewriter = QString (*)(const QString &path, const QString &flag);

int mark(const QString &folderPath, QList<MessageRow> &rows, Rewriter rewrite,
         const ReadMarks::CellChanged &cellChanged)
{
    int changed = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        MessageRow &row = rows[r];
        if (!rowIsMarked(row))
            continue;
        const QString fileName = rowFileName(row);
        // A marked row with no file name has no file and is passed over.
        if (fileName.isEmpty())
            continue;
        // Thrown before this row's file is touched; rows earlier in the list stay rewritten.
        if (fileName.contains(u'/') || fileName.contains(u'\\'))
            throw FileError(folderPath + u'/' + fileName, QStringLiteral("Not a message file name"));
        // Every marked file is rewritten, also when its state stays: the flag
        // line is written from the list's flag cell in any case.
        const QString newValue = rewrite(folderPath + u'/' + fileName, row[MessageColumn::Flag]);
        // Null means the state stayed the same, so the cell, the count and the callback are left
        // alone.
        if (!newValue.isNull()) {
            row[MessageColumn::Correspondent] = newValue;
            ++changed;
            if (cellChanged)
                cellChanged(int(r), newValue);
        }
    }
    return changed;
}

} // namespace

int ReadMarks::markRead(const QString &folderPath, QList<MessageRow> &rows, const CellChanged &changed)
{
    return mark(folderPath, rows, &MessageFile::markRead, changed);
}

int ReadMarks::markUnread(const QString &folderPath, QList<MessageRow> &rows, const CellChanged &changed)
{
    return mark(folderPath, rows, &MessageFile::markUnread, changed);
}
