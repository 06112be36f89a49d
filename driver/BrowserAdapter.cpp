/*
 * Puts the download and inbox-tidying interfaces over the driver session's pages. Download calls
 * go to the page of the lane chosen by useLane: lane 0 is the session's page, and lanes 1 and on
 * are created by lanePage on first use and kept in m_lanes. The inbox actions (ticking boxes,
 * answering questions, scripts, clicking icons) always use the session's page, whatever lane is
 * chosen. pageChanged briefly points the session at the lane's page so that its report reads that
 * page.
 */
#include "driver/BrowserAdapter.h"

#include "driver/DriverSession.h"
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>
#include <QWebEngineProfile>

BrowserAdapter::~BrowserAdapter()
{
    // Entries can be null: lanePage fills the list with nulls up to the lane it is asked for.
    for (DriverPage *lane : std::as_const(m_lanes)) {
        // What a lane still loads (a check stopped, a limit run out) ends here.
        if (lane)
            lane->triggerAction(QWebEnginePage::Stop);
        delete lane;
    }
}

int BrowserAdapter::lanes() const
{
    // A CheckWidth of 0 or less still gives one lane. With CheckWidth 3, the lanes are 0, 1 and 2,
    // and lanes 1 and 2 sit at m_lanes[0] and m_lanes[1].
    return qMax(1, m_session.deployment.CheckWidth);
}

DriverPage *BrowserAdapter::page() const
{
    // A lane past the end of the list falls back to the session's page.
    return m_lane == 0 ? m_session.page : m_lanes.value(m_lane - 1, m_session.page);
}

DriverPage *BrowserAdapter::lanePage(int lane)
{
    // A lane out of range gets the session's page, and no page is made for it. With CheckWidth 3,
    // lane 5 gives lane 0's page.
    if (lane <= 0 || lane >= lanes())
        return m_session.page;
    // Padding makes index lane - 1 exist. Lanes below it stay null until they are asked for.
    while (m_lanes.size() < lane)
        m_lanes.append(nullptr);
    DriverPage *&own = m_lanes[lane - 1];
    if (!own) {
        // The page has no parent, so only this object's destructor frees it. Only its dialog
        // answers reach the status line.
        own = new DriverPage(m_session.page->profile(), &m_session.stop);
        if (ProgressWindow *window = m_session.window)
            QObject::connect(own, &DriverPage::dialogAnswered, window, &ProgressWindow::setStatus);
    }
    return own;
}

void BrowserAdapter::startLoad(int lane, const QString &address)
{
    lanePage(lane)->StartLoading(address, DriverPage::InsidePageAllowance);
}

void BrowserAdapter::useLane(int lane)
{
    lanePage(lane);
    // Creates the lane's page first. A lane out of range selects lane 0.
    m_lane = lane > 0 && lane < lanes() ? lane : 0;
}

bool BrowserAdapter::navigateAndWait(const QString &address, int allowanceMs)
{
    return page()->NavigateAndWait(address, allowanceMs);
}

bool BrowserAdapter::goBackAndWait(int allowanceMs)
{
    DriverPage *page = this->page();
    page->goBack();
    page->expectNavigation();
    return page->NavigateAndWait(QString(), allowanceMs);
}

QString BrowserAdapter::pageText()
{
    return page()->pageText();
}

QString BrowserAdapter::pageAddress()
{
    return page()->url().toString(QUrl::FullyEncoded);
}

bool BrowserAdapter::lastPageFailed()
{
    return page()->lastNavigationFailed();
}

bool BrowserAdapter::downloadToFile(const QString &address, const QString &path)
{
    // A picture may come from any host; its time and size are limited all the same.
    DownloadJudgement::Expectation limits;
    limits.totalLimit = std::chrono::seconds(m_session.deployment.DownloadTotalSeconds);
    limits.maxBytes = m_session.deployment.DownloadMaxBytes;
    return page()->DownloadToFile(address, path, limits);
}

bool BrowserAdapter::downloadAttachment(const QString &address, const QString &path,
                                        const DownloadJudgement::Expectation &expectation)
{
    const bool saved = page()->DownloadToFile(address, path, expectation);
    // Only a failure that gives a reason is shown in the status line.
    if (!saved && !page()->lastDownloadFailure().isEmpty())
        m_session.showStatus(page()->lastDownloadFailure());
    return saved;
}

bool BrowserAdapter::stopRequested() const
{
    return m_session.stop.isSet();
}

void BrowserAdapter::showStatus(const QString &text)
{
    m_session.showStatus(text);
}

void BrowserAdapter::showDownloadCounter(const QString &text)
{
    m_session.showDeliveryCounter(text);
}

void BrowserAdapter::pageChanged(PageStep step)
{
    // The report looks at the page that changed: the lane's.
    DriverPage *const sessionPage = m_session.page;
    m_session.page = page();
    m_session.reportPageChange(step);
    // Restored, so later calls keep working on the session's own page.
    m_session.page = sessionPage;
}

InboxActions::Ticked BrowserAdapter::setCheckBoxes(const QList<Box> &wanted)
{
    // The session's page, not the lane's.
    const DriverPage::CheckBoxes boxes = m_session.page->SetCheckBoxes(wanted);
    return { boxes.fits, boxes.ticked };
}

void BrowserAdapter::answerPageQuestions(bool ok)
{
    m_session.page->setQuestionAnswer(ok);
}

QString BrowserAdapter::runScript(const QString &code, const QString &language)
{
    m_session.page->RunScript(code, language);
    return m_session.page->lastScriptError();
}

bool BrowserAdapter::clickImageWhoseAddressContains(const QString &lowerText)
{
    DriverPage *page = m_session.page;
    // The addresses are fetched afresh: the icon is looked for on the page as
    // it stands after the boxes were ticked.
    const QStringList addresses = page->imageAddresses();
    // Only the first match is clicked. i is its position in the list imageAddresses returned.
    for (int i = 0; i < addresses.size(); ++i) {
        if (addresses.at(i).toLower().contains(lowerText)) {
            page->clickImage(i);
            return true;
        }
    }
    return false;
}
