#pragma once

#include "driver/logic/DownloadJudgement.h"
#include "driver/logic/MessageRecord.h"

#include <QString>

class DownloadBrowser;
class MessageDownload;

struct DownloadSettings
{
    QString inboxPath;  // the Inbox folder
    QString mailHost;   // scheme and host of the mail server, no trailing slash
    QString mailDomain; // as attachment download links carry it
    bool downloadImages = false;
    // What an attachment's download must be: on these hosts, not on the
    // sign-in page, within these limits (the announced name is filled in per
    // attachment).
    DownloadJudgement::Expectation attachment;
};

// The address that brings the inbox page back.
inline const QString InboxAddress = QStringLiteral("javascript:G('/cgi-bin/Zentrio?')");
inline constexpr int PageAllowance = 60000;

// Stores every chosen record of the table (records 0 to lastIndex, ending at
// the first that holds no row) as a new Inbox message with its attachments
// and, when asked, its images. A record to be completed (CompleteInto) gets
// only the attachments its stored copy lacks, in that copy's directory. With
// one lane the browser returns to the inbox between messages; with several,
// the pages of the next messages load on the other lanes while one is
// stored, and the messages are stored in table order all the same, so they
// take the numbers a check of one lane gives them. Each chosen record's
// Fetched says what became of it, and StoredNumber under which number: a page
// that failed, did not complete or holds no message frame stores nothing. True
// when at least one message file was written and no page wait was ended by
// Stop. Files written stay when Stop ends it. Throws FileError when a message
// file cannot be written.
bool DownloadChosen(MessageTable &table, int lastIndex, DownloadBrowser &browser,
                    const DownloadSettings &settings);

enum class AttachmentsFetched { All, NotAll, Stopped };

// Fetches the stored message's attachments through their attachment pages.
// Stopped when Stop ended a page wait (the remaining attachments are skipped);
// NotAll when any attachment was not saved.
AttachmentsFetched FetchAttachments(MessageDownload &download, DownloadBrowser &browser,
                                    const DownloadSettings &settings);

// Fetches each distinct image of the stored message once and points the
// message at the local copies; an image that cannot be fetched keeps its
// address as written. Nothing once Stop is set, and Stop ends the loop.
void LocaliseImages(MessageDownload &download, DownloadBrowser &browser);
