#pragma once

#include "driver/logic/DownloadBrowser.h"
#include "driver/logic/InboxActions.h"

struct DriverSession;

// The download and the server-side tidying over the driver's hidden page and
// its progress window. One object serves both: their waits, stop test and
// status line are the same.
class BrowserAdapter : public DownloadBrowser, public InboxActions
{
public:
    explicit BrowserAdapter(DriverSession &session) : m_session(session) {}

    bool navigateAndWait(const QString &address, int allowanceMs) override;
    bool goBackAndWait(int allowanceMs) override;
    QString pageText() override;
    QString pageAddress() override;
    bool lastPageFailed() override;
    bool downloadToFile(const QString &address, const QString &path) override;
    bool downloadAttachment(const QString &address, const QString &path,
                            const DownloadJudgement::Expectation &expectation) override;
    bool stopRequested() const override;
    void showStatus(const QString &text) override;
    void showDownloadCounter(const QString &text) override;
    void pageChanged(PageStep step) override;

    Ticked setCheckBoxes(const QList<Box> &wanted) override;
    void answerPageQuestions(bool ok) override;
    QString runScript(const QString &code, const QString &language) override;
    bool clickImageWhoseAddressContains(const QString &lowerText) override;

private:
    DriverSession &m_session;
};
