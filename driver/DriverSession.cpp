/*
 * Carries out the session's reporting and account switching. Status texts go to the progress
 * window only while one exists. Account changes choose the page and the service a run works with.
 * Page changes and sign-in problems are kept in pageChanges and signInProblem and, when a page
 * exists, written as a diagnostic bundle. problemText reads back what was kept, and a sign-in
 * problem comes before any page change. The new-mail sound plays synchronously through a local
 * sound effect that waits on its own signals.
 */
#include "driver/DriverSession.h"

#include "common/ServiceAddress.h"
#include "common/Wait.h"
#include "driver/DriverError.h"
#include "driver/PageDiagnostics.h"
#include "driver/logic/DiagnosticBundle.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/pages/DriverPage.h"

#include "common/FileError.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The message table starts cleared, and deployment starts as the installation's service until
// useAccountService picks one for an account.
DriverSession::DriverSession(const DataDirectory &directory)
    : dataDirectory(directory), installation(Settings::loadDeployment(directory)), deployment(installation)
{
    ::ClearMessageTable(messageTable);
}

void DriverSession::showStatus(const QString &text) const
{
    if (window)
        window->setStatus(text);
}

void DriverSession::showAccountName(const QString &name) const
{
    if (window)
        window->setAccountName(name);
}

void DriverSession::showDeliveryCounter(const QString &text) const
{
    if (window)
        window->setDeliveryCounter(text);
}

void DriverSession::clearMessageTable()
{
    ::ClearMessageTable(messageTable);
}

void DriverSession::useAccountPage(const QString &email)
{
    // This is set before the page check, so a "Stop" still owes this account a sign-out when
    // accounts have no pages of their own.
    workedAccount = email;
    if (!accountPage)
        return;
    if (DriverPage *own = accountPage(email)) {
        // A host that did not answer in the account's last run gets another chance.
        if (own != page)
            own->forgetUnreachableHosts();
        page = own;
    }
}

bool DriverSession::useAccountService(int accountIndex)
{
    // An index outside the table gives an empty name: deploymentFor is asked with that empty name,
    // and a failure then says "this account".
    const QString name = accountIndex >= 0 && accountIndex < accounts.Count ? accounts.Name[accountIndex] : QString();
    deployment = Settings::deploymentFor(installation, accountServices, name);
    if (ServiceAddress::isComplete(deployment))
        return true;
    signInProblem = u"No mail service is set for "_s + (name.isEmpty() ? u"this account"_s : name)
                    + u": give its web address in the settings"_s;
    showStatus(signInProblem);
    return false;
}

void DriverSession::reportPageChange(PageStep step)
{
    // A page the service failed to deliver, or did not finish, is not a
    // page that changed.
    if (page && page->isNavigationPending()) {
        showStatus(MailCheckTexts::PageNotFinished);
        return;
    }
    if (page) {
        const QString failure = page->lastLoadFailure();
        if (!failure.isEmpty()) {
            showStatus(failure);
            return;
        }
    }
    showStatus(PageChanges::text(step));
    // The check comes before the append, so only the first report of a step writes a bundle and
    // later ones only set the status; a changed inbox table met for three accounts writes one
    // bundle.
    const bool reported = pageChanges.contains(step);
    pageChanges.append(step);
    // One bundle per step and run: the same page changed for every message
    // says nothing more the second time.
    if (reported || !page)
        return;
    writeBundle(step, QString());
}

QString DriverSession::signInElsewhereText(const QString &signInHost)
{
    return u"The sign-in page is not on "_s + ServiceAddress::displayHost(signInHost)
           + u"; nothing was typed"_s;
}

void DriverSession::reportSignInElsewhere()
{
    signInProblem = signInElsewhereText(deployment.SignInHost);
    showStatus(signInProblem);
    if (page)
        writeBundle(PageStep::LoginForm, signInProblem);
}

void DriverSession::reportUntrustedCertificate(const QString &engineText)
{
    signInProblem = ServiceAddress::untrustedCertificateText(engineText);
    showStatus(signInProblem);
}

QString DriverSession::problemText() const
{
    if (!signInProblem.isEmpty())
        return signInProblem;
    // A sign-in problem outranks page changes; otherwise the first change found is what the run
    // ends saying.
    return pageChanges.isEmpty() ? QString() : PageChanges::text(pageChanges.constFirst());
}

void DriverSession::writeBundle(PageStep step, const QString &problem)
{
    DiagnosticReport report;
    report.step = step;
    report.problem = problem;
    report.time = QDateTime::currentDateTime();
    report.programVersion = PageDiagnostics::programVersion();
    // A page is required here; both callers check it before calling.
    report.address = page->url().toString(QUrl::FullyEncoded);
    try {
        report.pageText = page->pageText();
    } catch (const PageError &error) {
        // A page error after "Stop" means the browser was parked, so no bundle is written;
        // otherwise the error's text stands in for the page text.
        if (stop.isSet())
            return;
        report.pageText = error.text();
    }
    report.screenshotPng = PageDiagnostics::screenshot(page, &stop);
    // Every account's password, not only the worked one's, is passed to DiagnosticBundle::write as
    // a secret.
    QStringList secrets;
    for (int i = 0; i < accounts.Count; ++i)
        secrets.append(accounts.Password[i]);
    try {
        lastBundle = DiagnosticBundle::write(dataDirectory.diagnosticsPath(), report, secrets);
    } catch (const FileError &) {
        // A report that cannot be kept must not end the check it reports on.
        lastBundle.clear();
    }
}

void DriverSession::PlayNewMailSound(const QString &resource) const
{
    // The resource is checked before the audio outputs, so a missing file throws even on a machine
    // without sound.
    if (!QFile::exists(resource))
        throw DriverError(u"Cannot read MyWave"_s);
    if (QMediaDevices::audioOutputs().isEmpty())
        return;

    QSoundEffect effect;
    bool started = false;
    bool ended = false;
    // Play starts on the Ready status because the source loads asynchronously. `started` keeps a
    // second Ready from playing the sound again, and Error ends the wait.
    QObject::connect(&effect, &QSoundEffect::statusChanged, &effect, [&] {
        if (effect.status() == QSoundEffect::Ready && !started) {
            started = true;
            effect.play();
        } else if (effect.status() == QSoundEffect::Error) {
            ended = true;
        }
    });
    // The sound only counts as ended when it stops after play began, so the not-playing state
    // before the start is ignored.
    QObject::connect(&effect, &QSoundEffect::playingChanged, &effect, [&] {
        if (started && !effect.isPlaying())
            ended = true;
    });
    effect.setSource(QUrl(u"qrc"_s + resource));
    // The sound lasts under two seconds; an audio system that never reports
    // the end must not hold the run.
    waitFor([&ended] { return ended; }, 5s, &stop,
            {{&effect, &QSoundEffect::statusChanged}, {&effect, &QSoundEffect::playingChanged}});
    // This halts playback when the wait ended by its 5 s limit or by "Stop" before the sound
    // finished.
    effect.stop();
}
