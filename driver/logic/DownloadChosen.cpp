#include "driver/logic/DownloadChosen.h"

#include <QUrl>

#include "driver/logic/ChosenRecords.h"
#include "driver/logic/DownloadBrowser.h"
#include "driver/logic/HtmlText.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/logic/MessageDownload.h"
#include "driver/logic/MessagePage.h"

namespace {

// Loads the record's message page. False only when Stop ended the wait; *usable
// tells whether the page holds the message.
bool loadMessagePage(const MessageRecord &record, DownloadBrowser &browser, bool *usable)
{
    *usable = false;
    // A row without a link has no page; loading nothing would read whatever
    // page the browser holds.
    if (record.Url.isEmpty())
        return true;
    if (!browser.navigateAndWait(record.Url, PageAllowance))
        return false;
    *usable = !browser.lastPageFailed();
    return true;
}

} // namespace

bool DownloadChosen(MessageTable &table, int lastIndex, DownloadBrowser &browser,
                    const DownloadSettings &settings)
{
    if (browser.stopRequested())
        return false;

    const int last = qMin(lastIndex, MessageTableSize - 1);
    int total = 0;
    for (int i = 0; i <= last && !table[i].SenderAddress.isEmpty(); ++i)
        total += table[i].Selected == 1 ? 1 : 0;

    int current = 0;
    bool stored = false;
    // Every number below the one just given was taken a moment ago: the next
    // message is placed from there on rather than from 0.
    int nextNumber = 0;
    for (int i = 0; i <= last && !table[i].SenderAddress.isEmpty(); ++i) {
        MessageRecord &record = table[i];
        if (record.Selected != 1)
            continue;
        browser.showStatus(MailCheckTexts::LoadingMessage);
        browser.showDownloadCounter(MailCheckTexts::downloadCounter(++current, total));
        bool usable = false;
        if (!loadMessagePage(record, browser, &usable))
            return false;

        const QString text = usable ? browser.pageText() : QString();
        if (!usable || !MessagePage::hasMessageFrame(text)) {
            // An error page, a page cut short or one without the message frame
            // holds no message: nothing is stored, so nothing may be deleted.
            record.Fetched = FetchOutcome::PageFailed;
            browser.showStatus(MailCheckTexts::MessageNotLoaded);
            // A page that arrived whole without its frame is one the driver
            // no longer knows.
            if (usable)
                browser.pageChanged(PageStep::MessageFrame);
        } else {
            const QString address = browser.pageAddress();
            // The inbox row's paper clip promised attachments; a page that
            // offers none has not shown the whole message.
            const bool rowAnnouncedAttachments = record.HasAttachment == 1;
            MessageDownload download(settings.inboxPath, record);
            nextNumber = download.store(text, address.isEmpty() ? record.Url : address, nextNumber) + 1;
            stored = true;

            bool whole = !(rowAnnouncedAttachments && download.attachmentCount() == 0);
            if (!whole)
                browser.showStatus(MailCheckTexts::AttachmentNotSaved);
            if (record.HasAttachment == 1) {
                browser.showStatus(MailCheckTexts::LoadingAttachment);
                whole = FetchAttachments(download, browser, settings) == AttachmentsFetched::All;
            }
            if (settings.downloadImages)
                LocaliseImages(download, browser);
            record.Fetched = whole ? FetchOutcome::StoredWhole : FetchOutcome::Incomplete;
        }

        if (i == last || ChosenRecords::isLastInUse(table, i))
            break;
        if (!browser.navigateAndWait(InboxAddress, PageAllowance))
            return false;
    }
    browser.showDownloadCounter(MailCheckTexts::CounterDone);
    return stored;
}

AttachmentsFetched FetchAttachments(MessageDownload &download, DownloadBrowser &browser,
                                    const DownloadSettings &settings)
{
    bool all = true;
    for (int j = 0; j < download.attachmentCount(); ++j) {
        // The message may have been moved away by the user meanwhile; its
        // remaining attachments have nowhere to go.
        if (!download.isStillThere())
            return AttachmentsFetched::NotAll;
        const QString pageAddress = download.attachmentAddress(j);
        if (pageAddress.isEmpty()) {
            all = false;
            browser.showStatus(MailCheckTexts::AttachmentNotSaved);
            continue;
        }
        if (!browser.navigateAndWait(pageAddress, PageAllowance))
            return AttachmentsFetched::Stopped;

        // The download link is the page's; the target is a file this message
        // reserved in its own directory, never a path the page chose.
        const bool failed = browser.lastPageFailed();
        const QString pageText = failed ? QString() : browser.pageText();
        const QString here = browser.pageAddress();
        const QString written = MessagePage::attachmentDownloadLink(pageText, settings.mailDomain);
        const QString link = written.isEmpty()
                                 ? QString()
                                 : HtmlText::resolveWebAddress(here.isEmpty() ? pageAddress : here, written);
        const QString target = download.attachmentPath(j);
        DownloadJudgement::Expectation expectation = settings.attachment;
        expectation.announcedName = download.attachmentName(j);
        if (link.isEmpty() || target.isEmpty() || browser.stopRequested()
            || !browser.downloadAttachment(link, target, expectation)) {
            MessageDownload::releaseIfEmpty(target);
            browser.showStatus(MailCheckTexts::AttachmentNotSaved);
            all = false;
            // Only the attachment page itself can have changed: when the
            // browser still shows another page, the attachment page never came.
            const bool onThePage =
                QUrl(here).adjusted(QUrl::RemoveFragment) == QUrl(pageAddress).adjusted(QUrl::RemoveFragment);
            if (!failed && onThePage && written.isEmpty() && !browser.stopRequested())
                browser.pageChanged(PageStep::AttachmentLink);
        }

        if (!browser.goBackAndWait(PageAllowance))
            return AttachmentsFetched::Stopped;
    }
    return all ? AttachmentsFetched::All : AttachmentsFetched::NotAll;
}

void LocaliseImages(MessageDownload &download, DownloadBrowser &browser)
{
    if (browser.stopRequested())
        return;
    for (const MessageDownload::Image &image : download.planImages()) {
        // Stop ends the image loop at once: what came in is still pointed at,
        // the rest keeps its address.
        if (browser.stopRequested()) {
            download.forgetImage(image);
            continue;
        }
        browser.showStatus(MailCheckTexts::loadingImage(image.fileName));
        // A failed image is not reported; the message keeps referring to its
        // address as written, since no local copy replaces it.
        if (!browser.downloadToFile(image.fetchAddress, image.path))
            download.forgetImage(image);
    }
    download.localiseImages();
}
