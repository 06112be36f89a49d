#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include "common/Wait.h"
#include "driver/logic/DownloadJudgement.h"
#include "driver/logic/Navigation.h"

#include <chrono>
#include <memory>

class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;

// One element of a page's form as the page operations see it.
struct PageElement
{
    QString tagName; // in capitals: "INPUT", "TEXTAREA"
    QString name;
    QString type;
    bool multiple = false; // a file input that takes several files
    bool disabled = false;
};

// A file given to a page's file input: the name the page sees, its type and
// its bytes.
struct PageFile
{
    QString name;
    QString mimeType;
    QByteArray bytes;
};

class StopFlag;

// The driver's hidden browser page and the primitives every higher operation is
// built from. All of them run on the user-interface thread and block while
// keeping the event loop running, so the host's windows, "Stop" and "Hide" stay
// live. Every wait goes through waitFor (common/Wait.h): it wakes at once when
// the awaited page completes or "Stop" is pressed, looks at least every
// PollInterval anyway, and has a limit.
class DriverPage : public QWebEnginePage
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds PollInterval{500};
    static constexpr std::chrono::milliseconds BaseLimit{60000};
    // Allowances callers add to the base limit: none for the service's home page
    // and the sign-out page, a minute for every page inside the service and for
    // every wait after a click or a script.
    static constexpr int HomePageAllowance = 0;
    static constexpr int InsidePageAllowance = 60000;
    // How long a completed page may go without a body before reading it fails.
    static constexpr std::chrono::milliseconds BodyGrace{2000};
    // A script that does not answer within this time belongs to a hung page.
    static constexpr std::chrono::milliseconds ScriptLimit{15000};
    // A download that receives nothing for this long has failed.
    static constexpr std::chrono::milliseconds DownloadIdleLimit{60000};
    // How long a completed page may wait for the engine to say how its load
    // ended, within its navigation's deadline; the word comes at once, unless
    // the machine is very busy.
    static constexpr std::chrono::milliseconds LoadOutcomeGrace{5000};
    // How long a click or script waits for the engine to end the last load
    // (frames the page added after its load) before acting on the page.
    static constexpr std::chrono::milliseconds SettleLimit{1000};
    // How long a navigation lets the engine end the page it leaves before
    // stopping what still loads there.
    static constexpr std::chrono::milliseconds LeaveGrace{250};

    DriverPage(QWebEngineProfile *profile, StopFlag *stop, QObject *parent = nullptr);
    ~DriverPage() override;

    // The navigation last asked for or begun: every engine report about the
    // top window goes to it, and what the waits and the questions below see is
    // its standing. Null before the first.
    const Navigation *navigation() const { return m_navigation.get(); }

    // `PendingNavigation`: a navigation of the top window has begun and has not
    // completed yet, or its wait ran out before it did.
    bool isNavigationPending() const;

    // Loads the address, bypassing the cache, and waits until the page has
    // completed, the limit (BaseLimit + allowance) ran out, or "Stop" was
    // pressed. An empty address starts nothing and waits for a navigation that a
    // click or a script started. A "javascript:" address is run as a script in
    // the page, and the navigation it starts is waited for. Returns false only
    // when "Stop" ended the wait; the browser is then parked at "about:blank".
    // A time-out is not a failure: the caller goes on with whatever the
    // browser holds.
    bool NavigateAndWait(const QString &address, int allowanceMs);

    // The two halves of NavigateAndWait with an address, so that several pages
    // can load at once: StartLoading begins the load (its limit counts from
    // now) and returns; WaitForLoad waits for it as NavigateAndWait would,
    // false only when "Stop" ended the wait (the page is then parked). A
    // "javascript:" address runs as a script in the page, as NavigateAndWait
    // runs it; an empty one starts nothing.
    void StartLoading(const QString &address, int allowanceMs);
    bool WaitForLoad();

    // True when the page text contains the text, ignoring letter case.
    bool PageContains(const QString &text);

    // Clicks every INPUT element whose name equals the name exactly, in
    // document order. Returns how many were clicked.
    int ClickInputsNamed(const QString &name);

    // Ticks the one check box named exactly so and, when value is not empty,
    // carrying exactly that value. Returns how many boxes fit; nothing is
    // ticked unless exactly one does, so a page whose boxes share a name never
    // has rows ticked that nobody chose.
    int TickCheckBox(const QString &name, const QString &value);

    // Leaves ticked exactly the check boxes given by name and value attribute,
    // unticking every other box of the page first (see
    // PageScripts::setCheckBoxes), and reads back what the page then holds.
    struct CheckBoxes
    {
        QList<int> fits; // per wanted pair: how many boxes of the page fit it
        QList<QPair<QString, QString>> ticked;
    };
    CheckBoxes SetCheckBoxes(const QList<QPair<QString, QString>> &wanted);

    // Why the last navigation of the top window failed (an error status of
    // the service, a connection that broke), or empty when it did not. Loads
    // that a later navigation cut short do not count.
    QString lastLoadFailure(std::chrono::milliseconds grace = LoadOutcomeGrace);
    // The last navigation failed, or did not finish within its wait's limit:
    // whatever the page shows is not the page asked for, whole.
    bool lastNavigationFailed();
    // The engine's words for the certificate it refused in the last
    // navigation, or empty when it refused none.
    QString untrustedCertificate() const { return m_untrustedCertificate; }

    // DownloadToFile refuses at once the hosts that did not answer it before;
    // a new run gives them another chance.
    void forgetUnreachableHosts();

    // Runs code in the page's own script context and discards its value. Only
    // "JavaScript" (any letter case) is understood; nothing else runs. Always true.
    // Code that throws (a page function the page lacks, say) starts no
    // navigation: the next empty-address wait then does not wait for one, and
    // lastScriptError() tells what the page said.
    bool RunScript(const QString &code, const QString &language = QStringLiteral("JavaScript"));
    // The error the code of the last RunScript threw, or empty when it ran
    // through.
    QString lastScriptError() const { return m_scriptError; }

    // Downloads the address into the file through this page's profile, so the
    // request carries the session's cookies. The file is replaced only by a
    // complete download. False when the address cannot be fetched, the
    // directory does not exist, or "Stop" was pressed.
    // The download is judged against the expectation (its hosts, the sign-in
    // page, the file announced, its total time and size): one that fails the
    // judgement is no download, and lastDownloadFailure() says why.
    bool DownloadToFile(const QString &address, const QString &path,
                        const DownloadJudgement::Expectation &expectation = {});
    QString lastDownloadFailure() const { return m_downloadFailure; }

    // The document's forms, for signing in and composing. Each throws PageError
    // when the form or the element does not exist. Clicks may start a
    // navigation; an empty-address wait afterwards waits for it.
    QList<PageElement> formElements(int formIndex);
    // The address of the document the form is in and every address it may be
    // sent to (see PageScripts::formTargets).
    struct FormTargets
    {
        QUrl page;
        QList<QUrl> targets;
    };
    FormTargets formTargets(int formIndex);
    void setFormElementValue(int formIndex, int elementIndex, const QString &value);
    void clickFormElement(int formIndex, int elementIndex);
    // Gives a file input of a form these files, as a user's choice in the
    // browser's file chooser would (a script may not open the chooser), and
    // returns what the input holds afterwards as (name, size) pairs: the page's
    // own scripts may refuse or replace files.
    QList<QPair<QString, qint64>> setFormElementFiles(int formIndex, int elementIndex,
                                                      const QList<PageFile> &files);

    // The full source addresses of the document's images, in document order.
    QStringList imageAddresses();
    // Clicks an image; throws PageError when there is no such image.
    void clickImage(int index);

    // One page back in the history; an empty-address wait afterwards waits for
    // the page.
    void goBack();

    // The body of the current document written out as text (see PageScripts).
    // Throws PageError when the document is not an HTML document with a body.
    QString pageText();
    // pageText() of a page whose navigation finished; empty for one that did
    // not finish within its limit, which may have no body yet.
    QString finishedPageText();
    // The body's text as a reader sees it, every run of blanks and line
    // breaks as one blank. Throws PageError as pageText() does.
    QString bodyText();

    // Runs a script of the driver's own in a world apart from the page's scripts
    // (the page's document, not its JavaScript globals) and returns its value.
    // Throws PageError when the page does not answer within ScriptLimit, or
    // with "The process is stopped!" when "Stop" ended the wait for its answer.
    // Callers that may start a navigation call expectNavigation() afterwards.
    QVariant evaluate(const QString &script);

    // Tells the next empty-address wait that an action that may navigate has
    // just happened, so it allows the navigation grace period. A navigation
    // begun since the action began counts as the action's.
    void expectNavigation();

    // Starts loading "about:blank" without waiting, to park the browser.
    void park();

    // While the user works the page in a window of their own (finishing a
    // sign-in the service asks a person for), it behaves as a browser's: its
    // images load and its dialogs ask the user.
    void setUserInControl(bool inControl);
    // How the page's confirm() is answered while the driver works it: Cancel,
    // unless an action the user asked for (the delete) has set Ok for its
    // own step. Either way the question and the answer go to the status line.
    void setQuestionAnswer(bool ok) { m_questionAnswer = ok; }
    bool isUserInControl() const { return m_userInControl; }

    // How many page waits this process made and how long they took in all,
    // for measurements: the share of a check spent waiting for the service.
    struct WaitTotals
    {
        qint64 waits = 0;
        qint64 nanoseconds = 0;
    };
    static WaitTotals &waitTotals();

    // Only for tests: a shorter base limit. Production waits use BaseLimit.
    void setBaseLimit(std::chrono::milliseconds limit) { m_baseLimit = limit; }

signals:
    // The navigation's standing changed; wakes a waiting loop.
    void navigationStateChanged();
    // The page showed a dialog (an alert, a question) that the driver answered
    // on the user's behalf; the text is the page's.
    void dialogAnswered(const QString &text);
    // A script of runSync answered; wakes its wait.
    void scriptAnswered();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceId) override;
    // Nobody sees the hidden page, so no dialog of it may wait for an answer.
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

private:
    struct DownloadJob;

    // Every engine report about the top window passes here, and only here is
    // a report for a navigation that has ended dropped.
    void report(const NavigationEvent &event);
    // Begins a navigation; the one before has ended.
    void startNavigation(Navigation::Origin origin, const QUrl &address = QUrl());
    // Leaves the page and begins loading the address, bypassing the cache.
    void beginLoad(const QString &address, Navigation::Clock::time_point start, std::chrono::milliseconds limit);
    // Waits until the navigation has arrived, time alone ended it, or "Stop"
    // was pressed.
    WaitResult waitForNavigation();
    // The engine no longer counts a load as under way, and the navigation
    // last begun has ended, so a new one is not merged into it.
    bool settled() const;
    // Before an action on the page: waits a while for the engine to end the
    // last load (a page that keeps loading costs the wait once) and begins
    // the navigation the action may start.
    void beginAction();
    // Before a navigation: waits for the engine to end the last load until
    // the new navigation's deadline, stopping what still loads after a moment.
    void leavePage(Navigation::Clock::time_point deadline);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onDownloadRequested(QWebEngineDownloadRequest *request);
    QVariant runSync(const QString &script, quint32 world);
    QVariantMap checked(const QVariant &answer);

    StopFlag *m_stop;
    bool m_userInControl = false;
    bool m_questionAnswer = false;
    // What the load watch writes to the console; unguessable, so that no page
    // can announce its own completion.
    QString m_loadMessage;
    // Shared with the waits that look at it, so that one replaced meanwhile
    // stays whole until they are done.
    std::shared_ptr<Navigation> m_navigation;
    std::chrono::milliseconds m_baseLimit = BaseLimit;
    DownloadJob *m_download = nullptr;
    QSet<QString> m_unreachableHosts;
    QString m_untrustedCertificate;
    // While RunScript's code runs, the errors the page reports are its.
    bool m_collectScriptErrors = false;
    QString m_scriptError;
    QString m_downloadFailure;
};
