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
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>
#include <QMessageBox>

bool MailCheckRun::run()
{
    // The stop flag was cleared as the run began; from here on only "Stop"
    // and the window's closing touch it.
    StopFlag &stop = m_session.stop;
    ProgressWindow *window = m_session.window;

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

    SignInSteps steps(m_session);
    steps.SignOutIfOwed();

    // The run keeps the accounts it started with, whatever the settings say
    // while it runs.
    const acount accounts = m_session.accounts;
    for (int i = 0; i < accounts.Count && !stop.isSet(); ++i) {
        QString tableText;
        if (!steps.SignIn(accounts.EMail[i], accounts.Password[i], i, tableText)) {
            if (stop.isSet())
                break;
            window->setStatus(MailCheckTexts::AutorisationError);
            continue;
        }
        if (stop.isSet())
            break;
        workOnAccount(tableText, newMail);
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

void MailCheckRun::workOnAccount(const QString &tableText, bool &newMail)
{
    MessageTable &table = m_session.messageTable;
    const DeploymentValues &deployment = m_session.deployment;
    const MailOptions &options = m_session.options;

    // Nothing of the previous account may be carried over into this one.
    m_session.clearMessageTable();
    ParseInbox(tableText, deployment.MailHost, table);

    const bool goOn = options.ShowSelectBar ? RunSelectionPanel() : true;
    if (!goOn)
        return;

    BrowserAdapter browser(m_session);
    const DownloadSettings settings{ m_session.dataDirectory.folderPath(MessageFolder::Inbox),
                                     deployment.MailHost, deployment.MailDomain,
                                     options.DownloadImages };
    if (DownloadChosen(table, MessageTableSize - 1, browser, settings))
        newMail = true;
    if (options.LeaveUnreadOnServer)
        MarkChosenUnread(table, browser);
    if (options.DeleteFromServer)
        DeleteChosen(table, browser);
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
