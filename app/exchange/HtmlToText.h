#pragma once

#include <QString>
#include <QStringView>

// The plain-text alternative of an HTML body, for readers that show no
// HTML: tags dropped, runs of white space read as one blank as a browser does,
// a line break where a line break, a paragraph, a row or a block ends, the
// content of script, style and head elements dropped, character references
// decoded. Lines end in LF.
namespace HtmlToText {

QString convert(QStringView html);

// Text made safe to stand in an HTML page as it reads: "&", "<", ">" and
// quotes escaped, each line break a "<br>", blanks that a browser would fold
// kept as "&nbsp;".
QString textToHtml(QStringView text);

} // namespace HtmlToText
