#include "driver/MailCheckRun.h"

#include "common/Wait.h"
#include "driver/BrowserAdapter.h"
#include "driver/logic/ChosenRecords.h"
#include "driver/logic/DownloadChosen.h"
#include "driver/DriverSession.h"
#include "driver/logic/InboxParser.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/SelectionPanel.h"
#include "driver/logic/ServerTidying.h"
#include "driver/SignInSteps.h"
#include "driver/DriverError.h"
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>
#include <QMessageBox>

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
    int notFetched = 0;
    for (int i = 0; i < accounts.Count && !stop.isSet(); ++i) {
        try {
            QString tableText;
            if (!steps.SignIn(accounts.EMail[i], accounts.Password[i], i, tableText)) {
                if (stop.isSet())
                    break;
                window->setStatus(MailCheckTexts::AutorisationError);
                continue;
            }
            if (stop.isSet())
                break;
            notFetched += workOnAccount(tableText, newMail);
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
    if (signedInOnce) {
        if (newMail)
            m_session.PlayNewMailSound();
        // Messages that could not be fetched are said, and the window stays
        // open to say it: they are still on the service, offered again next time.
        if (notFetched > 0) {
            window->setStatus(MailCheckTexts::notFetched(notFetched));
            return true;
        }
        window->close();
        return true;
    }
    window->setStatus(MailCheckTexts::AutorisationError);
    if (window->isMinimized()) {
        window->close();
        return true;
    }
    return false;
}

int MailCheckRun::workOnAccount(const QString &tableText, bool &newMail)
{
    MessageTable &table = m_session.messageTable;
    const DeploymentValues &deployment = m_session.deployment;
    const MailOptions &options = m_session.options;

    // Nothing of the previous account may be carried over into this one.
    m_session.clearMessageTable();
    // The browser still shows the inbox: its links are relative to it.
    const QString inboxPage = m_session.page->url().toString(QUrl::FullyEncoded);
    ParseInbox(tableText, inboxPage.startsWith(u"http", Qt::CaseInsensitive) ? inboxPage : deployment.MailHost,
               table);

    const bool goOn = options.ShowSelectBar ? RunSelectionPanel() : true;
    if (!goOn)
        return 0;

    BrowserAdapter browser(m_session);
    const DownloadSettings settings{ m_session.dataDirectory.folderPath(MessageFolder::Inbox),
                                     deployment.MailHost, deployment.MailDomain,
                                     options.DownloadImages };
    if (DownloadChosen(table, MessageTableSize - 1, browser, settings))
        newMail = true;
    const int notFetched = int(ChosenRecords::withOutcome(table, FetchOutcome::PageFailed).size());
    // Opening a page that then failed may have marked its message read on
    // the service: it is marked unread in any case, to be offered again.
    if (options.LeaveUnreadOnServer)
        MarkChosenUnread(table, browser);
    else
        MarkFailedUnread(table, browser);
    if (options.DeleteFromServer)
        DeleteChosen(table, browser);
    return notFetched;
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
