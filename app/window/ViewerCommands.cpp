/*
 * Links the main commands' actions and the header strip's signals to the save, attachment and
 * print handlers, each run through ErrorBoundary::run. Saving the page goes through a chooser that
 * can be replaced, and refuses any target under the data directory's MAIL folder. The attachment
 * commands read the message list's current row and copy from that message's directory. Printing
 * makes a new QPrinter for each request and keeps it in a member, and a request is ignored while
 * the viewer is still printing. A failed page save comes back later from the viewer as
 * saveFinished and is reported then.
 */
#include "app/window/ViewerCommands.h"

#include "app/store/AttachmentFiles.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MainCommands.h"
#include "app/window/MessageViewer.h"
#include "common/FileOps.h"
#include "common/MessageFile.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QUrl>

namespace {

// Compares absolute, cleaned paths. Requiring a slash after the folder keeps a sibling such as
// "/d/MAILBOX" from counting as inside "/d/MAIL", while "/d/MAIL" itself and "/d/MAIL/x" do count.
bool isInside(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return cleanPath == cleanFolder || cleanPath.startsWith(cleanFolder + u'/');
}

} // namespace

ViewerCommands::ViewerCommands(const DataDirectory &dataDirectory, const ListWidgets &widgets,
                               const MessageListController *list, QObject *parent)
    : QObject(parent)
    , m_dataDirectory(dataDirectory)
    , m_widgets(widgets)
    , m_list(list)
    , m_chooseSavePath([](QWidget *parent, const QString &suggested, const QString &filters, QString *filter) {
        // The default chooser is a plain save dialog. setSaveChooser can replace it.
        return QFileDialog::getSaveFileName(parent, tr("Save as"), suggested, filters, filter);
    })
{
    MainCommands *c = m_widgets.commands;
    // Connects any signal to a member that takes no arguments, run inside ErrorBoundary::run.
    auto bind = [this](auto *sender, auto signal, void (ViewerCommands::*command)()) {
        connect(sender, signal, this, [this, command] { ErrorBoundary::run([&] { (this->*command)(); }); });
    };
    bind(c->saveAs, &QAction::triggered, &ViewerCommands::saveMessageAs);
    bind(c->saveAttachments, &QAction::triggered, &ViewerCommands::saveAttachments);
    bind(c->printPreview, &QAction::triggered, &ViewerCommands::printPreview);
    // The menu, toolbar and list print actions all lead to the same print dialog.
    for (QAction *action : {c->print, c->toolPrint, c->listPrint})
        bind(action, &QAction::triggered, &ViewerCommands::printMessage);
    bind(m_widgets.headerStrip, &HeaderStrip::viewAttachmentsRequested, &ViewerCommands::viewAttachments);
    bind(m_widgets.headerStrip, &HeaderStrip::saveAttachmentsRequested, &ViewerCommands::saveAttachments);
    connect(m_widgets.viewer, &MessageViewer::saveFinished, this,
            [this](const QString &path, bool saved, const QString &reason) {
                // Only failures are reported; a successful save stays silent.
                if (!saved)
                    ErrorBoundary::showInformation(
                        window(), tr("The page was not saved as %1: %2").arg(QDir::toNativeSeparators(path), reason));
            });
}

ViewerCommands::~ViewerCommands() = default;

QWidget *ViewerCommands::window() const
{
    return m_widgets.viewer->window();
}

void ViewerCommands::saveMessageAs()
{
    MessageViewer *viewer = m_widgets.viewer;
    if (viewer->shownMessageFile().isEmpty())
        return;
    const QString complete = tr("Web page, complete (*.mhtml)");
    const QString htmlOnly = tr("Web page, HTML only (*.html *.htm)");
    QString filter = complete;
    // The suggestion is the home folder plus the shown file's base name and ".mhtml". For example,
    // a shown "…/42.html" gives "42.mhtml" in the home folder.
    const QString suggested =
        QDir::home().filePath(QFileInfo(viewer->shownMessageFile()).completeBaseName() + QStringLiteral(".mhtml"));
    QString path = m_chooseSavePath(window(), suggested, complete + QStringLiteral(";;") + htmlOnly, &filter);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Adds the suffix the chosen filter needs. With "complete", "letter" becomes "letter.mhtml"
    // while "letter.mht" stays as it is. With "HTML only", "page.txt" becomes "page.txt.html". Any
    // other filter leaves the path unchanged.
    if (filter == complete && suffix != u"mhtml" && suffix != u"mht")
        path += QStringLiteral(".mhtml");
    else if (filter == htmlOnly && suffix != u"html" && suffix != u"htm")
        path += QStringLiteral(".html");
    // Saved over a stored message the page would lose the header lines that
    // make it one.
    if (isInside(path, m_dataDirectory.root() + QStringLiteral("/MAIL"))) {
        // The check runs on the path after its suffix is fixed, so the path tested is the one that
        // would be written.
        ErrorBoundary::showInformation(window(), tr("Choose a folder outside the mail folders."));
        return;
    }
    viewer->saveTo(path);
}

void ViewerCommands::viewAttachments()
{
    const MessageRow *row = m_list->currentMessageRow();
    if (!row)
        return;
    const QString staging = m_dataDirectory.attachmentsPath();
    // The staging folder is ours to keep; one deleted by hand comes back.
    FileOps::makePrivateFolder(staging);
    // Emptied first, so the folder that opens holds only this message's attachments.
    AttachmentFiles::emptyFolder(staging);
    // The row's number picks the message's directory inside the listed folder, and the row's
    // Attachments column supplies the file names.
    AttachmentFiles::copyInto(MessageFile::directoryPath(m_list->listedFolderPath(), rowNumber(*row)),
                              AttachmentFiles::names((*row)[MessageColumn::Attachments]), staging);
    QDesktopServices::openUrl(QUrl::fromLocalFile(staging));
}

void ViewerCommands::saveAttachments()
{
    const MessageRow *row = m_list->currentMessageRow();
    if (!row || (*row)[MessageColumn::Attachments].isEmpty())
        return;
    // Taken before the chooser opens: a listing while it is open (a mail
    // check) must not change whose attachments are saved.
    const QString messageDirectory = MessageFile::directoryPath(m_list->listedFolderPath(), rowNumber(*row));
    const QStringList names = AttachmentFiles::names((*row)[MessageColumn::Attachments]);

    // An empty answer means the dialog was cancelled, and nothing is copied.
    const QString target = QFileDialog::getExistingDirectory(window(), QStringLiteral("Select Directory"));
    if (target.isEmpty())
        return;
    const QStringList copied = AttachmentFiles::copyInto(messageDirectory, names, target);

    // A file of the same name in the target stays as it was; the user should
    // know that the attachment did not replace it.
    QStringList skipped;
    // Every name that was not copied is listed once, even if it appears twice among the attachment
    // names.
    for (const QString &name : names)
        if (!copied.contains(name) && !skipped.contains(name))
            skipped << name;
    if (!skipped.isEmpty())
        ErrorBoundary::showInformation(
            window(), tr("Not saved, because the folder already holds a file of that name or the "
                         "attachment is missing:\n%1")
                          .arg(skipped.join(u'\n')));
}

void ViewerCommands::printPreview()
{
    // The engine refuses a second print while one runs; its printer must stay.
    if (m_widgets.viewer->printing())
        return;
    // Replaced only after the printing() check, so a printer still in use by a running print is
    // never destroyed.
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintPreviewDialog preview(m_printer.get(), window());
    // The viewer is the connection's context, and each repaint of the preview prints the page
    // again into the preview's printer.
    connect(&preview, &QPrintPreviewDialog::paintRequested, m_widgets.viewer,
            [this](QPrinter *target) { m_widgets.viewer->printSynchronously(target); });
    preview.exec();
}

void ViewerCommands::printMessage()
{
    if (m_widgets.viewer->printing())
        return;
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(m_printer.get(), window());
    // Cancelling leaves the new printer unused until the next request replaces it.
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_widgets.viewer->printSynchronously(m_printer.get());
}
