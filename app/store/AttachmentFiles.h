#pragma once

#include <QString>
#include <QStringList>

// The attachments of a stored message lie as plain files in its message
// directory, named in header line 2 ("a.pdf|b.doc|"). Viewing copies them into
// the staging folder, saving into a folder the user picks. The names come from
// a web page we do not control, so they are used only as plain names inside
// those two folders.
namespace AttachmentFiles {

// The names of an attachment list: the text before each "|"; text after the
// last "|" is ignored.
QStringList names(const QString &attachmentList);

// A name usable as a plain file name: not empty, not "." or "..", without a
// path separator or control character.
bool isPlainFileName(const QString &name);

// Copies each listed attachment from the message directory into the target
// folder under the same name. A name that is not a plain file name, a source
// that is missing or not a regular file inside the message directory, and a
// name that already exists in the target are skipped; nothing is ever
// overwritten. Returns the names copied.
QStringList copyInto(const QString &messageDirectory, const QStringList &names,
                     const QString &targetFolder);

// Deletes every plain file of the staging folder (links are removed, never
// followed); subfolders stay.
void emptyFolder(const QString &folder);

} // namespace AttachmentFiles
