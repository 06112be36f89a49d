#include "driver/BrowserAdapter.h"

#include "driver/DriverSession.h"
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>

bool BrowserAdapter::navigateAndWait(const QString &address, int allowanceMs)
{
    return m_session.page->NavigateAndWait(address, allowanceMs);
}

bool BrowserAdapter::goBackAndWait(int allowanceMs)
{
    DriverPage *page = m_session.page;
    page->goBack();
    page->expectNavigation();
    return page->NavigateAndWait(QString(), allowanceMs);
}

QString BrowserAdapter::pageText()
{
    return m_session.page->pageText();
}

QString BrowserAdapter::pageAddress()
{
    return m_session.page->url().toString(QUrl::FullyEncoded);
}

bool BrowserAdapter::lastPageFailed()
{
    return m_session.page->lastNavigationFailed();
}

bool BrowserAdapter::downloadToFile(const QString &address, const QString &path)
{
    // A picture may come from any host; its time and size are limited all the same.
    DownloadJudgement::Expectation limits;
    limits.totalLimit = std::chrono::seconds(m_session.deployment.DownloadTotalSeconds);
    limits.maxBytes = m_session.deployment.DownloadMaxBytes;
    return m_session.page->DownloadToFile(address, path, limits);
}

bool BrowserAdapter::downloadAttachment(const QString &address, const QString &path,
                                        const DownloadJudgement::Expectation &expectation)
{
    const bool saved = m_session.page->DownloadToFile(address, path, expectation);
    if (!saved && !m_session.page->lastDownloadFailure().isEmpty())
        m_session.showStatus(m_session.page->lastDownloadFailure());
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
    m_session.reportPageChange(step);
}

InboxActions::Ticked BrowserAdapter::setCheckBoxes(const QList<Box> &wanted)
{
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
    for (int i = 0; i < addresses.size(); ++i) {
        if (addresses.at(i).toLower().contains(lowerText)) {
            page->clickImage(i);
            return true;
        }
    }
    return false;
}
