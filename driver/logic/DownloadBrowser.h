#pragma once

#include "driver/logic/DownloadJudgement.h"
#include "driver/logic/PageChanges.h"

#include <QString>

// What the message download needs of the hidden browser and the progress
// window. The driver implements it over its page primitives; tests implement
// it over a table of pages.
class DownloadBrowser
{
public:
    virtual ~DownloadBrowser() = default;

    // Loads the address and waits for it (an empty address: waits for the
    // navigation under way). False only when Stop ended the wait.
    virtual bool navigateAndWait(const QString &address, int allowanceMs) = 0;
    // One page back, then waits as navigateAndWait with no address.
    virtual bool goBackAndWait(int allowanceMs) = 0;
    // The current page's body in the classic attribute style.
    virtual QString pageText() = 0;
    // The current page's own address, against which its relative links are
    // resolved.
    virtual QString pageAddress() = 0;
    // Whether the last page waited for is unusable: it answered with an error
    // status or did not complete within the wait's limit.
    virtual bool lastPageFailed() = 0;
    // Downloads the address into the file, replacing it only with a complete
    // download. True when the file was downloaded.
    virtual bool downloadToFile(const QString &address, const QString &path) = 0;
    // Downloads an attachment as downloadToFile, judged against the
    // expectation (see DownloadJudgement): a download that fails the
    // judgement is not saved. A browser that cannot judge downloads them
    // plainly.
    virtual bool downloadAttachment(const QString &address, const QString &path,
                                    const DownloadJudgement::Expectation &expectation)
    {
        Q_UNUSED(expectation);
        return downloadToFile(address, path);
    }
    virtual bool stopRequested() const = 0;

    // Message pages may load on several pages of the same session at once,
    // its lanes; lane 0 is the page every other step works on. A browser of
    // one page has one lane.
    virtual int lanes() const { return 1; }
    // Begins loading the address on the lane's page and returns at once; the
    // lane's navigateAndWait with no address then waits for it.
    virtual void startLoad(int lane, const QString &address) { Q_UNUSED(lane); Q_UNUSED(address); }
    // Every call above works on the lane's page from now on.
    virtual void useLane(int lane) { Q_UNUSED(lane); }

    virtual void showStatus(const QString &text) = 0;
    virtual void showDownloadCounter(const QString &text) = 0;
    // The page the browser holds lacks the marker the step looks for. The
    // driver says so and keeps a diagnostic bundle of the page; a browser
    // that keeps no diagnostics has nothing to do.
    virtual void pageChanged(PageStep step) { Q_UNUSED(step); }
};
