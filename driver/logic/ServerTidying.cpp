#include "driver/logic/ServerTidying.h"

#include "driver/logic/ChosenRecords.h"
#include "driver/logic/DownloadChosen.h"
#include "driver/logic/InboxActions.h"
#include "driver/logic/MailCheckTexts.h"

namespace {

// Loads the inbox afresh, so every box starts unticked, and ticks the boxes of
// the records. Records without a box name tick nothing; with none left there
// is nothing to act on and no page is loaded.
enum class Ticking { Nothing, Ticked, Stopped };

Ticking tick(const MessageTable &table, const QList<int> &records, InboxActions &browser,
             const QString &status, const QString &inboxPage)
{
    const std::optional<QList<ChosenRecords::Box>> boxes = ChosenRecords::boxesToTick(table, records);
    if (!boxes) {
        browser.showStatus(MailCheckTexts::BoxesNotDistinct);
        return Ticking::Nothing;
    }
    if (boxes->isEmpty())
        return Ticking::Nothing;
    browser.showStatus(status);
    if (!browser.navigateAndWait(inboxPage, PageAllowance))
        return Ticking::Stopped;
    int ticked = 0;
    for (const ChosenRecords::Box &box : *boxes)
        ticked += browser.tickBox(box.name, box.value) == 1 ? 1 : 0;
    return ticked > 0 ? Ticking::Ticked : Ticking::Nothing;
}

bool markUnread(const MessageTable &table, const QList<int> &records, InboxActions &browser,
                const QString &inboxPage)
{
    if (browser.stopRequested())
        return false;
    switch (tick(table, records, browser, MailCheckTexts::MarkUnread, inboxPage)) {
    case Ticking::Nothing: return true;
    case Ticking::Stopped: return false;
    case Ticking::Ticked: break;
    }
    const QString error =
        browser.runScript(QStringLiteral("Subm(\"markunread\",0,1)"), QStringLiteral("JavaScript"));
    if (!error.isEmpty()) {
        // Nothing was sent, so there is no page to wait for; the messages
        // stay as the service holds them, read or not, and no mail is lost.
        browser.showStatus(MailCheckTexts::pageActionFailed(error));
        return true;
    }
    return browser.navigateAndWait(QString(), PageAllowance);
}

} // namespace

bool MarkChosenUnread(const MessageTable &table, InboxActions &browser, const QString &inboxPage)
{
    QList<int> records;
    for (int i : ChosenRecords::indexes(table)) {
        if (table[i].Fetched == FetchOutcome::StoredWhole || table[i].Fetched == FetchOutcome::PageFailed)
            records.append(i);
    }
    return markUnread(table, records, browser, inboxPage);
}

bool MarkFailedUnread(const MessageTable &table, InboxActions &browser, const QString &inboxPage)
{
    return markUnread(table, ChosenRecords::withOutcome(table, FetchOutcome::PageFailed), browser, inboxPage);
}

bool DeleteChosen(const MessageTable &table, InboxActions &browser, const QString &inboxPage)
{
    if (browser.stopRequested())
        return false;
    switch (tick(table, ChosenRecords::withOutcome(table, FetchOutcome::StoredWhole), browser,
                 MailCheckTexts::DeleteMessages, inboxPage)) {
    case Ticking::Nothing: return true;
    case Ticking::Stopped: return false;
    case Ticking::Ticked: break;
    }
    browser.clickImageWhoseAddressContains(QStringLiteral("i.p.delete.gif"));
    return browser.navigateAndWait(QString(), PageAllowance);
}
