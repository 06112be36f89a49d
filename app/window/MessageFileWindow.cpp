/*
 * Shows one outside message file in its own window that deletes itself when closed. The
 * constructor imports the file into the member temporary folder, and the import must yield exactly
 * one message. On success it fills the header strip from that stored copy and loads it into a web
 * view that has its own profile and page. On any failure the strip and view are hidden and a label
 * shows the reason instead. saveAttachments later copies from the stored message's directory, so
 * it relies on the same temporary folder staying alive.
 */
#include "app/window/MessageFileWindow.h"

#include "app/exchange/ExchangeJob.h"
#include "app/store/AttachmentFiles.h"
#include "app/store/FolderLister.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/HeaderStrip.h"
#include "app/window/Icons.h"
#include "app/window/ViewerPage.h"
#include "app/window/ViewerProfile.h"
#include "common/FileError.h"
#include "common/MessageFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

MessageFileWindow::MessageFileWindow(const QString &messageFile, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("messageFileWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(Icons::icon(QStringLiteral("app")));
    setWindowTitle(QFileInfo(messageFile).fileName() + QStringLiteral(" - Zentrio+"));
    resize(900, 700);

    m_headerStrip = new HeaderStrip(this);
    m_problemLabel = new QLabel(this);
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setTextFormat(Qt::PlainText);
    m_problemLabel->setContentsMargins(12, 12, 12, 12);
    // The profile and the page get no parent here; the destructor deletes both.
    m_profile = new ViewerProfile();
    m_page = new ViewerPage(m_profile, m_state);
    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_headerStrip);
    layout->addWidget(m_problemLabel);
    layout->addWidget(m_view, 1);

    // There is no staging folder to view attachments from: they are saved.
    connect(m_headerStrip, &HeaderStrip::saveAttachmentsRequested, this,
            [this] { ErrorBoundary::run([this] { saveAttachments(); }); });

    // The temporary folder is a member, so it already exists or has failed by the time the body
    // runs. errorString tells why it failed.
    if (!m_folder.isValid()) {
        m_problem = tr("No temporary folder for the message: %1").arg(m_folder.errorString());
    } else {
        ExchangeJob::Control control;
        try {
            const ExchangeReport report = ExchangeJob::importFiles(m_folder.path(), {messageFile}, control);
            // Only a report of exactly one message counts. Zero or several leave m_shownFile empty
            // and keep the first problem, or a default text when none was reported.
            if (report.messages == 1)
                m_shownFile = MessageFile::filePath(m_folder.path(), QStringLiteral("0"));
            else
                m_problem = report.problems.value(0, tr("The file holds no message."));
        } catch (const FileError &error) {
            m_problem = error.message();
        }
    }
    // Every failure path ends here with m_shownFile empty. Returning leaves m_attachmentList
    // empty, so the strip has nothing to save.
    if (m_shownFile.isEmpty()) {
        m_headerStrip->hide();
        m_view->hide();
        m_problemLabel->setText(tr("The message cannot be shown.\n\n%1").arg(m_problem));
        return;
    }
    m_problemLabel->hide();
    // The row is built from the stored copy's file name, just as a folder listing would build it.
    const MessageRow row = FolderLister::rowFor(QFileInfo(m_shownFile).fileName(), m_folder.path());
    m_attachmentList = row[MessageColumn::Attachments];
    m_headerStrip->fill(row);
    m_headerStrip->viewAttachmentsButton()->hide();
    m_profile->setShownMessage(m_shownFile);
    m_view->load(QUrl::fromLocalFile(m_shownFile));
}

MessageFileWindow::~MessageFileWindow()
{
    // The page must go before its profile.
    m_view->setPage(nullptr);
    delete m_page;
    delete m_profile;
}

void MessageFileWindow::saveAttachments()
{
    const QString target = QFileDialog::getExistingDirectory(this, tr("Save the attachments in"));
    if (target.isEmpty())
        return;
    const QStringList names = AttachmentFiles::names(m_attachmentList);
    const QStringList copied = AttachmentFiles::copyInto(
        MessageFile::directoryPath(m_folder.path(), QStringLiteral("0")), names, target);
    // copyInto returns only the names it copied. For example, with 3 attachments and one name
    // already in the target, the notice reads "2 of 3".
    if (copied.size() < names.size())
        ErrorBoundary::showInformation(this, tr("%1 of %2 attachments were saved; a file of the same name was in the way.")
                                                 .arg(copied.size())
                                                 .arg(names.size()));
}
