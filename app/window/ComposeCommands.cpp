#include "app/window/ComposeCommands.h"

#include "app/compose/ComposeWindow.h"
#include "app/compose/OutgoingFiles.h"
#include "app/compose/ReplyQuote.h"
#include "app/compose/StoredCopy.h"
#include "app/exchange/HtmlToText.h"
#include "app/store/MessageListModel.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageOperationsController.h"
#include "app/window/MessageViewer.h"
#include "common/MessageFile.h"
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
    // Hidden while the driver sends it, or while it waits for a check's end.
    if (!compose.isVisible()) {
        ErrorBoundary::showInformation(&main, stillSendingNotice());
        return true;
    }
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

// The row the commands act on: the last marked one in list order, as Reply
// takes it. Null when the current row holds no message, or the click that
// made it current was into the flag column.
const MessageRow *chosenRow(MainWindow &main)
{
    const MessageListModel *model = main.listModel();
    const int current = main.listView()->currentListRow();
    const int currentModelRow = MessageListModel::toModelRow(current);
    if (currentModelRow < 0 || currentModelRow >= model->rowCount()
        || model->cell(currentModelRow, MessageColumn::Correspondent).isEmpty()
        || main.listController()->clickedColumn() == MessageColumn::Flag)
        return nullptr;
    const MessageRow *chosen = nullptr;
    for (const MessageRow &row : model->rows()) {
        if (rowIsMarked(row))
            chosen = &row;
    }
    return chosen;
}

// The fields a quoting command fills, decoded from the stored values.
struct Quoted
{
    ReplyQuote::Correspondent parts;
    QString subject;
    QString date;
};

Quoted quotedFrom(const MessageRow &row)
{
    return {ReplyQuote::decodedCorrespondent(row[MessageColumn::Correspondent]),
            MessageFile::decodeValue(row[MessageColumn::Subject]), MessageFile::decodeValue(row[MessageColumn::Date])};
}

// A fresh message for a reply or a forward: nothing of the message written
// before (Cc, Bcc, importance, files) may go to this one's recipients.
void startFresh(ComposeWindow &compose)
{
    compose.clearFields();
    compose.setMode(ComposeWindow::Mode::NewMessage);
    compose.setEditedDraft({});
}

void countSentAndDrafts(MainWindow &main)
{
    main.listController()->listFolder(MessageFolder::Sent, ListMode::CountOnly);
    main.listController()->listFolder(MessageFolder::Drafts, ListMode::CountOnly);
}

} // namespace

void newMessage(MainWindow &main, ComposeWindow &compose)
{
    compose.setMode(ComposeWindow::Mode::NewMessage);
    if (raiseOpenMessage(main, compose))
        return;
    compose.setEditedDraft({});
    compose.clearFields();
    compose.open();
}

void reply(MainWindow &main, ComposeWindow &compose)
{
    if (main.listController()->listedFolder() == MessageFolder::Drafts) {
        editDraft(main, compose);
        return;
    }
    const MessageRow *row = chosenRow(main);
    if (!row || raiseOpenMessage(main, compose))
        return;
    main.listController()->setCurrentRow(main.listView()->currentListRow());
    const Quoted quoted = quotedFrom(*row);
    startFresh(compose);
    compose.setToText(quoted.parts.Address);
    compose.setReplyName(quoted.parts.ReplyName);
    compose.subjectEdit()->setText(ReplyQuote::replySubject(quoted.subject, false));
    const QString shown = ReplyQuote::shownText(shownMessageText(main.viewer()));
    compose.setBody(ReplyQuote::replyBody(
        ReplyQuote::quoteHeader(quoted.parts.QuoteName, quoted.parts.Address, quoted.date, quoted.subject), shown));
    compose.open();
}

void forward(MainWindow &main, ComposeWindow &compose)
{
    const MessageRow *row = chosenRow(main);
    if (!row || raiseOpenMessage(main, compose))
        return;
    main.listController()->setCurrentRow(main.listView()->currentListRow());
    const Quoted quoted = quotedFrom(*row);
    const QString messageDirectory =
        MessageFile::directoryPath(main.listController()->listedFolderPath(), rowNumber(*row));
    startFresh(compose);
    compose.subjectEdit()->setText(ReplyQuote::forwardSubject(quoted.subject));
    // Copies are made when the message is saved or sent; the original keeps its files.
    compose.setAttachments(OutgoingFiles::storedFiles(messageDirectory, row->at(MessageColumn::Attachments)));
    const QString shown = ReplyQuote::shownText(shownMessageText(main.viewer()));
    compose.setBody(ReplyQuote::replyBody(
        ReplyQuote::quoteHeader(quoted.parts.QuoteName, quoted.parts.Address, quoted.date, quoted.subject), shown));
    compose.open();
}

void editDraft(MainWindow &main, ComposeWindow &compose)
{
    MessageListController *list = main.listController();
    if (list->listedFolder() != MessageFolder::Drafts)
        return;
    const MessageRow *row = chosenRow(main);
    if (!row || raiseOpenMessage(main, compose))
        return;
    list->setCurrentRow(main.listView()->currentListRow());
    const QString fileName = rowFileName(*row);
    const DataDirectory &data = main.dataDirectory();
    // The text from the file itself, not from the viewer, which may still be
    // loading the page: saving a draft with another message's text would
    // overwrite it.
    const StoredCopy::Draft draft = StoredCopy::readDraft(data, fileName);

    compose.clearFields();
    compose.setMode(ComposeWindow::Mode::Edit);
    compose.setEditedDraft(fileName);
    compose.setToText(draft.To);
    compose.setReplyName(draft.AccountName);
    compose.subjectEdit()->setText(draft.Subject);
    compose.setAttachments(draft.Attachments);
    compose.setBody(ReplyQuote::shownText(HtmlToText::convert(draft.Body)));
    compose.open();
}

void afterCompose(MainWindow &main)
{
    // A move or a delete relists its own folders; the lists wait for it to end.
    MessageOperationsController *operations = main.operations();
    if (operations->fileCommandRunning()) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(operations, &MessageOperationsController::fileCommandEnded, &main,
                                       [&main, connection] {
                                           QObject::disconnect(*connection);
                                           ErrorBoundary::run([&main] { afterCompose(main); });
                                       });
        return;
    }
    MessageListController *list = main.listController();
    const MessageFolder listed = list->listedFolder();
    countSentAndDrafts(main);
    // The main window was in use meanwhile: a list that the message did not
    // change keeps the user's marks and place, and only its count is said again.
    if (listed == MessageFolder::Sent || listed == MessageFolder::Drafts) {
        if (main.isVisible())
            list->listFolder(listed, ListMode::Full);
    } else {
        list->recountFromList();
    }
    main.folderTree()->viewport()->update();
}

} // namespace ComposeCommands
