#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The JavaScript that the page primitives run in the page. Each one answers with
// an object: {error: text} when the document cannot serve the operation,
// otherwise the operation's result.
namespace PageScripts {

// The error text of a script run on a document that has no body.
inline const QString NoBodyError = QStringLiteral("The page has no body");

// Writes out document.body: {text: "<BODY ...>...</BODY>"}.
QString pageText();

// Clicks every INPUT element whose name equals `name` exactly: {clicked: n}.
QString clickInputsNamed(const QString &name);
// Ticks the one check box named so (and carrying the value, when not empty);
// answers {matched: n} and ticks nothing unless n is 1.
QString tickCheckBox(const QString &name, const QString &value);

// Unticks every check box of the page but the wanted ones and ticks those,
// each given as [name, value attribute]; a pair that fits more than one box is
// not ticked. Answers {fits: [boxes fitting each pair], ticked: [[name, value],
// ...]}, the boxes ticked afterwards as the page reads.
QString setCheckBoxes(const QList<QPair<QString, QString>> &wanted);

// The elements of form formIndex:
// {elements: [{tagName, name, type, multiple, disabled}, ...]}.
QString formElements(int formIndex);

// The document's address and the addresses form formIndex may be sent to:
// {page: address, targets: [address, ...]}; an address that cannot be
// resolved is empty.
QString formTargets(int formIndex);

// Sets the value of one element of a form: {done: true}.
QString setFormElementValue(int formIndex, int elementIndex, const QString &value);

// Files for a file input travel into the page in pieces of base64 text,
// kept in the driver's own script world where the page cannot see them:
// beginFiles() empties the store, addFileChunk() adds to file `file`, and
// setFormElementFiles() gives the element of the form those files, built
// from the bytes with the names and types given, as a user's choice would
// (events "input" and "change"), and empties the store. It answers
// {files: [{name, size}, ...]}, what the element holds afterwards as the
// page reads it.
QString beginFiles();
QString addFileChunk(int file, const QString &base64);
QString setFormElementFiles(int formIndex, int elementIndex, const QList<QPair<QString, QString>> &namesAndTypes);

// The text of the document's body as a reader sees it, every run of blanks
// and line breaks written as one blank: {text: "..."}.
QString bodyText();

// Clicks one element of a form: {done: true}.
QString clickFormElement(int formIndex, int elementIndex);

// The full source addresses of the document's images: {images: [...]}.
QString imageAddresses();

// Clicks one of the document's images: {done: true}.
QString clickImage(int index);

// Empties every password field of the document: {cleared: n}.
QString clearPasswordFields();

// A JavaScript string literal holding text, safe to put into a script.
QString literal(const QString &text);

} // namespace PageScripts
