#include "driver/logic/DownloadChosen.h"

#include <QUrl>

#include "driver/logic/ChosenRecords.h"
#include "driver/logic/DownloadBrowser.h"
#include "driver/logic/HtmlText.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/logic/MessageDownload.h"
#include "driver/logic/MessagePage.h"

namespace {

// Loads the record's message page, or waits for the load its lane began
// (begun). False only when Stop ended the wait; *usable tells whether the
// page holds the message.
bool loadMessagePage(const MessageRecord &record, DownloadBrowser &browser, bool begun, bool *usable)
{
    *usable = false;
    // A row without a link has no page; loading nothing would read whatever
    // page the browser holds.
    if (record.Url.isEmpty())
        return true;
    if (!browser.navigateAndWait(begun ? QString() : record.Url, PageAllowance))
        return false;
    *usable = !browser.lastPageFailed();
    return true;
}

// Stores the message of the page the browser holds for the record, with its
// attachments and images, and says in the record what became of it. True
// when a new message file was written.
bool storeMessage(MessageRecord &record, bool usable, DownloadBrowser &browser, const DownloadSettings &settings,
                  int *nextNumber)
{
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
        return false;
    }

    const QString address = browser.pageAddress();
    // The inbox row's paper clip promised attachments; a page that offers
    // none, or fewer than it lists, has not shown the whole message.
    const bool rowAnnouncedAttachments = record.HasAttachment == 1;
    MessageDownload download(settings.inboxPath, record);
    const QString pageAddress = address.isEmpty() ? record.Url : address;
    const bool completing = record.CompleteInto >= 0;
    bool whole = true;
    if (completing) {
        // A copy stored earlier without every attachment gets the missing
        // ones in its own directory; no second copy.
        whole = download.resume(text, pageAddress, record.CompleteInto);
        record.StoredNumber = record.CompleteInto;
    } else {
        *nextNumber = download.store(text, pageAddress, *nextNumber) + 1;
        record.StoredNumber = download.number();
    }
    whole = whole && !(rowAnnouncedAttachments && download.attachmentCount() == 0)
            && !MessagePage::listsMoreAttachmentsThanLinks(text);
    if (!whole)
        browser.showStatus(MailCheckTexts::AttachmentNotSaved);
    if (record.HasAttachment == 1 && download.attachmentCount() > 0) {
        browser.showStatus(MailCheckTexts::LoadingAttachment);
        whole = FetchAttachments(download, browser, settings) == AttachmentsFetched::All && whole;
    }
    if (settings.downloadImages && !completing)
        LocaliseImages(download, browser);
    record.Fetched = whole ? FetchOutcome::StoredWhole : FetchOutcome::Incomplete;
    return !completing;
}

} // namespace

bool DownloadChosen(MessageTable &table, int lastIndex, DownloadBrowser &browser,
                    const DownloadSettings &settings)
{
    if (browser.stopRequested())
        return false;

    const int last = qMin(lastIndex, MessageTableSize - 1);
    QList<int> chosen;
    for (int i = 0; i <= last && !table[i].SenderAddress.isEmpty(); ++i) {
        if (table[i].Selected == 1)
            chosen.append(i);
    }
    const int total = int(chosen.size());

    // With several lanes, message k loads on lane k modulo their number
    // while the messages before it are stored; they are stored one at a time,
    // in table order, so each takes the number a check of one page gives it.
    // Such a check loads every message page by its address and needs the
    // inbox page in between no more.
    const int lanes = qBound(1, browser.lanes(), qMax(1, total));
    const bool wide = lanes > 1;
    if (wide) {
        for (int k = 0; k < lanes; ++k)
            browser.startLoad(k, table[chosen[k]].Url);
    }

    bool stored = false;
    // Every number below the one just given was taken a moment ago: the next
    // message is placed from there on rather than from 0.
    int nextNumber = 0;
    for (int k = 0; k < total; ++k) {
        const int i = chosen[k];
        MessageRecord &record = table[i];
        browser.useLane(wide ? k % lanes : 0);
        browser.showStatus(MailCheckTexts::LoadingMessage);
        browser.showDownloadCounter(MailCheckTexts::downloadCounter(k + 1, total));
        bool usable = false;
        if (!loadMessagePage(record, browser, wide, &usable)) {
            browser.useLane(0);
            return false;
        }
        if (storeMessage(record, usable, browser, settings, &nextNumber))
            stored = true;

        if (wide) {
            // Stop during the message's attachments or images begins no
            // further page.
            if (browser.stopRequested()) {
                browser.useLane(0);
                return false;
            }
            if (k + lanes < total)
                browser.startLoad(k % lanes, table[chosen[k + lanes]].Url);
            continue;
        }
        if (i == last || ChosenRecords::isLastInUse(table, i))
            break;
        if (!browser.navigateAndWait(InboxAddress, PageAllowance))
            return false;
    }
    browser.useLane(0);
    browser.showDownloadCounter(MailCheckTexts::CounterDone);
    return stored;
}

AttachmentsFetched FetchAttachments(MessageDownload &download, DownloadBrowser &browser,
                                    const DownloadSettings &settings)
{
    bool all = true;
    for (int j = 0; j < download.attachmentCount(); ++j) {
        if (download.attachmentAlreadyStored(j))
            continue;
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
