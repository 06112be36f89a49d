#include "driver/SignInSteps.h"

#include "driver/logic/DownloadChosen.h"
#include "driver/DriverSession.h"
#include "driver/logic/InboxTable.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

const QString LoginInput = u"INPUT"_s;

} // namespace

QString SignInSteps::signOutAddress(const DeploymentValues &deployment)
{
    // The return address goes into the query as it stands: the service reads
    // everything after "ru=" as the address to return to.
    return deployment.SignInHost
           + u"/logout.srf?id=2&svc=mail&cbid=24325&msppjph=1&tw=0&fs=1&fsa=1&fsat=1296000"
             u"&_lang=EN&lc=1033&ru="_s
           + deployment.MailHost + u"/cgi-bin/sbox?lc=1033&id=2&bk=1150746882&lm=I"_s;
}

bool SignInSteps::SignIn(const QString &email, const QString &password, int accountIndex,
                         QString &tableText)
{
    tableText.clear();
    if (m_session.stop.isSet())
        return false;

    if (accountIndex >= 0 && accountIndex < m_session.accounts.Count)
        m_session.showAccountName(m_session.accounts.Name[accountIndex]);
    m_session.showDeliveryCounter(MailCheckTexts::CounterNone);
    m_session.showStatus(MailCheckTexts::ServerSearch);
    QCoreApplication::processEvents();

    DriverPage *page = m_session.page;
    if (!page->NavigateAndWait(m_session.deployment.HomePage, DriverPage::HomePageAllowance))
        return false;

    // A browser that is still signed in is shown the signed-in page at once,
    // and the form is left alone.
    if (page->PageContains(LoginPageMarker) && !fillLoginForm(email, password))
        return false;

    if (!page->PageContains(SignedInMarker))
        return false;

    m_session.showStatus(MailCheckTexts::NavigateToInbox);
    if (!page->NavigateAndWait(InboxAddress, DriverPage::InsidePageAllowance))
        return false;

    tableText = InboxTable::cut(page->pageText());
    return true;
}

bool SignInSteps::fillLoginForm(const QString &email, const QString &password)
{
    DriverPage *page = m_session.page;
    // Every walk fetches the elements afresh: filling a field may let the
    // page's own scripts change the form.
    const auto fillNamed = [page](const QString &name, const QString &value) {
        const QList<PageElement> elements = page->formElements(0);
        for (int i = 0; i < elements.size(); ++i) {
            if (elements.at(i).tagName == LoginInput && elements.at(i).name == name)
                page->setFormElementValue(0, i, value);
        }
    };
    fillNamed(u"login"_s, email);
    fillNamed(u"passwd"_s, password);

    const QList<PageElement> elements = page->formElements(0);
    for (int i = 0; i < elements.size(); ++i) {
        const PageElement &element = elements.at(i);
        if (element.tagName == LoginInput && element.type == u"submit"_s && element.name == u"SI"_s) {
            m_session.showStatus(MailCheckTexts::Autorisation);
            page->clickFormElement(0, i);
            return page->NavigateAndWait(QString(), DriverPage::InsidePageAllowance);
        }
    }
    // Without a sign-in button the login page stays, and the signed-in
    // marker decides.
    return true;
}

void SignInSteps::SignOut()
{
    m_session.showStatus(MailCheckTexts::Logout);
    if (!m_session.page->NavigateAndWait(signOutAddress(m_session.deployment),
                                         DriverPage::HomePageAllowance))
        m_session.showStatus(MailCheckTexts::ProcessStopped);
}

void SignInSteps::SignOutIfOwed()
{
    if (m_session.stop.isSet() || !Settings::isSignOutOwed(m_session.dataDirectory))
        return;
    m_session.showStatus(MailCheckTexts::Logout);
    if (m_session.page->NavigateAndWait(signOutAddress(m_session.deployment),
                                        DriverPage::HomePageAllowance))
        Settings::markSignOutSettled(m_session.dataDirectory);
    else
        m_session.showStatus(MailCheckTexts::ProcessStopped);
}
