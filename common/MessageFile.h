#pragma once

#include <QString>
#include <QStringView>

#include <array>

// A stored message is "<N>.html" in a message folder: seven header lines of the
// form "<!" value ">" followed by an HTML body, with its attachments and images
// in the message directory "<N>/" beside it.

// The seven header values, in file order.
struct MessageHeader
{
    QString importance;    // "" normal, " " low, "   " high ("  " shown, never written)
    QString attachments;   // every attachment name followed by "|"
    QString flag;          // "" none, " " green tick, "  " red tick
    QString correspondent; // optional "|" (unread), address, "|", display name, status digit
    QString subject;
    QString date;
    QString size;

    static constexpr int LineCount = 7;
    QString value(int index) const;
    void setValue(int index, const QString &value);
};

namespace MessageFile {

inline constexpr QChar UnreadMarker = u'|';

// "<folder>/<number>.html" and "<folder>/<number>" (the message directory).
QString filePath(const QString &folderPath, const QString &number);
QString directoryPath(const QString &folderPath, const QString &number);

// A header line's value: the line without its first two and its last
// character, unchecked; a line shorter than three characters gives "".
QString stripHeaderLine(QStringView line);
// "<!" + value + ">".
QString headerLine(const QString &value);

// Header values are stored the way the service's pages write text: "&", "<"
// and ">" as character references. A line is a markup declaration that ends
// at its first ">" when the viewer shows the file, so a raw ">" in a value
// would spill the rest of the line above the message. The program writes "|"
// as a reference too, because "|" separates the parts of line 4.
//
// Every value the program writes goes through encodeValue, and every value
// taken from a file as text (to show it, quote it or fill a field with it)
// through decodeValue. Decoding reads what the driver and earlier versions
// wrote exactly as before: a stored "&amp;" is "&", and an "&" that begins no
// reference stays as written. decodeValue(encodeValue(text)) == text for
// every text, since encodeValue leaves no "&" that begins anything but its own
// references.
QString encodeValue(const QString &text);
// Decodes "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&nbsp;" and numeric
// references ("&#124;", "&#xE9;"); anything else stays as written.
QString decodeValue(const QString &value);

// Reads the first seven lines (missing lines read empty) and strips each.
// Reads one block, not line by line: listings read thousands of these.
// Throws FileError when the file cannot be opened.
MessageHeader readHeader(const QString &path);

// A message file's name ends in ".html" in any letter case: "5.HTML", copied
// from a system that does not tell cases apart, is message 5 like "5.html".
// The listing, the numbering and the operations all follow this rule, so a
// number is never given twice in one folder.
bool hasMessageSuffix(QStringView fileName);
// The name without its ".html" (any case); the name itself without one.
QString numberOf(const QString &fileName);

// Whether "<number>.html" exists in the folder in any letter case.
bool numberTaken(const QString &folderPath, int number);
// The smallest N >= 0 for which no "<N>.html" exists in the folder, in any
// letter case.
int nextFreeNumber(const QString &folderPath);

// Rewrites message <oldNumber> of the folder so that its image references
// ("src=" with a double or single quote, "Src=" and "SRC=" with a double
// quote, each followed by the number and a slash) point into the message
// directory <newNumber>. The file keeps its name; moving it is the caller's task.
void repointImageReferences(const QString &folderPath, const QString &oldNumber,
                            const QString &newNumber);
// The text transformation alone.
QString repointedText(const QString &text, const QString &oldNumber, const QString &newNumber);
// The same transformation on a file's bytes as stored (read as Latin-1, so
// no other byte can change, whatever the body's encoding), without decoding
// them: a move re-points thousands of files.
QByteArray repointedBytes(const QByteArray &bytes, const QString &oldNumber, const QString &newNumber);

// Line 4 value helpers.
bool isUnread(QStringView correspondent);
QString address(QStringView correspondent);     // after the marker, up to the next "|"
QString displayName(QStringView correspondent); // after the last "|", without the final character
QChar statusDigit(QStringView correspondent);   // the final character, or a null QChar
// The middle text: without the unread marker and the status digit.
QString middleText(QStringView correspondent);

// Rewriters: each reads the file line by line and writes every line back
// followed by CR LF (atomically), changing only what it names.
// Line 3 becomes "<!" + flag + ">".
void setFlag(const QString &path, const QString &flag);
// Line 3 from the flag cell; line 4 turned read. Returns the new line 4 value
// when it changed, else a null QString.
QString markRead(const QString &path, const QString &flag);
// Line 3 from the flag cell; line 4 turned unread. Returns the new line 4
// value when it changed, else a null QString.
QString markUnread(const QString &path, const QString &flag);

// A whole message file: the seven header lines, each followed by CR LF, then
// the body as it stands.
QByteArray compose(const MessageHeader &header, const QString &body);

} // namespace MessageFile
