#pragma once

#include "common/MessageFile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// One message of a message folder as export reads it: its seven header
// values, its HTML body and the files of its message directory.
struct StoredMessage
{
    QString folderPath;
    QString fileName; // "12.html" (the suffix in the letter case found)
    QString number;   // "12"
    MessageHeader header;
    QString body;
    // The file's modification time: the stored date carries no year.
    QDateTime modified;
    // Plain files of the message directory: those named in header line 2
    // first, in its order, then the others by name. Hidden files (a write
    // under way) and links are not the message's.
    QStringList files;

    QString filePath() const;
    QString directoryPath() const;

    // Reads "<number>.html" (any letter case of the suffix) and its
    // directory. Throws FileError when the file cannot be read.
    static StoredMessage read(const QString &folderPath, const QString &fileName);
};

namespace StoredMessages {

// The messages of a folder: "N.html" files (N decimal digits, the suffix in
// any letter case), in the order of their numbers. Everything else a folder
// may hold (caches, hidden files of a write under way, transient names) is
// not a message.
QStringList fileNames(const QString &folderPath);

// Splits a message file's text after its seventh line end (CR LF, LF or
// CR): the seven values and the body.
void split(const QString &text, MessageHeader &header, QString &body);

} // namespace StoredMessages
