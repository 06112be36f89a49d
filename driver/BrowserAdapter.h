#pragma once

#include "driver/logic/DownloadBrowser.h"
#include "driver/logic/InboxActions.h"

#include <QList>

class DriverPage;
struct DriverSession;

// The download and the server-side tidying over the driver's hidden page and
// its progress window. One object serves both: their waits, stop test and
// status line are the same.
//
// Lane 0 is the session's page. The further lanes of a check several pages
// wide (DeploymentValues::CheckWidth) are hidden pages of the same browser
// profile, so they carry the same session cookies; they are made when first
// used and go with this object.
class BrowserAdapter : public DownloadBrowser, public InboxActions
{
public:
    explicit BrowserAdapter(DriverSession &session) : m_session(session) {}
    ~BrowserAdapter() override;
    Q_DISABLE_COPY_MOVE(BrowserAdapter)

    int lanes() const override;
    void startLoad(int lane, const QString &address) override;
    void useLane(int lane) override;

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
    // The page of the lane in use.
    DriverPage *page() const;
    DriverPage *lanePage(int lane);

    DriverSession &m_session;
    QList<DriverPage *> m_lanes; // lanes 1 and on
    int m_lane = 0;
};
