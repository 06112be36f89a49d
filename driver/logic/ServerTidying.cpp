#include "driver/logic/ServerTidying.h"

#include "driver/logic/ChosenRecords.h"
#include "driver/logic/DownloadChosen.h"
#include "driver/logic/InboxActions.h"
#include "driver/logic/MailCheckTexts.h"

namespace {

// Loads the inbox afresh, so every box starts unticked, and ticks the boxes of
// the chosen rows. Records without a box name tick nothing; with none left
// there is nothing to act on and no page is loaded.
enum class Ticking { Nothing, Ticked, Stopped };

Ticking tickChosen(const MessageTable &table, InboxActions &browser, const QString &status)
{
    const QStringList names = ChosenRecords::checkBoxNamesToTick(table);
    if (names.isEmpty())
        return Ticking::Nothing;
    browser.showStatus(status);
    if (!browser.navigateAndWait(InboxAddress, PageAllowance))
        return Ticking::Stopped;
    for (const QString &name : names)
        browser.clickInputsNamed(name);
    return Ticking::Ticked;
}

} // namespace

bool MarkChosenUnread(const MessageTable &table, InboxActions &browser)
{
    if (browser.stopRequested())
        return false;
    switch (tickChosen(table, browser, MailCheckTexts::MarkUnread)) {
    case Ticking::Nothing: return true;
    case Ticking::Stopped: return false;
    case Ticking::Ticked: break;
    }
    browser.runScript(QStringLiteral("Subm(\"markunread\",0,1)"), QStringLiteral("JavaScript"));
    return browser.navigateAndWait(QString(), PageAllowance);
}

bool DeleteChosen(const MessageTable &table, InboxActions &browser)
{
    if (browser.stopRequested())
        return false;
    switch (tickChosen(table, browser, MailCheckTexts::DeleteMessages)) {
    case Ticking::Nothing: return true;
    case Ticking::Stopped: return false;
    case Ticking::Ticked: break;
    }
    browser.clickImageWhoseAddressContains(QStringLiteral("i.p.delete.gif"));
    return browser.navigateAndWait(QString(), PageAllowance);
}
