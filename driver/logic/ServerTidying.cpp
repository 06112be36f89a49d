#include "driver/logic/ServerTidying.h"

#include "driver/logic/ChosenRecords.h"
#include "driver/logic/DownloadChosen.h"
#include "driver/logic/InboxActions.h"
#include "driver/logic/InboxParser.h"
#include "driver/logic/InboxTable.h"
#include "driver/logic/MailCheckTexts.h"

#include <QHash>

#include <algorithm>

namespace {

enum class Ticking { Nothing, Ticked, Stopped };

// The boxes of the chosen messages on the inbox page shown now, found by each
// message's identity: the page may not be the one the choices were read from
// (a message that arrived meanwhile shifts every row and every positional
// name), so a box is never taken by the name it had in an earlier reading.
// A message the page does not hold (or holds twice) is left out and counted in
// *missing; one whose box it cannot tell from another row's, in *indistinct.
QList<InboxActions::Box> boxesOnPage(const MessageTable &table, const QList<int> &records,
                                     const QString &pageText, const QString &pageAddress, int *missing,
                                     int *indistinct)
{
    MessageTable shown;
    ParseInbox(InboxTable::cut(pageText), pageAddress, shown);
    QHash<QString, int> rowOf;
    QHash<InboxActions::Box, int> boxCount;
    for (int i = 0; i < MessageTableSize && !shown[i].SenderAddress.isEmpty(); ++i) {
        if (!shown[i].Identity.isEmpty())
            rowOf.insert(shown[i].Identity, i);
        ++boxCount[{ shown[i].CheckBoxName, shown[i].CheckBoxValue }];
    }
    QList<InboxActions::Box> boxes;
    *missing = 0;
    *indistinct = 0;
    for (int i : records) {
        const auto row = rowOf.constFind(table[i].Identity);
        if (table[i].Identity.isEmpty() || row == rowOf.constEnd()) {
            ++*missing;
            continue;
        }
        const InboxActions::Box box{ shown[*row].CheckBoxName, shown[*row].CheckBoxValue };
        if (box.first.isEmpty() || boxCount.value(box) != 1) {
            ++*indistinct;
            continue;
        }
        boxes.append(box);
    }
    return boxes;
}

// Loads the inbox afresh and leaves ticked exactly the boxes of the records,
// read back from the page. When the page does not hold exactly those ticked,
// it unticks everything and nothing is acted on.
Ticking tick(const MessageTable &table, const QList<int> &records, InboxActions &browser,
             const QString &status, const QString &inboxPage)
{
    QList<int> named;
    for (int i : records) {
        if (!table[i].CheckBoxName.isEmpty())
            named.append(i);
    }
    if (named.isEmpty())
        return Ticking::Nothing;
    // Messages the reading could not tell apart are never looked for.
    if (std::none_of(named.cbegin(), named.cend(), [&](int i) { return !table[i].Identity.isEmpty(); })) {
        browser.showStatus(MailCheckTexts::BoxesNotDistinct);
        return Ticking::Nothing;
    }
    browser.showStatus(status);
    if (!browser.navigateAndWait(inboxPage, PageAllowance))
        return Ticking::Stopped;

    int missing = 0;
    int indistinct = 0;
    const QList<InboxActions::Box> boxes =
        boxesOnPage(table, named, browser.pageText(), browser.pageAddress(), &missing, &indistinct);
    if (indistinct > 0)
        browser.showStatus(MailCheckTexts::BoxesNotDistinct);
    if (missing > 0)
        browser.showStatus(MailCheckTexts::notFoundOnPage(missing));
    if (boxes.isEmpty())
        return Ticking::Nothing;

    const InboxActions::Ticked result = browser.setCheckBoxes(boxes);
    QList<InboxActions::Box> ticked = result.ticked;
    QList<InboxActions::Box> wanted = boxes;
    std::sort(ticked.begin(), ticked.end());
    std::sort(wanted.begin(), wanted.end());
    const bool eachFitsOne = result.fits.size() == boxes.size()
        && std::all_of(result.fits.cbegin(), result.fits.cend(), [](int fits) { return fits == 1; });
    if (!eachFitsOne || ticked != wanted) {
        browser.showStatus(MailCheckTexts::BoxesNotAsChosen);
        browser.setCheckBoxes({});
        return Ticking::Nothing;
    }
    return Ticking::Ticked;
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
        if (table[i].Fetched != FetchOutcome::NotTried)
            records.append(i);
    }
    return markUnread(table, records, browser, inboxPage);
}

bool MarkFailedUnread(const MessageTable &table, InboxActions &browser, const QString &inboxPage)
{
    QList<int> records;
    for (int i : ChosenRecords::indexes(table)) {
        if (table[i].Fetched == FetchOutcome::PageFailed || table[i].Fetched == FetchOutcome::Incomplete)
            records.append(i);
    }
    return markUnread(table, records, browser, inboxPage);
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
    // The page may ask whether to delete: yes, for this click alone.
    browser.answerPageQuestions(true);
    browser.clickImageWhoseAddressContains(QStringLiteral("i.p.delete.gif"));
    const bool waited = browser.navigateAndWait(QString(), PageAllowance);
    browser.answerPageQuestions(false);
    return waited;
}
