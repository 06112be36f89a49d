#include "driver/logic/DownloadChosen.h"

#include "driver/logic/ChosenRecords.h"
#include "driver/logic/DownloadBrowser.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/logic/MessageDownload.h"
#include "driver/logic/MessagePage.h"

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
        if (!browser.navigateAndWait(record.Url, PageAllowance))
            return false;

        MessageDownload download(settings.inboxPath, record);
        nextNumber = download.store(browser.pageText(), nextNumber) + 1;
        stored = true;

        if (record.HasAttachment == 1) {
            browser.showStatus(MailCheckTexts::LoadingAttachment);
            FetchAttachments(download, browser, settings);
        }
        if (settings.downloadImages)
            LocaliseImages(download, browser);

        if (i == last || ChosenRecords::isLastInUse(table, i))
            break;
        if (!browser.navigateAndWait(InboxAddress, PageAllowance))
            return false;
    }
    browser.showDownloadCounter(MailCheckTexts::CounterDone);
    return stored;
}

bool FetchAttachments(MessageDownload &download, DownloadBrowser &browser,
                      const DownloadSettings &settings)
{
    for (int j = 0; j < download.attachmentCount(); ++j) {
        if (!browser.navigateAndWait(settings.mailHost + download.attachmentLink(j), PageAllowance))
            return false;

        // The download link is the page's; the target is a file this message
        // reserved in its own directory, never a path the page chose.
        const QString link = MessagePage::attachmentDownloadLink(browser.pageText(), settings.mailDomain);
        const QString target = download.attachmentPath(j);
        if (link.isEmpty() || target.isEmpty() || !browser.downloadToFile(link, target)) {
            MessageDownload::releaseIfEmpty(target);
            browser.showStatus(MailCheckTexts::AttachmentNotSaved);
        }

        if (!browser.goBackAndWait(PageAllowance))
            return false;
    }
    return true;
}

void LocaliseImages(MessageDownload &download, DownloadBrowser &browser)
{
    if (browser.stopRequested())
        return;
    for (const MessageDownload::Image &image : download.planImages()) {
        browser.showStatus(MailCheckTexts::loadingImage(image.fileName));
        // A failed image is not reported; the message then refers to a file
        // that is missing, as it would to a broken address.
        if (!browser.downloadToFile(image.fetchAddress, image.path))
            MessageDownload::releaseIfEmpty(image.path);
    }
    download.localiseImages();
}
