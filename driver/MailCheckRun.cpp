#include "driver/MailCheckRun.h"

#include "driver/BrowserAdapter.h"
#include "driver/logic/ChosenRecords.h"
#include "driver/logic/DownloadChosen.h"
#include "driver/Driver.h"
#include "driver/logic/InboxParser.h"
#include "driver/logic/MailCheckTexts.h"
#include "driver/SelectionPanel.h"
#include "driver/logic/ServerTidying.h"
#include "driver/SignInSteps.h"
#include "driver/pages/DriverPage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

bool MailCheckRun::run()
{
    StopFlag &stop = m_driver.stopRequested();
    ProgressWindow *window = m_driver.window();
    stop.clear();

    if (m_driver.accounts().Count == 0) {
        stop.set();
        window->setStatus(MailCheckTexts::NoAccount);
        if (m_driver.isInteractive())
            QMessageBox::question(window, QString(), MailCheckTexts::CreateAccountFirst,
                                  QMessageBox::Ok);
        return false;
    }

    window->setWindowTitle(MailCheckTexts::MailDelivery);
    bool signedInOnce = false;
    bool newMail = false;
    QCoreApplication::processEvents();

    SignInSteps steps(m_driver);
    steps.SignOutIfOwed();

    // The run keeps the accounts it started with, whatever the settings say
    // while it runs.
    const acount accounts = m_driver.accounts();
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

    m_driver.page()->park();

    if (stop.isSet()) {
        window->setStatus(MailCheckTexts::ProcessStopped);
        return false;
    }
    if (signedInOnce) {
        if (newMail)
            m_driver.PlayNewMailSound();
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
    MessageTable &table = m_driver.messageTable();
    const DeploymentValues &deployment = m_driver.deployment();
    const MailOptions &options = m_driver.options();

    // Nothing of the previous account may be carried over into this one.
    m_driver.ClearMessageTable();
    ParseInbox(tableText, deployment.MailHost, table);

    const bool goOn = options.ShowSelectBar ? RunSelectionPanel() : true;
    if (!goOn)
        return;

    BrowserAdapter browser(m_driver);
    const DownloadSettings settings{ m_driver.dataDirectory().folderPath(MessageFolder::Inbox),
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
    StopFlag &stop = m_driver.stopRequested();
    if (stop.isSet())
        return false;

    ProgressWindow *window = m_driver.window();
    SelectionPanel *panel = window->chooser();
    MessageTable &table = m_driver.messageTable();
    // Filling clears the panel's confirmation before it shows, so that an "Ok"
    // pressed while the window comes up is not forgotten.
    if (panel->fill(table) == 0)
        return false;
    m_driver.setSelectionConfirmed(false);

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
    panel->applySelection(table);
    window->setSelectionPanelShown(false);
    QCoreApplication::processEvents();
    return ChosenRecords::count(table) > 0;
}

void MailCheckRun::waitForChoice(SelectionPanel *panel)
{
    StopFlag &stop = m_driver.stopRequested();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(ChoicePollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(panel, &SelectionPanel::confirmed, &loop, [&] {
        m_driver.setSelectionConfirmed(true);
        loop.quit();
    });
    QObject::connect(&stop, &StopFlag::raised, &loop, &QEventLoop::quit);
    poll.start();
    while (!panel->isConfirmed() && !stop.isSet())
        loop.exec();
    if (panel->isConfirmed())
        m_driver.setSelectionConfirmed(true);
}
