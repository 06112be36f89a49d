// The main window's commands around the shown message: saving it, its
// attachments, printing, and the read timer turning it read.

#include "app/store/AttachmentFiles.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/FolderTree.h"
#include "app/window/MainWindow.h"
#include "common/MessageFile.h"
#include "app/window/MessageListController.h"
#include "app/store/MessageListModel.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QUrl>

namespace {

// The list's current row, when it holds a message.
const MessageRow *currentMessageRow(const MainWindowState &state, const MessageListModel *model)
{
    const int modelRow = MessageListModel::toModelRow(state.CurrentRow);
    if (state.CurrentRow < 1 || modelRow >= model->rowCount())
        return nullptr;
    const MessageRow &row = model->rows().at(modelRow);
    return rowFileName(row).isEmpty() ? nullptr : &row;
}

bool isInside(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return cleanPath == cleanFolder || cleanPath.startsWith(cleanFolder + u'/');
}

} // namespace

void MainWindow::saveMessageAs()
{
    if (m_viewer->shownMessageFile().isEmpty())
        return;
    const QString complete = tr("Web page, complete (*.mhtml)");
    const QString htmlOnly = tr("Web page, HTML only (*.html *.htm)");
    QString filter = complete;
    const QString suggested = QDir::home().filePath(
        QFileInfo(m_viewer->shownMessageFile()).completeBaseName() + QStringLiteral(".mhtml"));
    QString path = QFileDialog::getSaveFileName(this, tr("Save as"), suggested,
                                                complete + QStringLiteral(";;") + htmlOnly, &filter);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (filter == complete && suffix != u"mhtml" && suffix != u"mht")
        path += QStringLiteral(".mhtml");
    else if (filter == htmlOnly && suffix != u"html" && suffix != u"htm")
        path += QStringLiteral(".html");
    // The engine writes the page as it renders it: saved over a stored
    // message it would lose the header lines that make it one.
    if (isInside(path, m_state.DataDirectory.root() + QStringLiteral("/MAIL"))) {
        ErrorBoundary::showInformation(this, tr("Choose a folder outside the mail folders."));
        return;
    }
    m_viewer->saveTo(path);
}

void MainWindow::viewAttachments()
{
    const MessageRow *row = currentMessageRow(m_state, m_listModel);
    if (!row)
        return;
    const QString staging = m_state.DataDirectory.attachmentsPath();
    // The staging folder is ours to keep; one deleted by hand comes back.
    QDir().mkpath(staging);
    AttachmentFiles::emptyFolder(staging);
    AttachmentFiles::copyInto(
        MessageFile::directoryPath(m_listController->listedFolderPath(), rowNumber(*row)),
        AttachmentFiles::names((*row)[MessageColumn::Attachments]), staging);
    QDesktopServices::openUrl(QUrl::fromLocalFile(staging));
}

void MainWindow::saveAttachments()
{
    const MessageRow *row = currentMessageRow(m_state, m_listModel);
    if (!row || (*row)[MessageColumn::Attachments].isEmpty())
        return;
    // Taken before the chooser opens: a listing while it is open (a mail
    // check) must not change whose attachments are saved.
    const QString messageDirectory =
        MessageFile::directoryPath(m_listController->listedFolderPath(), rowNumber(*row));
    const QStringList names = AttachmentFiles::names((*row)[MessageColumn::Attachments]);

    const QString target = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"));
    if (target.isEmpty())
        return;
    const QStringList copied = AttachmentFiles::copyInto(messageDirectory, names, target);

    // A file of the same name in the target stays as it was; the user should
    // know that the attachment did not replace it.
    QStringList skipped;
    for (const QString &name : names)
        if (!copied.contains(name) && !skipped.contains(name))
            skipped << name;
    if (!skipped.isEmpty())
        ErrorBoundary::showInformation(
            this, tr("Not saved, because the folder already holds a file of that name or the "
                     "attachment is missing:\n%1")
                      .arg(skipped.join(u'\n')));
}

void MainWindow::printPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, m_viewer,
            [this](QPrinter *target) { m_viewer->printSynchronously(target); });
    preview.exec();
}

void MainWindow::printMessage()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_viewer->printSynchronously(&printer);
}

void MainWindow::markShownMessageRead()
{
    m_viewer->stopReadTimer();
    const MessageRow *row = currentMessageRow(m_state, m_listModel);
    if (!row)
        return;
    const QString path = m_listController->listedFolderPath() + u'/' + rowFileName(*row);
    // Only the message on screen is turned read: a relisting that kept the
    // page may have put another message at the current row.
    if (QFileInfo(path).absoluteFilePath() != m_viewer->shownMessageFile())
        return;

    const int modelRow = MessageListModel::toModelRow(m_state.CurrentRow);
    const QString changed = MessageFile::markRead(path, (*row)[MessageColumn::Flag]);
    if (!changed.isNull())
        m_listModel->setCell(modelRow, MessageColumn::Correspondent, changed);

    m_listController->listFolder(m_listController->listedFolder(), ListMode::CountOnly);
    m_folderTree->viewport()->update();
    m_listController->makeCurrentRow(m_state.CurrentRow);
    m_viewer->stopReadTimer();
    m_listView->viewport()->update();
}
