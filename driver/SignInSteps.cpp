#include "driver/SignInSteps.h"

#include "common/ServiceAddress.h"
#include "common/Wait.h"
#include "driver/DriverError.h"
#include "driver/DriverSession.h"
#include "driver/TakeoverWindow.h"
#include "driver/logic/DownloadChosen.h"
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

bool SignInSteps::fail(Failure failure)
{
    m_failure = m_session.stop.isSet() ? Failure::Stopped : failure;
    return false;
}

bool SignInSteps::failLoad()
{
    const QString certificate = m_session.page->untrustedCertificate();
    if (certificate.isEmpty() || m_session.stop.isSet())
        return fail(Failure::ServiceFault);
    m_session.reportUntrustedCertificate(certificate);
    return fail(Failure::Untrusted);
}

bool SignInSteps::SignIn(const QString &email, const QString &password, int accountIndex,
                         QString &tableText)
{
    tableText.clear();
    m_failure = Failure::None;
    if (m_session.stop.isSet())
        return fail(Failure::Stopped);

    // Each account may have a service of its own, and has a browser of its
    // own, whose cookies remember what the service remembers of it (a
    // computer it trusts, for one).
    if (!m_session.useAccountService(accountIndex))
        return fail(Failure::NoService);
    m_session.useAccountPage(email);
    QString name = email;
    if (accountIndex >= 0 && accountIndex < m_session.accounts.Count) {
        m_session.showAccountName(m_session.accounts.Name[accountIndex]);
        if (!m_session.accounts.Name[accountIndex].isEmpty())
            name = m_session.accounts.Name[accountIndex];
    }
    m_session.showDeliveryCounter(MailCheckTexts::CounterNone);
    m_session.showStatus(MailCheckTexts::ServerSearch);
    QCoreApplication::processEvents();

    DriverPage *page = m_session.page;
    if (!page->NavigateAndWait(m_session.deployment.HomePage, DriverPage::HomePageAllowance))
        return fail(Failure::Stopped);
    if (page->lastNavigationFailed())
        return failLoad();

    // A browser that is still signed in is shown the signed-in page at once,
    // and the form is left alone. A home page with neither is one the driver
    // no longer knows.
    if (page->PageContains(LoginPageMarker)) {
        switch (fillLoginForm(email, password)) {
        case FormResult::Sent:
            break;
        case FormResult::Stopped:
            return fail(Failure::Stopped);
        case FormResult::NoForm:
            m_session.reportPageChange(PageStep::LoginForm);
            return fail(Failure::PageChanged);
        case FormResult::Elsewhere:
            m_session.reportSignInElsewhere();
            return fail(Failure::Elsewhere);
        }
    } else if (!page->PageContains(SignedInMarker)) {
        m_session.reportPageChange(PageStep::LoginForm);
        return fail(Failure::PageChanged);
    }

    if (!page->PageContains(SignedInMarker)) {
        if (page->lastNavigationFailed())
            return failLoad();
        // The form again is a refused password.
        if (page->PageContains(LoginPageMarker))
            return fail(Failure::Refused);
        // A page that leads to the inbox is signed in; only its marker went.
        if (page->PageContains(InboxPath)) {
            m_session.reportPageChange(PageStep::SignedIn);
            return fail(Failure::PageChanged);
        }
        // Anything else asks the person.
        if (!awaitUser(name))
            return fail(Failure::NotFinished);
    }

    m_session.showStatus(MailCheckTexts::NavigateToInbox);
    if (!page->NavigateAndWait(InboxAddress, DriverPage::InsidePageAllowance))
        return fail(Failure::Stopped);

    // An inbox that did not finish within its limit is read as one without
    // its table.
    tableText = InboxTable::cut(page->finishedPageText());
    return true;
}

SignInSteps::FormResult SignInSteps::fillLoginForm(const QString &email, const QString &password)
{
    DriverPage *page = m_session.page;
    // A page that names the password field but holds no form, or a form
    // without the fields the driver fills, is a login page it no longer knows;
    // nothing is typed into it.
    QList<PageElement> elements;
    try {
        elements = page->formElements(0);
    } catch (const PageError &) {
        if (m_session.stop.isSet())
            return FormResult::Stopped;
        return FormResult::NoForm;
    }
    const auto has = [&elements](const QString &name, const QString &type = QString()) {
        return std::any_of(elements.cbegin(), elements.cend(), [&](const PageElement &element) {
            return element.tagName == LoginInput && element.name == name && (type.isEmpty() || element.type == type);
        });
    };
    if (!has(u"login"_s) || !has(u"passwd"_s) || !has(u"SI"_s, u"submit"_s))
        return FormResult::NoForm;
    // The password goes to the sign-in host alone. A home page that led
    // somewhere else (a look-alike host, a redirect of a hostile network, a
    // page of another local program on a port of this computer) shows a
    // form that looks the same; nothing is typed into it.
    if (!formIsTheSignInHosts())
        return m_session.stop.isSet() ? FormResult::Stopped : FormResult::Elsewhere;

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

    elements = page->formElements(0);
    for (int i = 0; i < elements.size(); ++i) {
        const PageElement &element = elements.at(i);
        if (element.tagName == LoginInput && element.type == u"submit"_s && element.name == u"SI"_s) {
            m_session.showStatus(MailCheckTexts::Autorisation);
            page->clickFormElement(0, i);
            return page->NavigateAndWait(QString(), DriverPage::InsidePageAllowance) ? FormResult::Sent
                                                                                      : FormResult::Stopped;
        }
    }
    // The page's scripts took the button away while the fields were filled.
    return FormResult::NoForm;
}

bool SignInSteps::formIsTheSignInHosts()
{
    const QUrl signInHost(m_session.deployment.SignInHost.trimmed());
    DriverPage::FormTargets form;
    try {
        form = m_session.page->formTargets(0);
    } catch (const PageError &) {
        return false;
    }
    // The address the page's document gives and the engine's own must both
    // be the sign-in host's; no page script can change the engine's.
    if (!ServiceAddress::sameOrigin(form.page, signInHost)
        || !ServiceAddress::sameOrigin(m_session.page->url(), signInHost))
        return false;
    return std::all_of(form.targets.cbegin(), form.targets.cend(), [&signInHost](const QUrl &target) {
        return ServiceAddress::sameOrigin(target, signInHost);
    });
}

bool SignInSteps::awaitUser(const QString &accountName)
{
    TakeoverWindow *window = m_session.takeover;
    DriverPage *page = m_session.page;
    if (!window)
        return false;

    m_session.showStatus(TakeoverWindow::Request);
    page->setUserInControl(true);
    window->attend(page, accountName);
    // The person works the page in their own time; whenever a page of theirs
    // has arrived, it is looked at for the signed-in marker.
    const auto signedIn = [this, page] {
        if (page->isNavigationPending() || page->isLoading())
            return false;
        try {
            return page->PageContains(SignedInMarker);
        } catch (const PageError &) {
            // A page between two others, or no HTML page at all.
            return false;
        }
    };
    const WaitResult result = waitFor(signedIn, TakeoverLimit, &m_session.stop,
                                      {{page, &DriverPage::navigationStateChanged},
                                       {page, &QWebEnginePage::loadFinished}},
                                      DriverPage::PollInterval);
    window->release();
    page->setUserInControl(false);
    if (result != WaitResult::Met)
        return false;
    m_session.showStatus(MailCheckTexts::Autorisation);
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
    // The account left signed in may have a service and a browser of its
    // own: signing out anywhere else would leave its session open.
    const QString owed = Settings::signOutOwedAccount(m_session.dataDirectory);
    const acount &accounts = m_session.accounts;
    int index = -1;
    for (int i = 0; i < accounts.Count && index < 0 && !owed.isEmpty(); ++i) {
        if (accounts.EMail[i].compare(owed, Qt::CaseInsensitive) == 0)
            index = i;
    }
    m_session.deployment = index >= 0 ? Settings::deploymentFor(m_session.installation, m_session.accountServices,
                                                                 accounts.Name[index])
                                      : m_session.installation;
    if (!ServiceAddress::isComplete(m_session.deployment))
        return;
    if (index >= 0)
        m_session.useAccountPage(accounts.EMail[index]);
    m_session.showStatus(MailCheckTexts::Logout);
    if (m_session.page->NavigateAndWait(signOutAddress(m_session.deployment),
                                        DriverPage::HomePageAllowance))
        Settings::markSignOutSettled(m_session.dataDirectory);
    else
        m_session.showStatus(MailCheckTexts::ProcessStopped);
}
