/*
 * Loads a home page in a browser profile of its own and sorts what it finds into an Outcome. start
 * makes a fresh page and arms a single-shot timer, whose activity is also the running flag.
 * onLoadingChanged turns load failures into outcomes and, on success, calls inspect, which runs
 * InspectScript and classifies its answer. Every path ends in finish: it stops the timer, bumps
 * m_generation so that late answers are ignored, detaches and stops the page, and emits finished.
 * The page itself is deleted only at the next start or with the probe.
 */
#include "app/settings/ServiceProbe.h"

#include "common/ServiceAddress.h"

#include <QTimer>
#include <QVariantMap>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

using namespace Qt::StringLiterals;

namespace {

// What the driver signs in by: the first form with the fields "login" and
// "passwd" and the submit button "SI", or the signed-in page's link. Read in
// a world apart from the page's own scripts.
const QString InspectScript = uR"JS(
(function () {
  var body = document.body ? document.body.innerHTML : '';
  var form = document.forms[0];
  var fields = {};
  if (form) {
    for (var i = 0; i < form.elements.length; ++i) {
      var e = form.elements[i];
      if (e.tagName === 'INPUT' && e.getAttribute('name') !== null)
        fields[e.name + (e.name === 'SI' ? ':' + e.type : '')] = true;
    }
  }
  var action = form ? Element.prototype.getAttribute.call(form, 'action') : null;
  var target = '';
  try { target = !action ? document.URL : new URL(action, document.baseURI).href; } catch (e) {}
  return {page: document.URL, target: target, hasForm: !!form,
          login: !!fields['login'], passwd: !!fields['passwd'], submit: !!fields['SI:submit'],
          passwdText: body.toLowerCase().indexOf('passwd') >= 0,
          signedIn: body.toLowerCase().indexOf('/cgi-bin/hmhome?') >= 0};
})()
)JS"_s;

} // namespace

ServiceProbe::ServiceProbe(QObject *parent)
    : QObject(parent)
    , m_limit(new QTimer(this))
{
    // A check times out once; the message divides LimitMs by 1000, so it says 30 seconds.
    m_limit->setSingleShot(true);
    m_limit->setInterval(LimitMs);
    connect(m_limit, &QTimer::timeout, this, [this] {
        finish(Outcome::Unreachable, u"The service did not answer within %1 seconds"_s.arg(LimitMs / 1000));
    });
}

ServiceProbe::~ServiceProbe()
{
    // The page before its profile.
    delete m_page;
    delete m_profile;
}

bool ServiceProbe::isRunning() const
{
    // The timer is active exactly from start's m_limit->start() until finish, and a timeout also
    // goes through finish.
    return m_limit->isActive();
}

void ServiceProbe::start(const DeploymentValues &values)
{
    // Bumping the generation makes a script answer still pending from the previous page get
    // dropped.
    ++m_generation;
    m_values = values;
    m_certificateError.clear();
    m_text.clear();
    // The old page is deleted here, not in finish, because finish may be running inside one of
    // that page's own signals.
    delete m_page;
    m_page = nullptr;
    // The profile is made once and reused by every later check.
    if (!m_profile)
        m_profile = new QWebEngineProfile(this);
    const QUrl home(values.HomePage.trimmed());
    // An address without a scheme, such as "mail.example.com", parses as a path with an empty host
    // and ends the check here.
    if (!home.isValid() || home.host().isEmpty()) {
        // The timer has not been started, so finished is emitted before start returns.
        finish(Outcome::Unreachable, u"There is no home page address to check"_s);
        return;
    }
    m_page = new QWebEnginePage(m_profile, this);
    // Refused, never accepted: the engine's words say why.
    connect(m_page, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
        // The description is kept for the LoadFailedStatus report that follows the rejection.
        m_certificateError = error.description();
        error.rejectCertificate();
    });
    connect(m_page, &QWebEnginePage::loadingChanged, this, &ServiceProbe::onLoadingChanged);
    // The timer starts before the load, so a load that never reports back still ends the check.
    m_limit->start();
    m_page->load(home);
}

void ServiceProbe::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // Events that arrive after finish or the timeout change nothing.
    if (!isRunning())
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        finish(Outcome::Unreachable, u"The page's load was stopped"_s);
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A recorded certificate error wins over the engine's generic failure text.
        if (!m_certificateError.isEmpty()) {
            finish(Outcome::CertificateError, ServiceAddress::untrustedCertificateText(m_certificateError));
        } else if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            finish(Outcome::Unreachable, u"The service answered with the error %1"_s.arg(info.errorCode()));
        } else {
            finish(Outcome::Unreachable, u"The service cannot be reached: "_s + info.errorString());
        }
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // Success does not end the check: the timer keeps running until the script answers.
        inspect();
        return;
    }
}

void ServiceProbe::inspect()
{
    // The generation is captured so that the answer can tell whether its check is still the
    // current one.
    const int generation = m_generation;
    m_page->runJavaScript(InspectScript, QWebEngineScript::ApplicationWorld + 1, [this, generation](const QVariant &answer) {
        // The answer is dropped if another start, a finish or the timeout came in between.
        if (generation != m_generation || !isRunning())
            return;
        const QVariantMap found = answer.toMap();
        const QUrl page(found.value(u"page"_s).toString());
        const QUrl target(found.value(u"target"_s).toString());
        const QUrl signInHost(m_values.SignInHost.trimmed());
        // All three markers are needed: a page with "login" and "passwd" but no SI submit button
        // is not a form, and goes on to the signed-in test and the missing list.
        const bool form = found.value(u"login"_s).toBool() && found.value(u"passwd"_s).toBool()
                          && found.value(u"submit"_s).toBool();
        if (form) {
            // Both the page's own address and the form's target must share the sign-in host's
            // origin.
            if (ServiceAddress::sameOrigin(page, signInHost) && ServiceAddress::sameOrigin(target, signInHost))
                finish(Outcome::SignInForm, u"The sign-in form is there: the service is ready"_s);
            else
                finish(Outcome::FormElsewhere,
                       u"The sign-in form is on %1, not on the sign-in host %2: nothing would be typed there"_s.arg(
                           ServiceAddress::displayHost(page.toString()),
                           ServiceAddress::displayHost(m_values.SignInHost)));
            return;
        }
        // The signed-in marker is looked at only when there is no complete form.
        if (found.value(u"signedIn"_s).toBool()) {
            finish(Outcome::SignedIn, u"The page is one of a signed-in service: the service is ready"_s);
            return;
        }
        // Each absent marker is named; for example, a page with no form lists a form, both fields
        // and the button.
        QStringList missing;
        if (!found.value(u"hasForm"_s).toBool())
            missing.append(u"a form"_s);
        if (!found.value(u"login"_s).toBool())
            missing.append(u"the field \"login\""_s);
        if (!found.value(u"passwd"_s).toBool())
            missing.append(u"the field \"passwd\""_s);
        if (!found.value(u"submit"_s).toBool())
            missing.append(u"the button \"SI\""_s);
        finish(Outcome::MarkerMissing, u"The page has no sign-in form this program knows: it lacks "_s
                                           + missing.join(u", "_s));
    });
}

void ServiceProbe::finish(Outcome outcome, const QString &text)
{
    // Stopping first makes isRunning false for anything the Stop below sets off.
    m_limit->stop();
    m_outcome = outcome;
    m_text = text;
    ++m_generation;
    // The page may be the one reporting right now: it is stopped and let go
    // of at the next check or with the probe, before its profile.
    if (m_page) {
        // Disconnecting keeps the loading and certificate signals that the Stop causes away from
        // this probe.
        m_page->disconnect(this);
        m_page->triggerAction(QWebEnginePage::Stop);
    }
    // This can run inside start, when the address has no host, so receivers run before start
    // returns.
    emit finished();
}
