#pragma once

#include <QString>

// The JavaScript that the page primitives run in the page. Each one answers with
// an object: {error: text} when the document cannot serve the operation,
// otherwise the operation's result.
namespace PageScripts {

// Writes out document.body: {text: "<BODY ...>...</BODY>"}.
QString pageText();

// Clicks every INPUT element whose name equals `name` exactly: {clicked: n}.
QString clickInputsNamed(const QString &name);

// A JavaScript string literal holding text, safe to put into a script.
QString literal(const QString &text);

} // namespace PageScripts
