#include "app/window/ComposeCommands.h"

#include "app/compose/ComposeWindow.h"
#include "app/compose/ReplyQuote.h"
#include "app/store/MessageListModel.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "common/Wait.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWebEnginePage>

#include <memory>
#include <optional>

namespace ComposeCommands {

namespace {

QString stillSendingNotice()
{
    return QStringLiteral("A message is being sent. Please wait until it has gone.");
}

// A message is open already: it comes to the front as it stands. Returns
// false when there was none.
bool raiseOpenMessage(MainWindow &main, ComposeWindow &compose)
{
    if (!compose.isComposing())
        return false;
    // Hidden while the driver sends it.
    if (!compose.isVisible()) {
        ErrorBoundary::showInformation(&main, stillSendingNotice());
        return true;
    }
    main.lower();
    compose.showNormal();
    compose.raise();
    compose.activateWindow();
    return true;
}

// The text of the page in the viewer as the browser renders it; empty when
// the engine has not answered within the limit.
QString shownMessageText(MessageViewer *viewer)
{
    // An answer that comes after the wait gave up lands in the shared record,
    // never on this call's stack.
    auto text = std::make_shared<std::optional<QString>>();
    viewer->page()->toPlainText([text](const QString &result) { *text = result; });
    // The answer comes by callback, not by signal: a short poll picks it up.
    waitFor([&text] { return text->has_value(); }, std::chrono::milliseconds(ShownTextLimitMilliseconds),
            nullptr, {}, std::chrono::milliseconds(10));
    return text->value_or(QString());
}

void countSentAndDrafts(MainWindow &main)
{
    main.listController()->listFolder(MessageFolder::Sent, ListMode::CountOnly);
    main.listController()->listFolder(MessageFolder::Drafts, ListMode::CountOnly);
}

} // namespace

void newMessage(MainWindow &main, ComposeWindow &compose)
{
    const MessageFolder noted = main.listController()->listedFolder();
    compose.setMode(ComposeWindow::Mode::NewMessage);
    if (!raiseOpenMessage(main, compose)) {
        compose.setEditedDraft({});
        compose.clearFields();
        compose.compose();
    }
    countSentAndDrafts(main);
    if (main.isVisible())
        main.listController()->listFolder(noted, ListMode::Full);
    main.folderTree()->viewport()->update();
}

void reply(MainWindow &main, ComposeWindow &compose)
{
    MessageListController *list = main.listController();
    const MessageListModel *model = main.listModel();
    const int current = main.listView()->currentListRow();
    const int currentModelRow = MessageListModel::toModelRow(current);
    if (currentModelRow < 0 || currentModelRow >= model->rowCount()
        || model->cell(currentModelRow, MessageColumn::Correspondent).isEmpty()
        || list->clickedColumn() == MessageColumn::Flag)
        return;
    if (raiseOpenMessage(main, compose))
        return;

    const MessageFolder noted = list->listedFolder();
    const bool editingDraft = noted == MessageFolder::Drafts;
    list->setCurrentRow(current);

    // With several marked rows the last one in list order wins.
    QString subject;
    QString date;
    QString quoteName;
    for (const MessageRow &row : model->rows()) {
        if (!rowIsMarked(row))
            continue;
        const ReplyQuote::Correspondent parts = ReplyQuote::parseCorrespondent(row[MessageColumn::Correspondent]);
        compose.setToText(parts.Address);
        compose.setReplyName(parts.ReplyName);
        subject = row[MessageColumn::Subject];
        compose.subjectEdit()->setText(ReplyQuote::replySubject(subject, editingDraft));
        date = row[MessageColumn::Date];
        quoteName = parts.QuoteName;
    }

    const QString shown = ReplyQuote::shownText(shownMessageText(main.viewer()));
    if (editingDraft) {
        // A draft opens as it was saved, so that saving it again keeps it as it is.
        compose.setBody(shown);
        compose.setMode(ComposeWindow::Mode::Edit);
        compose.setEditedDraft(rowFileName(model->rows().at(currentModelRow)));
    } else {
        compose.setBody(ReplyQuote::replyBody(
            ReplyQuote::quoteHeader(quoteName, compose.toText(), date, subject), shown));
        compose.setMode(ComposeWindow::Mode::NewMessage);
        compose.setEditedDraft({});
    }
    compose.compose();

    const MessageFolder listed = list->listedFolder();
    countSentAndDrafts(main);
    list->listFolder(listed, ListMode::Full);
    main.viewer()->stopReadTimer();
    main.folderTree()->viewport()->update();
}

} // namespace ComposeCommands
