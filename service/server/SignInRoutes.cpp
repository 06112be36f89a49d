/*
 * These routes handle signing in and out: the root shows either the login page or the today page,
 * then come the password check, an optional second factor, the terms pages and sign-out. signIn
 * hands the password to m_state.authenticate. On success it either starts a second-factor
 * challenge, when the account's secondFactor fault is set and the device cookie is not trusted, or
 * starts a session at once. The challenge cookie carries the sign-in between signIn,
 * secondFactorPage and secondFactor, and is cleared once the code is accepted. startSession ends
 * any session the browser already holds before setting the new session cookie.
 */
#include "service/WebmailServer.h"
#include "service/PageTemplates.h"
#include "service/server/ServerSupport.h"

#include <httplib.h>

using namespace ServerSupport;

void WebmailServer::homePage(const httplib::Request &request, httplib::Response &response)
{
    // A signed-in visitor to the root gets the today page in place, without a redirect. Anyone
    // else gets the login page with no message.
    const std::string account = signedInAccount(request);
    if (!account.empty()) {
        today(request, response);
        return;
    }
    sendPage(response, PageTemplates::loginPage(pageContext(request, {}), {}));
}

void WebmailServer::today(const httplib::Request &request, httplib::Response &response)
{
    std::string account;
    if (!requireSession(request, response, account))
        return;
    const PageTemplates::Context context = pageContext(request, account, "/cgi-bin/hmhome");
    // The today page gets the first inbox page, with paging left on.
    sendPage(response, PageTemplates::todayPage(context, m_state.inbox(account, 0, false)));
}

void WebmailServer::signIn(const httplib::Request &request, httplib::Response &response)
{
    ServiceState::SignInRefusal refusal = ServiceState::SignInRefusal::None;
    // authenticate fills refusal, which is read only when no account comes back.
    const std::string account =
        m_state.authenticate(request.get_param_value("login"), request.get_param_value("passwd"), &refusal);
    if (account.empty()) {
        const PageTemplates::Context context = pageContext(request, {}, "/");
        // A lockout gets its own text. Every other refusal shares one text, so the page never
        // tells a wrong address from a wrong password.
        sendPage(response, PageTemplates::loginPage(context, refusal == ServiceState::SignInRefusal::LockedOut
                                                                 ? "This account is locked after too many wrong "
                                                                   "passwords. Please try again later."
                                                                 : "The e-mail address or the password is not correct. "
                                                                   "Please type them again."));
        return;
    }
    // A computer trusted before is spared the second factor.
    if (m_state.faultsFor(account, request.path).secondFactor
        && !m_state.deviceTrusted(account, cookieValue(request, DeviceCookie))) {
        // The challenge id goes into a cookie with no Max-Age, and no session exists until the
        // code is accepted.
        const std::string challenge = m_state.beginSecondFactor(account);
        response.set_header("Set-Cookie", std::string(ChallengeCookie) + "=" + challenge + "; Path=/; HttpOnly");
        redirect(response, "/cgi-bin/verify");
        return;
    }
    startSession(response, request, account);
    redirect(response, "/cgi-bin/hmhome?");
}

void WebmailServer::startSession(httplib::Response &response, const httplib::Request &request,
                                 const std::string &account)
{
    // Any session the browser already holds is ended first, so signing in again leaves the old id
    // invalid.
    const std::string previous = sessionId(request);
    if (!previous.empty())
        m_state.endSession(previous);
    const std::string id = m_state.createSession(account);
    response.set_header("Set-Cookie", std::string(SessionCookie) + "=" + id + "; Path=/; HttpOnly");
}

void WebmailServer::secondFactorPage(const httplib::Request &request, httplib::Response &response)
{
    // Without a challenge cookie no sign-in is under way, so the visitor is sent back to the root.
    if (cookieValue(request, ChallengeCookie).empty()) {
        redirect(response, "/");
        return;
    }
    sendPage(response, PageTemplates::secondFactorPage(pageContext(request, {}), {}));
}

void WebmailServer::secondFactor(const httplib::Request &request, httplib::Response &response)
{
    // A missing cookie or a wrong code gives an empty account. The challenge cookie is left in
    // place, so the form can be tried again.
    const std::string account =
        m_state.completeSecondFactor(cookieValue(request, ChallengeCookie), request.get_param_value("code"));
    if (account.empty()) {
        sendPage(response, PageTemplates::secondFactorPage(pageContext(request, {}),
                                                           "The code is not correct. Please type it again."));
        return;
    }
    startSession(response, request, account);
    // Each set_header call adds another Set-Cookie header. The new session, the cleared challenge
    // and the optional device cookie therefore all go out in this one answer.
    response.set_header("Set-Cookie", std::string(ChallengeCookie) + "=; Path=/; Max-Age=0; HttpOnly");
    // Only the exact value "1" asks for trust. The device id from trustDevice lasts
    // DeviceCookieSeconds, which is thirty days.
    if (request.get_param_value("remember") == "1")
        response.set_header("Set-Cookie", std::string(DeviceCookie) + "=" + m_state.trustDevice(account)
                                              + "; Path=/; Max-Age=" + std::to_string(DeviceCookieSeconds)
                                              + "; HttpOnly");
    redirect(response, "/cgi-bin/hmhome?");
}

void WebmailServer::termsPage(const httplib::Request &request, httplib::Response &response)
{
    // The terms routes only check for a signed-in account and redirect to the root otherwise,
    // rather than using requireSession.
    const std::string account = signedInAccount(request);
    if (account.empty()) {
        redirect(response, "/");
        return;
    }
    sendPage(response, PageTemplates::termsPage(pageContext(request, account)));
}

void WebmailServer::acceptTerms(const httplib::Request &request, httplib::Response &response)
{
    const std::string account = signedInAccount(request);
    if (account.empty()) {
        redirect(response, "/");
        return;
    }
    // Acceptance needs no form field: any request here while signed in counts.
    m_state.acceptTerms(account);
    redirect(response, "/cgi-bin/hmhome?");
}

void WebmailServer::signOut(const httplib::Request &request, httplib::Response &response)
{
    // The server-side session is ended when the cookie names one. The cleared cookie and the
    // signed-out page are sent either way.
    const std::string id = sessionId(request);
    if (!id.empty())
        m_state.endSession(id);
    response.set_header("Set-Cookie", std::string(SessionCookie) + "=; Path=/; Max-Age=0; HttpOnly");
    signedOut(request, response);
}

void WebmailServer::signedOut(const httplib::Request &, httplib::Response &response)
{
    // The context carries no account, since the session is gone.
    const PageTemplates::Context context{baseAddress(), m_state.mailDomain(), {}, {}, m_state.markupStyle()};
    sendPage(response, PageTemplates::signedOutPage(context));
}
