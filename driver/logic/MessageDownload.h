#pragma once

#include "driver/logic/MessageRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Stores one downloaded message in the Inbox folder. The browser side loads the
// pages and downloads the files; this object does everything else:
//
//   MessageDownload download(inboxPath, table[i]);
//   download.store(pageText, pageAddress);          // N.html and N/ exist now
//   for (int j = 0; j < download.attachmentCount(); ++j)
//       ... load attachmentAddress(j), download the file named by
//       MessagePage::attachmentDownloadLink() into attachmentPath(j) ...
//   for (const auto &image : download.planImages())
//       ... download image.fetchAddress into image.path ...
//   download.localiseImages();
//
// Every file that a page names is a plain file inside N/, created without
// replacing anything there.
class MessageDownload
{
public:
    static constexpr int MaxImages = 101;

    struct Image
    {
        QString address;      // as the stored body writes it
        QString fetchAddress; // the address to request ("&amp;" resolved)
        QString fileName;     // the local file in the message directory
        QString path;         // reserved (empty) until the download fills it
    };

    MessageDownload(const QString &inboxPath, MessageRecord &record);

    // Reads the attachment list of the message page into the record, cuts the
    // message out of the page and writes it with its seven header lines as the
    // first free "<N>.html" from firstCandidate on, whole or not at all; then
    // creates "<N>/" and reserves a file there for every attachment.
    // Afterwards row 1 of the record's Attachments holds the names as stored.
    // pageAddress is where the page stands: its relative attachment links and
    // images are resolved against it (without one, only absolute addresses
    // are). Returns N; a caller storing several messages passes N + 1 to the
    // next. Throws FileError when the message file cannot be written.
    int store(const QString &messagePageText, const QString &pageAddress = QString(),
              int firstCandidate = 0);

    // Takes up message `number` that an earlier check stored without every
    // attachment: reads the page's attachment list into the record and
    // reserves, in the message directory, the file the stored header names
    // for each attachment that is not there yet; the message file itself is
    // left as it is. False, with nothing reserved, when the Inbox no longer
    // holds that message as it was stored (see holdsStoredCopy) or when the
    // page lists another number of attachments than the stored header.
    bool resume(const QString &messagePageText, const QString &pageAddress, int number);
    // Whether "<number>.html" of the Inbox is the record's message as a check
    // stored it: the same sender address, subject and date, read or not.
    static bool holdsStoredCopy(const QString &inboxPath, int number, const MessageRecord &record);

    int number() const { return m_number; }
    QString messageFilePath() const;
    // False once the user moved or deleted the stored message during the check.
    bool isStillThere() const;
    QString directoryPath() const;

    int attachmentCount() const { return int(m_attachmentNames.size()); }
    // As the page wrote it, "&amp;" resolved.
    QString attachmentLink(int j) const;
    // The attachment page's full address, resolved against the message page;
    // empty when the link is not a web address.
    QString attachmentAddress(int j) const;
    // The name in the message directory and in header line 2.
    QString attachmentName(int j) const;
    // The reserved file, or empty when none could be made (the attachment is
    // then not saved).
    QString attachmentPath(int j) const;
    // The attachment is already in the message directory (resume() found
    // it there): nothing is fetched for it.
    bool attachmentAlreadyStored(int j) const { return m_alreadyStored.value(j, false); }

    // Reads the stored body and reserves a local file for each distinct image
    // address to fetch (at most MaxImages), in order of appearance; relative
    // sources are resolved against the message page. Two addresses with the
    // same last segment get two files. Nothing when the message has gone.
    QList<Image> planImages();
    // An image that could not be fetched: its reserved file goes and its
    // references keep the address as written.
    void forgetImage(const Image &image);
    // Rewrites the stored message so that the references of the planned images
    // point at their local files, "src="N/name"". The header lines stay as they
    // are on disk now. Throws FileError.
    void localiseImages();

    // Moves a file downloaded elsewhere over its reserved place in the message
    // directory, content and name on the disk. False when it cannot be moved;
    // the download is then removed.
    static bool moveInto(const QString &downloadedPath, const QString &reservedPath);
    // Removes a reserved file that no download filled, so that a failed
    // download leaves no empty file under the attachment's name.
    static void releaseIfEmpty(const QString &reservedPath);

private:
    QString m_inboxPath;
    QString m_pageAddress;
    MessageRecord &m_record;
    int m_number = -1;
    QStringList m_attachmentNames;
    QStringList m_attachmentPaths;
    QList<bool> m_alreadyStored;
    QHash<QString, QString> m_imageNames; // address -> local file name
};
