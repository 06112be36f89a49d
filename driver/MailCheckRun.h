#pragma once

#include "driver/logic/MessageRecord.h"

#include <QList>
#include <QString>

struct DriverSession;
class SelectionPanel;

// One mail check over every account of the session, in file order: the owed
// sign-out, then per account sign-in, inbox table, the user's choice when the
// selection panel is on, download, marking unread and deleting on the service
// when those options are on, and sign-out; at the end the new-mail sound and
// the closing of the progress window.
class MailCheckRun
{
public:
    // How often the wait for the user's choice looks at its flags when nothing
    // woke it earlier.
    static constexpr int ChoicePollMs = 100;
    // A service whose "next" links never end is read this far and no further.
    static constexpr int MaxInboxPages = 50;

    explicit MailCheckRun(DriverSession &session) : m_session(session) {}

    // True when the run finished and closed the progress window; false when it
    // was stopped, found no account, or signed no account in while the window
    // was shown normally. Throws FileError when a message cannot be stored and
    // PageError when a page cannot be worked.
    bool run();

    // Lists the account's new messages in the selection panel and waits for
    // "Ok" or "Stop". True when at least one message was chosen and the run
    // was not stopped; an account without new messages shows no panel. A
    // choice left open for DriverSession::ChoiceLimit counts as none.
    bool RunSelectionPanel();

private:
    // Keeps the event queue running until "Ok", "Stop" or the limit, waking at
    // once on "Ok" or "Stop" and looking every ChoicePollMs anyway.
    void waitForChoice(SelectionPanel *panel);
    // What became of the chosen messages that were not stored whole; both
    // kinds stay on the service.
    struct Shortfall
    {
        int notFetched = 0; // the message's page could not be fetched
        int incomplete = 0; // stored, but without every attachment
        bool inboxNotWhole = false; // the inbox was not read to its end
        Shortfall &operator+=(const Shortfall &other)
        {
            notFetched += other.notFetched;
            incomplete += other.incomplete;
            inboxNotWhole = inboxNotWhole || other.inboxNotWhole;
            return *this;
        }
    };
    // The work of one signed-in account after its sign-in.
    Shortfall workOnAccount(const QString &address, const QString &accountName, const QString &tableText,
                            bool &newMail);

    // Every row of every inbox page, in page order (newest first).
    struct InboxReading
    {
        QList<MessageRecord> rows;
        // Every page was read to its end: what is not among the rows is no
        // longer on the service.
        bool complete = false;
    };
    // Reads the inbox page the browser stands on (its table already cut out)
    // and follows its "next page" links.
    InboxReading readInboxPages(const QString &firstTableText);
    // Marks and deletes on the service, page by page from the last, so that
    // deleting on one page does not move the rows of the pages still to come;
    // deletes nothing unless mayDelete.
    void tidyOnService(const QList<MessageRecord> &rows, bool mayDelete);

    DriverSession &m_session;
};
