#pragma once

#include <QString>

typedef struct _GMimeStream GMimeStream;

// Stores an Internet message (RFC 5322 with MIME, parsed by GMime) as a new
// message of a folder: the seven header lines from "From", "Subject",
// "Date" and "Importance" (or the "X-Zentrio-*" and "Status" headers an
// export of ours wrote), the HTML part as the body (or the text part turned
// into HTML), the attachments and the inline parts in the message directory
// under safe names, and the body's "cid:" references pointing at those files.
//
// The message directory is filled under a hidden name, then the directory
// and the message file are given the first free number, the file written
// whole beside its name and placed without replacing anything: a folder shows
// an imported message whole or not at all.
namespace MessageImport {

// A message that cannot be taken in; the text says why, for the user.
struct Unreadable
{
    QString reason;
};

struct Stored
{
    int number = -1;
    int attachments = 0;
};

// Reads the message from stream (which it does not take over) and stores it
// in the folder under the first free number from firstCandidate on. Throws
// Unreadable for a message cut off, nested beyond reason or without content,
// and FileError when the folder cannot be written; nothing is left behind
// in either case.
Stored store(const QString &folderPath, GMimeStream *stream, int firstCandidate = 0);

// The leftovers of an import that died half-way: hidden directories named
// so, removed at start-up.
inline constexpr char StagingPrefix[] = ".importing-";

} // namespace MessageImport
