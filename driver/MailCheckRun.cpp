#include "driver/MailCheckRun.h"

#include "common/FileError.h"
#include "common/Wait.h"
#include "driver/BrowserAdapter.h"
#include "driver/logic/ChosenRecords.h"
#include "driver/logic/DownloadChosen.h"
#include "driver/DriverSession.h"
#include "driver/logic/InboxPages.h"
#include "driver/logic/InboxParser.h"
#include "driver/logic/InboxTable.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/SelectionPanel.h"
#include "driver/logic/ServerTidying.h"
#include "common/SignInWaits.h"
#include "driver/logic/StoredMessages.h"
#include "driver/SignInSteps.h"
#include "driver/DriverError.h"
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QSet>

#include <algorithm>

bool MailCheckRun::run()
{
    // The stop flag was cleared as the run began; from here on only "Stop"
    // and the window's closing touch it.
    StopFlag &stop = m_session.stop;
    ProgressWindow *window = m_session.window;

    // Settings that could not be read are said as what they are; the empty
    // account table they left is no sign of a user without accounts.
    if (!m_session.settingsError.isEmpty()) {
        window->setStatus(m_session.settingsError);
        return false;
    }
    if (m_session.accounts.Count == 0) {
        stop.set();
        window->setStatus(MailCheckTexts::NoAccount);
        if (m_session.interactive)
            QMessageBox::question(window, QString(), MailCheckTexts::CreateAccountFirst,
                                  QMessageBox::Ok);
        return false;
    }

    window->setWindowTitle(MailCheckTexts::MailDelivery);
    bool signedInOnce = false;
    bool newMail = false;
    QCoreApplication::processEvents();

    m_session.page->forgetUnreachableHosts();
    SignInSteps steps(m_session);
    steps.SignOutIfOwed();

    // The run keeps the accounts it started with, whatever the settings say
    // while it runs.
    const acount accounts = m_session.accounts;
    // A check the user started tries every account; one the timer started
    // leaves alone the accounts whose password was refused or whose service
    // failed a moment ago (see SignInWaits).
    const bool userStarted = Settings::takeUserStartedCheck(m_session.dataDirectory);
    SignInWaits waits(m_session.dataDirectory.settingsPath());
    QString waitText;
    Shortfall shortfall;
    for (int i = 0; i < accounts.Count && !stop.isSet(); ++i) {
        const QString &address = accounts.EMail[i];
        const QString name = accounts.Name[i].isEmpty() ? address : accounts.Name[i];
        switch (waits.decide(address, accounts.Password[i], QDateTime::currentDateTime(), userStarted)) {
        case SignInWaits::Decision::Try:
            break;
        case SignInWaits::Decision::WaitForPassword:
            waitText = SignInWaits::waitingForPassword(name);
            window->setStatus(waitText);
            continue;
        case SignInWaits::Decision::WaitForService:
            waitText = SignInWaits::waitingForService(name, waits.retryAt(address).toLocalTime().time());
            window->setStatus(waitText);
            continue;
        }
        try {
            QString tableText;
            if (!steps.SignIn(address, accounts.Password[i], i, tableText)) {
                if (stop.isSet() || steps.failure() == SignInSteps::Failure::Stopped)
                    break;
                // The login page shown again is a refused password; anything
                // else (no answer, an error page, a page the driver no longer
                // knows, a sign-in the user left unfinished) is tried again
                // later, so that the timer does not ask every minute.
                if (steps.failure() == SignInSteps::Failure::Refused)
                    waits.recordRefused(address, accounts.Password[i]);
                else
                    waits.recordServiceFault(address, QDateTime::currentDateTime());
                waits.save();
                // A changed page has said so in the status line. Past the
                // password the service may hold a session (a start page
                // without its marker, a sign-in left unfinished): it is
                // closed again.
                if (steps.failure() == SignInSteps::Failure::PageChanged
                    || steps.failure() == SignInSteps::Failure::NotFinished)
                    steps.SignOut();
                if (!steps.failureSaid())
                    window->setStatus(MailCheckTexts::AutorisationError);
                continue;
            }
            if (stop.isSet())
                break;
            waits.recordSignedIn(address);
            waits.save();
            shortfall += workOnAccount(accounts.EMail[i], accounts.Name[i], tableText, newMail);
        } catch (const PageError &) {
            // "Stop" parks the browser at a blank page; a page operation under
            // way then finds nothing to work on, which is no error of its own.
            if (!stop.isSet())
                throw;
            break;
        }
        signedInOnce = true;
        steps.SignOut();
    }

    m_session.page->park();

    if (stop.isSet()) {
        window->setStatus(MailCheckTexts::ProcessStopped);
        return false;
    }
    // A page the driver no longer knows is said to the end, and the window
    // stays open to say it: the diagnostics folder holds what it saw.
    const QString pageChange = m_session.problemText();
    if (signedInOnce) {
        if (newMail)
            m_session.PlayNewMailSound();
        if (!pageChange.isEmpty()) {
            window->setStatus(pageChange);
            return true;
        }
        // Messages that could not be fetched, or only without an attachment,
        // are said, and the window stays open to say it: they are still on
        // the service, offered again next time.
        QStringList shortfalls;
        if (shortfall.notFetched > 0)
            shortfalls.append(MailCheckTexts::notFetched(shortfall.notFetched));
        if (shortfall.incomplete > 0)
            shortfalls.append(MailCheckTexts::storedIncomplete(shortfall.incomplete));
        if (shortfall.inboxNotWhole)
            shortfalls.append(MailCheckTexts::InboxNotReadWhole);
        if (!shortfalls.isEmpty()) {
            window->setStatus(shortfalls.join(QStringLiteral(". ")));
            return true;
        }
        window->close();
        return true;
    }
    window->setStatus(!pageChange.isEmpty() ? pageChange
                      : waitText.isEmpty()   ? MailCheckTexts::AutorisationError
                                             : waitText);
    if (window->isMinimized()) {
        window->close();
        return true;
    }
    return false;
}

MailCheckRun::Shortfall MailCheckRun::workOnAccount(const QString &address, const QString &accountName,
                                                    const QString &tableText, bool &newMail)
{
    MessageTable &table = m_session.messageTable;
    const DeploymentValues &deployment = m_session.deployment;
    const MailOptions &options = m_session.options;

    // Nothing of the previous account may be carried over into this one.
    m_session.clearMessageTable();
    StoredMessages stored(m_session.dataDirectory.settingsPath(), address);
    const qsizetype changesBefore = m_session.pageChanges.size();
    InboxReading inbox = readInboxPages(tableText);
    if (m_session.stop.isSet())
        return {};

    // Only a complete reading tells that a message left the service; an
    // empty one is more likely a page that did not come than an empty inbox.
    Shortfall shortfall;
    if (inbox.complete && !inbox.rows.isEmpty()) {
        stored.keepOnly(StoredMessages::identities(inbox.rows));
        stored.save();
    } else if (!inbox.complete) {
        m_session.showStatus(MailCheckTexts::InboxNotReadWhole);
        shortfall.inboxNotWhole = true;
    }
    if (stored.setAsideRemembered(inbox.rows) == 0)
        return shortfall;

    // The rows worth working on: the new ones, and with the selection panel
    // also those already stored, listed unticked for the user to see.
    QList<int> worked;
    for (int i = 0; i < inbox.rows.size(); ++i) {
        const MessageRecord &record = inbox.rows[i];
        if (record.Selected == 1 || (options.ShowSelectBar && record.AlreadyStored))
            worked.append(i);
    }

    BrowserAdapter browser(m_session);
    DownloadSettings settings{ m_session.dataDirectory.folderPath(MessageFolder::Inbox),
                               deployment.MailHost, deployment.MailDomain, options.DownloadImages, {} };
    // An attachment comes from the service's own hosts, and a session that
    // ended sends it to the home page with the login form instead.
    settings.attachment.hosts = { deployment.MailHost, deployment.SignInHost };
    settings.attachment.signInPages = { deployment.HomePage };
    settings.attachment.totalLimit = std::chrono::seconds(deployment.DownloadTotalSeconds);
    settings.attachment.maxBytes = deployment.DownloadMaxBytes;
    const int batches = int((worked.size() + MessageTableSize - 1) / MessageTableSize);
    for (int b = 0; b < batches && !m_session.stop.isSet(); ++b) {
        const QList<int> batch = worked.mid(qsizetype(b) * MessageTableSize, MessageTableSize);
        if (std::none_of(batch.cbegin(), batch.cend(), [&](int i) { return inbox.rows[i].Selected == 1; }))
            continue;
        if (batches > 1)
            m_session.showAccountName(accountName + QStringLiteral(" \u2013 ") + MailCheckTexts::batch(b + 1, batches));
        m_session.clearMessageTable();
        for (int k = 0; k < batch.size(); ++k)
            table[k] = inbox.rows[batch[k]];

        if (options.ShowSelectBar && !RunSelectionPanel()) {
            // "Ok" with nothing ticked passes this batch; "Stop" or no
            // choice at all ends the account's work.
            if (m_session.stop.isSet() || !m_session.selectionConfirmed)
                break;
            continue;
        }

        try {
            if (DownloadChosen(table, MessageTableSize - 1, browser, settings))
                newMail = true;
        } catch (...) {
            // What was stored before the failure is remembered all the same,
            // or the next check would bring it a second time.
            stored.rememberStoredWhole(table);
            try {
                stored.save();
            } catch (const FileError &) {
            }
            throw;
        }
        stored.rememberStoredWhole(table);
        stored.save();
        for (int k = 0; k < batch.size(); ++k) {
            inbox.rows[batch[k]].Selected = table[k].Selected;
            inbox.rows[batch[k]].Fetched = table[k].Fetched;
        }
    }

    // A service whose pages changed under this account is not trusted to
    // delete exactly what was fetched: messages are at most marked unread.
    tidyOnService(inbox.rows, m_session.pageChanges.size() == changesBefore);
    const auto chosenWith = [&inbox](FetchOutcome outcome) {
        return int(std::count_if(inbox.rows.cbegin(), inbox.rows.cend(), [outcome](const MessageRecord &record) {
            return record.Selected == 1 && record.Fetched == outcome;
        }));
    };
    shortfall.notFetched = chosenWith(FetchOutcome::PageFailed);
    shortfall.incomplete = chosenWith(FetchOutcome::Incomplete);
    return shortfall;
}

MailCheckRun::InboxReading MailCheckRun::readInboxPages(const QString &firstTableText)
{
    InboxReading reading;
    DriverPage *page = m_session.page;
    // The browser still shows the inbox: its links are relative to it.
    QString pageAddress = page->url().toString(QUrl::FullyEncoded);
    if (!pageAddress.startsWith(u"http", Qt::CaseInsensitive))
        pageAddress = m_session.deployment.MailHost;
    QString tableText = firstTableText;
    // A page that did not finish within its limit is read as a page
    // without a table.
    QString pageText = page->finishedPageText();
    // An inbox without its table is one the driver no longer knows: nothing
    // of it is read, so nothing is fetched, marked or deleted.
    if (!InboxTable::hasTable(pageText)) {
        m_session.reportPageChange(PageStep::InboxTable);
        return reading;
    }
    // The first page is the one the inbox link brings; the others are
    // reached by their own address.
    QString tidyAddress;
    QSet<QString> visited{ pageAddress };

    // A page whose rows were not all read (rows beyond the table's size, a
    // row without a sender) leaves the reading incomplete, but the pages
    // after it are read on: their mail is as much the user's.
    bool everyRowRead = true;
    for (int pageNumber = 1;; ++pageNumber) {
        MessageTable pageTable;
        bool whole = true;
        ParseInbox(tableText, pageAddress, pageTable, &whole);
        everyRowRead = everyRowRead && whole;
        int used = 0;
        for (MessageRecord &record : pageTable) {
            if (record.SenderAddress.isEmpty())
                break;
            record.PageAddress = tidyAddress;
            reading.rows.append(record);
            ++used;
        }
        // A page after the first without rows is more likely one that failed
        // than the end of the inbox.
        if (pageNumber > 1 && used == 0)
            return reading;

        const QString next = InboxPages::nextPageLink(pageText, pageAddress);
        if (next.isEmpty()) {
            reading.complete = everyRowRead;
            return reading;
        }
        if (visited.contains(next) || pageNumber >= MaxInboxPages || m_session.stop.isSet())
            return reading;
        m_session.showStatus(MailCheckTexts::readingInboxPage(pageNumber + 1));
        if (!page->NavigateAndWait(next, DriverPage::InsidePageAllowance))
            return reading;
        visited.insert(next);
        pageAddress = page->url().toString(QUrl::FullyEncoded);
        if (!pageAddress.startsWith(u"http", Qt::CaseInsensitive))
            pageAddress = next;
        pageText = page->finishedPageText();
        tableText = InboxTable::cut(pageText);
        tidyAddress = next;
    }
}

void MailCheckRun::tidyOnService(const QList<MessageRecord> &rows, bool mayDelete)
{
    const MailOptions &options = m_session.options;
    BrowserAdapter browser(m_session);
    QStringList pages;
    for (const MessageRecord &record : rows) {
        if (!pages.contains(record.PageAddress))
            pages.append(record.PageAddress);
    }
    for (auto p = pages.crbegin(); p != pages.crend() && !m_session.stop.isSet(); ++p) {
        const QString &pageAddress = *p;
        const QString address = pageAddress.isEmpty() ? InboxAddress : pageAddress;
        QList<MessageRecord> onPage;
        for (const MessageRecord &record : rows) {
            if (record.PageAddress == pageAddress)
                onPage.append(record);
        }
        for (qsizetype from = 0; from < onPage.size(); from += MessageTableSize) {
            MessageTable &table = m_session.messageTable;
            m_session.clearMessageTable();
            const qsizetype n = std::min<qsizetype>(MessageTableSize, onPage.size() - from);
            std::copy_n(onPage.cbegin() + from, n, table.begin());
            if (!ChosenRecords::count(table))
                continue;
            // Opening a page that then failed may have marked its message
            // read on the service: it is marked unread in any case, to be
            // offered again.
            if (options.LeaveUnreadOnServer)
                MarkChosenUnread(table, browser, address);
            else
                MarkFailedUnread(table, browser, address);
            if (options.DeleteFromServer && mayDelete)
                DeleteChosen(table, browser, address);
        }
    }
}

bool MailCheckRun::RunSelectionPanel()
{
    StopFlag &stop = m_session.stop;
    if (stop.isSet())
        return false;

    ProgressWindow *window = m_session.window;
    SelectionPanel *panel = window->chooser();
    MessageTable &table = m_session.messageTable;
    // Filling clears the panel's confirmation before it shows, so that an "Ok"
    // pressed while the window comes up is not forgotten.
    if (panel->fill(table) == 0)
        return false;
    m_session.selectionConfirmed = false;

    if (window->isHidden())
        window->show();
    window->setSelectionPanelShown(true);
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    QCoreApplication::processEvents();

    waitForChoice(panel);

    if (stop.isSet())
        return false;
    if (!m_session.selectionConfirmed) {
        window->setSelectionPanelShown(false);
        return false;
    }
    panel->applySelection(table);
    window->setSelectionPanelShown(false);
    QCoreApplication::processEvents();
    return ChosenRecords::count(table) > 0;
}

void MailCheckRun::waitForChoice(SelectionPanel *panel)
{
    waitFor([panel] { return panel->isConfirmed(); }, DriverSession::ChoiceLimit,
            &m_session.stop, {{panel, &SelectionPanel::confirmed}},
            std::chrono::milliseconds(ChoicePollMs));
    m_session.selectionConfirmed = panel->isConfirmed();
}
