#include "driver/pages/DriverPage.h"

#include "common/StopFlag.h"
#include "common/Wait.h"
#include "driver/DriverError.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/pages/PageScripts.h"

#include "common/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <memory>

using namespace std::chrono;
using namespace Qt::StringLiterals;

namespace {

// A download the engine gave up on for the network's sake (refused, reset, no
// answer, host unknown): its host will not answer the next picture either.
bool networkFailure(QWebEngineDownloadRequest::DownloadInterruptReason reason)
{
    switch (reason) {
    case QWebEngineDownloadRequest::NetworkFailed:
    case QWebEngineDownloadRequest::NetworkTimeout:
    case QWebEngineDownloadRequest::NetworkDisconnected:
    case QWebEngineDownloadRequest::NetworkServerDown:
        return true;
    default:
        return false;
    }
}

// The names of the downloads that pages of this process are waiting for.
// Pages of one profile each hear every download of the profile: a page
// leaves alone the downloads another page waits for.
QSet<QString> &awaitedDownloads()
{
    static QSet<QString> names;
    return names;
}

} // namespace

// The download that DownloadToFile is waiting for.
struct DriverPage::DownloadJob
{
    QString directory;
    QString partialName; // the file the engine writes into until it is complete
    QPointer<QWebEngineDownloadRequest> request;
};

DriverPage::DriverPage(QWebEngineProfile *profile, StopFlag *stop, QObject *parent)
    : QWebEnginePage(profile, parent),
      m_stop(stop),
      m_loadMessage(u"rovix-loaded-"_s + QUuid::createUuid().toString(QUuid::Id128))
{
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            &DriverPage::onDownloadRequested);
    // A page without a view counts as hidden, and the engine slows the timers of
    // hidden pages; the service's own scripts should run as in a shown page.
    setVisible(true);
    // The page is never shown, so its icon is never needed; fetching it would
    // add a request (mostly answered by an error page) to every navigation.
    settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    // Nor are its images: the driver reads their addresses from the page text
    // and fetches them itself when asked to, so a slow tracking picture cannot
    // hold a page wait and no host is contacted for them otherwise.
    settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    connect(this, &QWebEnginePage::loadingChanged, this, &DriverPage::onLoadingChanged);
    // A certificate the engine does not trust is never accepted: whatever
    // that host shows could be anybody's, and the next step would type the
    // password into it. The run says why in the engine's own words.
    connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
        m_untrustedCertificate = error.description();
        error.rejectCertificate();
    });

    // The engine reports a load as finished only when every frame has stopped
    // loading, including frames that the page's scripts add after its load.
    // The top window's own load event is the completion the driver waits for;
    // a script in the driver's own world reports it.
    QWebEngineScript loadWatch;
    loadWatch.setName(u"rovix-load-watch"_s);
    loadWatch.setWorldId(QWebEngineScript::ApplicationWorld);
    loadWatch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    loadWatch.setRunsOnSubFrames(false);
    loadWatch.setSourceCode(u"window.addEventListener('load', function () {"
                            " console.info(%1 + ' ' + location.href); });"_s
                                .arg(PageScripts::literal(m_loadMessage)));
    scripts().insert(loadWatch);
}

void DriverPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                          const QString &message, int lineNumber,
                                          const QString &sourceId)
{
    if (message.startsWith(m_loadMessage + u' ')) {
        report(NavigationEvent::documentLoaded(
            message.mid(m_loadMessage.size() + 1).toUtf8().toStdString()));
        return;
    }
    // The engine reports code that throws as an uncaught error on the console;
    // the first one is the cause, later ones its consequences.
    if (m_collectScriptErrors && level == ErrorMessageLevel && m_scriptError.isEmpty())
        m_scriptError = message;
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}

DriverPage::~DriverPage() = default;

void DriverPage::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // The engine has already counted a load it reports here as ended or begun:
    // an end that comes while it counts one as loading is that of a load a
    // later one cut short.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        report(NavigationEvent::loadStarted());
        return;
    }
    using End = NavigationEvent::End;
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        const bool http = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
        report(NavigationEvent::loadEnded(End::Failed, isLoading(), http ? info.errorCode() : 0,
                                          http ? std::string() : info.errorString().toStdString()));
        return;
    }
    report(NavigationEvent::loadEnded(
        info.status() == QWebEngineLoadingInfo::LoadStoppedStatus ? End::Stopped : End::Succeeded,
        isLoading()));
}

void DriverPage::report(const NavigationEvent &event)
{
    using Kind = NavigationEvent::Kind;
    // A navigation the page (or the person working it) begins by itself once
    // the last one has ended is a navigation of its own.
    const bool begins = event.kind == Kind::Begin || event.kind == Kind::LoadStarted;
    if (begins && (!m_navigation || m_navigation->ended()))
        startNavigation(Navigation::Origin::Page);
    // Whatever the engine still says about a navigation that has ended (one
    // given up on, one the driver left, a load it already counted) changes
    // nothing.
    if (!m_navigation || m_navigation->ended())
        return;
    if (m_navigation->feed(event))
        emit navigationStateChanged();
}

void DriverPage::startNavigation(Navigation::Origin origin, const QUrl &address)
{
    m_untrustedCertificate.clear();
    m_navigation = std::make_shared<Navigation>(
        origin, address.isEmpty() ? std::string() : address.toEncoded().toStdString(),
        m_navigation.get());
    emit navigationStateChanged();
}

void DriverPage::forgetUnreachableHosts()
{
    m_unreachableHosts.clear();
}

QString DriverPage::lastLoadFailure(std::chrono::milliseconds grace)
{
    const std::shared_ptr<Navigation> navigation = m_navigation;
    if (!navigation)
        return QString();
    // The engine tells how a load ended only after the page's own load event,
    // which already ended the wait; its word is awaited for a while. It comes
    // at once on an idle machine and late on a loaded one.
    if (navigation->arrived() && !navigation->ended()) {
        const milliseconds limit =
            std::min(grace, navigation->remaining(Navigation::Clock::now()));
        waitFor([&] { return navigation->ended() || m_navigation != navigation; }, limit, m_stop,
                {{this, &DriverPage::navigationStateChanged}});
    }
    // The last navigation's failure counts even when the engine kept showing
    // the page before it.
    const std::optional<Navigation::Failure> failure = m_navigation->failure();
    if (!failure)
        return QString();
    if (failure->httpStatus > 0)
        return u"The service answered with error %1"_s.arg(failure->httpStatus);
    if (!failure->reason.empty())
        return QString::fromStdString(failure->reason);
    return u"The page could not be loaded"_s;
}

bool DriverPage::lastNavigationFailed()
{
    return isNavigationPending() || !lastLoadFailure().isEmpty();
}

void DriverPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    if (m_userInControl) {
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
        return;
    }
    emit dialogAnswered(msg);
}

bool DriverPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    if (m_userInControl)
        return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
    // A page may ask anything (to leave unsaved work, to empty a folder): only
    // the step the user asked for answers it "Ok".
    emit dialogAnswered(msg + (m_questionAnswer ? u" \u2013 answered Ok"_s : u" \u2013 answered Cancel"_s));
    return m_questionAnswer;
}

bool DriverPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                  QString *result)
{
    if (m_userInControl)
        return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
    emit dialogAnswered(msg);
    return false;
}

void DriverPage::setUserInControl(bool inControl)
{
    m_userInControl = inControl;
    // A picture to type or a logo to recognise must show; the engine loads
    // the page's pictures as soon as they are allowed.
    settings()->setAttribute(QWebEngineSettings::AutoLoadImages, inControl);
    settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, inControl);
    // A page without a view counts as hidden; the driver's page must stay
    // shown also once the user's window has let go of it.
    setVisible(true);
}

bool DriverPage::isNavigationPending() const
{
    return m_navigation && m_navigation->pending();
}

bool DriverPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Frames load inside the top window's navigation, which completes last.
    if (isMainFrame)
        report(NavigationEvent::begin(url.toEncoded().toStdString(),
                                      type == NavigationTypeRedirect));
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void DriverPage::expectNavigation()
{
    // One begun since the action began is the action's; otherwise one is
    // expected to begin within the grace.
    if (!m_navigation || (m_navigation->ended() && m_navigation->origin() != Navigation::Origin::Action))
        startNavigation(Navigation::Origin::Action);
    report(NavigationEvent::acted(Navigation::Clock::now()));
}

bool DriverPage::settled() const
{
    return !isLoading() && !(m_navigation && m_navigation->inFlight());
}

void DriverPage::beginAction()
{
    // A navigation begun while the engine still counts the last load as
    // loading is merged into that load. An action acts on the page as it
    // stands, so it waits a while for the engine and stops nothing; a page
    // that keeps loading (a frame that never completes) costs the wait once,
    // not once for every box ticked on it.
    const QList<WakeSignal> wake{{this, &QWebEnginePage::loadingChanged},
                                 {this, &DriverPage::navigationStateChanged}};
    if (!settled() && !(m_navigation && m_navigation->pageKeepsLoading()))
        waitFor([this] { return settled(); }, SettleLimit, m_stop, wake, milliseconds(20));
    const bool keepsLoading = !settled();
    // Several actions on one page before a wait share one expected navigation.
    const bool shared = m_navigation && m_navigation->origin() == Navigation::Origin::Action
                     && !m_navigation->ended() && !m_navigation->seen();
    if (!shared) {
        if (m_navigation)
            m_navigation->feed(NavigationEvent::leave());
        startNavigation(Navigation::Origin::Action);
    }
    if (keepsLoading)
        m_navigation->markPageKeepsLoading();
}

void DriverPage::leavePage(Navigation::Clock::time_point deadline)
{
    // A navigation begun while the engine still counts the last load as
    // loading is merged into that load: its start and its end, with the
    // service's error status, are then never reported. Each navigation
    // therefore begins once the engine ended the last one, which it does
    // moments after the page's own load event. A blank page the driver
    // parked on is such a load too.
    const QList<WakeSignal> wake{{this, &QWebEnginePage::loadingChanged},
                                 {this, &DriverPage::navigationStateChanged}};
    const auto left = [deadline] {
        return std::max(ceil<milliseconds>(deadline - Navigation::Clock::now()), milliseconds(0));
    };
    waitFor([this] { return settled(); }, std::min(LeaveGrace, left()), m_stop, wake,
            milliseconds(20));
    if (settled())
        return;
    // What still loads (a frame that never completes) belongs to a page the
    // driver is leaving.
    if (m_navigation)
        m_navigation->feed(NavigationEvent::leave());
    triggerAction(QWebEnginePage::Stop);
    waitFor([this] { return !isLoading(); }, left(), m_stop, wake, milliseconds(20));
}

void DriverPage::park()
{
    const QUrl blank(u"about:blank"_s);
    // Loaded while the engine still counts the last page as loading, the
    // blank page is never reported as ended, and the next navigation would
    // be merged into it.
    if (!settled() && !(m_stop && m_stop->isSet()))
        waitFor([this] { return settled(); }, SettleLimit, m_stop,
                {{this, &QWebEnginePage::loadingChanged}, {this, &DriverPage::navigationStateChanged}},
                milliseconds(20));
    if (m_navigation)
        m_navigation->feed(NavigationEvent::leave());
    startNavigation(Navigation::Origin::Park, blank);
    load(blank);
}

DriverPage::WaitTotals &DriverPage::waitTotals()
{
    static WaitTotals totals;
    return totals;
}

bool DriverPage::NavigateAndWait(const QString &address, int allowanceMs)
{
    QElapsedTimer spent;
    spent.start();
    const auto counted = qScopeGuard([&spent] {
        ++waitTotals().waits;
        waitTotals().nanoseconds += spent.nsecsElapsed();
    });
    // One deadline for the whole navigation: leaving the last page, the
    // grace of an action, the page itself.
    const Navigation::Clock::time_point start = Navigation::Clock::now();
    const milliseconds limit = m_baseLimit + milliseconds(qMax(0, allowanceMs));
    if (address.startsWith(u"javascript:"_s, Qt::CaseInsensitive)) {
        // Loading such an address would replace the document with the script's
        // value when that is a string; run it as a script instead, as the
        // address would, and wait for the navigation it starts.
        RunScript(QUrl::fromPercentEncoding(address.mid(11).toUtf8()));
    } else if (!address.isEmpty()) {
        beginLoad(address, start, limit);
    }
    QCoreApplication::processEvents();
    if (!m_navigation)
        return true;
    m_navigation->setLimit(start, limit);
    if (waitForNavigation() == WaitResult::Stopped) {
        park();
        return false;
    }
    return true;
}

void DriverPage::beginLoad(const QString &address, Navigation::Clock::time_point start, milliseconds limit)
{
    QWebEngineHttpRequest request(QUrl(address, QUrl::TolerantMode));
    // The engine's cache honours these request headers: the page is fetched
    // afresh, never read from the cache.
    request.setHeader("Cache-Control", "no-cache");
    request.setHeader("Pragma", "no-cache");
    leavePage(start + limit);
    if (m_navigation)
        m_navigation->feed(NavigationEvent::leave());
    startNavigation(Navigation::Origin::Load, request.url());
    m_navigation->setLimit(start, limit);
    load(request);
}

void DriverPage::StartLoading(const QString &address, int allowanceMs)
{
    const Navigation::Clock::time_point start = Navigation::Clock::now();
    const milliseconds limit = m_baseLimit + milliseconds(qMax(0, allowanceMs));
    if (address.startsWith(u"javascript:"_s, Qt::CaseInsensitive)) {
        // As NavigateAndWait runs it: the wait is for the navigation the
        // script starts, never for the page before it.
        RunScript(QUrl::fromPercentEncoding(address.mid(11).toUtf8()));
        if (m_navigation)
            m_navigation->setLimit(start, limit);
    } else if (!address.isEmpty()) {
        beginLoad(address, start, limit);
    }
}

bool DriverPage::WaitForLoad()
{
    QElapsedTimer spent;
    spent.start();
    const auto counted = qScopeGuard([&spent] {
        ++waitTotals().waits;
        waitTotals().nanoseconds += spent.nsecsElapsed();
    });
    QCoreApplication::processEvents();
    if (!m_navigation)
        return true;
    if (waitForNavigation() == WaitResult::Stopped) {
        park();
        return false;
    }
    return true;
}

WaitResult DriverPage::waitForNavigation()
{
    const QList<WakeSignal> wake{{this, &DriverPage::navigationStateChanged}};
    for (;;) {
        // A navigation replaced meanwhile has ended: "Stop" parks the page
        // from within the wait, and the driver leaves a navigation only after
        // ending it.
        const std::shared_ptr<Navigation> navigation = m_navigation;
        // Time alone ends an action's grace and the deadline.
        if (navigation->feed(NavigationEvent::time(Navigation::Clock::now())))
            emit navigationStateChanged();
        if (navigation->arrived()) {
            const bool stopped = navigation->outcome() == Navigation::Outcome::Stopped
                              && m_stop && m_stop->isSet();
            return stopped ? WaitResult::Stopped : WaitResult::Met;
        }
        const WaitResult result =
            waitFor([&navigation] { return navigation->arrived(); },
                    navigation->untilDecision(Navigation::Clock::now()), m_stop, wake, PollInterval);
        if (result == WaitResult::Stopped)
            navigation->feed(NavigationEvent::stop());
    }
}

QVariant DriverPage::runSync(const QString &script, quint32 world)
{
    struct Answer
    {
        bool arrived = false;
        QVariant value;
    };
    // The answer may arrive after this call gave up; it then lands in the shared
    // record, never on this call's stack.
    auto answer = std::make_shared<Answer>();
    QPointer<DriverPage> self(this);
    runJavaScript(script, world, [answer, self](const QVariant &value) {
        answer->arrived = true;
        answer->value = value;
        if (self)
            emit self->scriptAnswered();
    });
    const WaitResult result = waitFor([&answer] { return answer->arrived; }, ScriptLimit, m_stop,
                                      {{this, &DriverPage::scriptAnswered}}, ScriptLimit);
    // After "Stop" the answer is not waited for: the run is winding down, and
    // the error that ends it keeps the status line's "The process is stopped!".
    if (result == WaitResult::Stopped)
        throw PageError(MailCheckTexts::ProcessStopped);
    if (result != WaitResult::Met)
        throw PageError(u"The page does not answer"_s);
    return answer->value;
}

QVariant DriverPage::evaluate(const QString &script)
{
    return runSync(script, QWebEngineScript::ApplicationWorld);
}

QVariantMap DriverPage::checked(const QVariant &answer)
{
    const QVariantMap map = answer.toMap();
    if (map.isEmpty())
        throw PageError(u"The page cannot be read"_s);
    const auto error = map.constFind(u"error"_s);
    if (error != map.constEnd())
        throw PageError(error->toString());
    return map;
}

QString DriverPage::pageText()
{
    // Right after a load completes (a page restored from history, a document
    // that the next navigation is replacing) the body may be missing for a
    // moment; the text is read again for a short while before that counts as
    // a page without a body.
    QVariantMap answer;
    waitFor(
        [this, &answer] {
            answer = evaluate(PageScripts::pageText()).toMap();
            return answer.value(u"error"_s).toString() != PageScripts::NoBodyError;
        },
        BodyGrace, m_stop, {{this, &DriverPage::navigationStateChanged}}, milliseconds(20));
    return checked(answer).value(u"text"_s).toString();
}

QString DriverPage::bodyText()
{
    return checked(evaluate(PageScripts::bodyText())).value(u"text"_s).toString();
}

QString DriverPage::finishedPageText()
{
    return isNavigationPending() ? QString() : pageText();
}

bool DriverPage::PageContains(const QString &text)
{
    return pageText().contains(text, Qt::CaseInsensitive);
}

int DriverPage::ClickInputsNamed(const QString &name)
{
    beginAction();
    const int clicked =
        checked(evaluate(PageScripts::clickInputsNamed(name))).value(u"clicked"_s).toInt();
    if (clicked > 0)
        expectNavigation();
    return clicked;
}

int DriverPage::TickCheckBox(const QString &name, const QString &value)
{
    beginAction();
    const int matched =
        checked(evaluate(PageScripts::tickCheckBox(name, value))).value(u"matched"_s).toInt();
    if (matched == 1)
        expectNavigation();
    return matched;
}

DriverPage::CheckBoxes DriverPage::SetCheckBoxes(const QList<QPair<QString, QString>> &wanted)
{
    beginAction();
    const QVariantMap answer = checked(evaluate(PageScripts::setCheckBoxes(wanted)));
    CheckBoxes boxes;
    for (const QVariant &fit : answer.value(u"fits"_s).toList())
        boxes.fits.append(fit.toInt());
    for (const QVariant &box : answer.value(u"ticked"_s).toList()) {
        const QVariantList pair = box.toList();
        boxes.ticked.append({ pair.value(0).toString(), pair.value(1).toString() });
    }
    // A page may act on a click of its own boxes.
    expectNavigation();
    return boxes;
}

QList<PageElement> DriverPage::formElements(int formIndex)
{
    const QVariantList list =
        checked(evaluate(PageScripts::formElements(formIndex))).value(u"elements"_s).toList();
    QList<PageElement> elements;
    elements.reserve(list.size());
    for (const QVariant &item : list) {
        const QVariantMap map = item.toMap();
        elements.append({map.value(u"tagName"_s).toString(), map.value(u"name"_s).toString(),
                         map.value(u"type"_s).toString(), map.value(u"multiple"_s).toBool(),
                         map.value(u"disabled"_s).toBool()});
    }
    return elements;
}

DriverPage::FormTargets DriverPage::formTargets(int formIndex)
{
    const QVariantMap answer = checked(evaluate(PageScripts::formTargets(formIndex)));
    FormTargets targets;
    targets.page = QUrl(answer.value(u"page"_s).toString());
    for (const QVariant &target : answer.value(u"targets"_s).toList())
        targets.targets.append(QUrl(target.toString()));
    return targets;
}

void DriverPage::setFormElementValue(int formIndex, int elementIndex, const QString &value)
{
    checked(evaluate(PageScripts::setFormElementValue(formIndex, elementIndex, value)));
}

QList<QPair<QString, qint64>> DriverPage::setFormElementFiles(int formIndex, int elementIndex,
                                                             const QList<PageFile> &files)
{
    // The bytes go in pieces, so that no single script carries a whole large
    // file; base64 keeps them intact in a script's text.
    constexpr qsizetype ChunkBytes = 768 * 1024;
    checked(evaluate(PageScripts::beginFiles()));
    QList<QPair<QString, QString>> namesAndTypes;
    for (qsizetype f = 0; f < files.size(); ++f) {
        const QByteArray &bytes = files.at(f).bytes;
        for (qsizetype at = 0; at < bytes.size(); at += ChunkBytes) {
            const QString chunk = QString::fromLatin1(bytes.mid(at, ChunkBytes).toBase64());
            checked(evaluate(PageScripts::addFileChunk(int(f), chunk)));
        }
        namesAndTypes.append({files.at(f).name, files.at(f).mimeType});
    }
    const QVariantList held =
        checked(evaluate(PageScripts::setFormElementFiles(formIndex, elementIndex, namesAndTypes)))
            .value(u"files"_s)
            .toList();
    QList<QPair<QString, qint64>> result;
    for (const QVariant &item : held) {
        const QVariantMap map = item.toMap();
        result.append({map.value(u"name"_s).toString(), map.value(u"size"_s).toLongLong()});
    }
    return result;
}

void DriverPage::clickFormElement(int formIndex, int elementIndex)
{
    beginAction();
    checked(evaluate(PageScripts::clickFormElement(formIndex, elementIndex)));
    expectNavigation();
}

QStringList DriverPage::imageAddresses()
{
    return checked(evaluate(PageScripts::imageAddresses())).value(u"images"_s).toStringList();
}

void DriverPage::clickImage(int index)
{
    beginAction();
    checked(evaluate(PageScripts::clickImage(index)));
    expectNavigation();
}

void DriverPage::goBack()
{
    // By index rather than the engine's Back, which passes over pages that
    // navigated on by script without the user, as the service's pages do.
    QWebEngineHistory *pages = history();
    const int previous = pages->currentItemIndex() - 1;
    beginAction();
    expectNavigation();
    if (previous >= 0)
        pages->goToItem(pages->itemAt(previous));
}

bool DriverPage::RunScript(const QString &code, const QString &language)
{
    if (language.compare(u"JavaScript"_s, Qt::CaseInsensitive) != 0
        && language.compare(u"JScript"_s, Qt::CaseInsensitive) != 0)
        return true;
    // The trailing "void 0" keeps the script's value from travelling back: a DOM
    // object as a value costs a serialisation that can fail. The code itself
    // runs as written, in the page's global scope, as the page's own would.
    beginAction();
    m_scriptError.clear();
    m_collectScriptErrors = true;
    const auto collected = qScopeGuard([this] { m_collectScriptErrors = false; });
    // The code runs first, the marker after it; the marker's answer arrives
    // only after every console report of the code, so an error is in by then.
    try {
        runSync(code + u"\n;void 0"_s, QWebEngineScript::MainWorld);
    } catch (const PageError &) {
        // The value is not needed; after "Stop" the wait that follows the
        // script reports the stop.
        if (!m_stop || !m_stop->isSet())
            throw;
    }
    if (m_scriptError.isEmpty())
        expectNavigation();
    else
        report(NavigationEvent::scriptThrew());
    return true;
}

void DriverPage::onDownloadRequested(QWebEngineDownloadRequest *request)
{
    // The request is not asked for its page:
    // for a download answered after the page moved on (Stop parks it) the
    // engine has no page for it, and asking crashes. The name DownloadToFile
    // suggested tells its download apart from one given up on earlier.
    if (m_download && !m_download->request && request->suggestedFileName() == m_download->partialName) {
        m_download->request = request;
        request->setDownloadDirectory(m_download->directory);
        request->setDownloadFileName(m_download->partialName);
        connect(request, &QWebEngineDownloadRequest::stateChanged, this,
                &DriverPage::navigationStateChanged);
        connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this,
                &DriverPage::navigationStateChanged);
        request->accept();
        return;
    }
    // Another page of the profile waits for it.
    if (awaitedDownloads().contains(request->suggestedFileName()))
        return;
    // A navigation that the server answered with a download (the driver asked
    // for a page, not a file, and no page will complete), or a download given
    // up on that the server answered late.
    request->cancel();
    report(NavigationEvent::download(request->url().toEncoded().toStdString(), isLoading()));
}

bool DriverPage::DownloadToFile(const QString &address, const QString &path,
                                const DownloadJudgement::Expectation &expectation)
{
    m_downloadFailure.clear();
    // As tolerant as a page load: what the page shows, the driver fetches.
    const QUrl url(address, QUrl::TolerantMode);
    const QFileInfo target(path);
    // Only addresses that name a file to fetch; anything else (a script, an
    // unknown scheme) would never be reported as a download at all.
    static const QStringList fetchable{u"http"_s, u"https"_s, u"file"_s, u"data"_s};
    if (!url.isValid() || !fetchable.contains(url.scheme().toLower())
        || target.fileName().isEmpty() || !target.absoluteDir().exists() || m_download)
        return false;

    // A host that did not answer once in this run is not waited for again:
    // a dead picture host costs the wait's limit once, not once per picture.
    const QString origin =
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString();
    if (m_unreachableHosts.contains(origin))
        return false;
    // The download goes through the engine's own network path (its proxy, its
    // certificates); a host that cannot be reached ends it as interrupted.
    if (m_stop && m_stop->isSet())
        return false;

    DownloadJob job;
    job.directory = target.absolutePath();
    job.partialName = u".rovix-"_s + QUuid::createUuid().toString(QUuid::Id128) + u".part"_s;
    m_download = &job;
    awaitedDownloads().insert(job.partialName);
    const auto awaited = qScopeGuard([&job] { awaitedDownloads().remove(job.partialName); });
    download(url, job.partialName);

    // One limit is on silence: every byte received starts it again. The
    // other is on the whole download, its time and its size, so that a server
    // trickling a byte now and then can neither hold the check for ever nor
    // fill the disk.
    bool complete = false;
    qint64 received = -1;
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto facts = [&job, &sinceStart](bool finished) {
        DownloadJudgement::Facts f;
        if (const QWebEngineDownloadRequest *request = job.request) {
            f.finalAddress = request->url();
            f.mimeType = request->mimeType();
            f.announcedLength = request->totalBytes();
            f.received = request->receivedBytes();
        }
        f.elapsed = std::chrono::milliseconds(sinceStart.elapsed());
        f.finished = finished;
        return f;
    };
    const auto finishedOrProgressed = [&job, &received] {
        const QWebEngineDownloadRequest *request = job.request;
        return request
            && (request->isFinished()
                || request->state() == QWebEngineDownloadRequest::DownloadInterrupted
                || request->receivedBytes() != received);
    };
    const auto totalLimit = std::chrono::duration_cast<std::chrono::milliseconds>(expectation.totalLimit);
    for (;;) {
        const auto left = totalLimit - std::chrono::milliseconds(sinceStart.elapsed());
        const WaitResult result =
            waitFor(finishedOrProgressed, std::max(std::chrono::milliseconds(1), std::min(DownloadIdleLimit, left)),
                    m_stop, {{this, &DriverPage::navigationStateChanged}}, PollInterval);
        QWebEngineDownloadRequest *request = job.request;
        const DownloadJudgement::Verdict running = DownloadJudgement::judge(expectation, facts(false));
        if (result == WaitResult::Met && running != DownloadJudgement::Verdict::Unfinished
            && !(request && request->isFinished())) {
            m_downloadFailure = DownloadJudgement::describe(running);
            request->cancel();
            break;
        }
        if (result != WaitResult::Met) {
            if (result == WaitResult::LimitReached && sinceStart.elapsed() >= totalLimit.count())
                m_downloadFailure = DownloadJudgement::describe(DownloadJudgement::Verdict::TooSlow);
            if (request)
                request->cancel();
            else if (result == WaitResult::LimitReached)
                m_unreachableHosts.insert(origin);
            break;
        }
        if (request->state() == QWebEngineDownloadRequest::DownloadInterrupted) {
            // The engine keeps an interrupted download for resuming; the
            // driver does not resume, so it is over.
            if (networkFailure(request->interruptReason()))
                m_unreachableHosts.insert(origin);
            request->cancel();
            break;
        }
        if (request->isFinished()) {
            complete = request->state() == QWebEngineDownloadRequest::DownloadCompleted;
            break;
        }
        received = request->receivedBytes();
    }
    m_download = nullptr;

    const QString partialPath = QDir(job.directory).filePath(job.partialName);
    if (complete) {
        // A finished download is judged before it may stand for the file:
        // where it ended, what it is, whether it is whole. The engine itself
        // ends an answer other than 2xx as interrupted, so it reports no
        // status to judge.
        DownloadJudgement::Facts done = facts(true);
        QFile partial(partialPath);
        if (partial.open(QIODevice::ReadOnly)) {
            done.head = partial.read(512);
            done.received = partial.size();
        }
        const DownloadJudgement::Verdict verdict = DownloadJudgement::judge(expectation, done);
        if (verdict != DownloadJudgement::Verdict::Good) {
            m_downloadFailure = DownloadJudgement::describe(verdict);
            complete = false;
        }
    }
    if (complete) {
        // Replaces an existing file in one step, so a failed download never
        // costs the file that was there; content and name reach the disk
        // before the message may be deleted on the service.
        try {
            // The engine gives a finished download the umask's permissions.
            QFile::setPermissions(partialPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            FileOps::moveOver(partialPath, target.absoluteFilePath(), FileOps::Sync::ContentAndName);
        } catch (const FileError &) {
            complete = false;
        }
    }
    if (!complete)
        QFile::remove(partialPath);
    QCoreApplication::processEvents();
    return complete;
}
