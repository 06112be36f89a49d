/*
 * Builds the Export and Import commands into the File and list menus and runs each chosen job on a
 * worker thread. A command first picks its source and target (through the replaceable choosers),
 * then hands start() a job lambda and a completion callback. start() owns the shared
 * cancel-and-progress control, the progress dialog and the thread, and m_thread being non-null is
 * what running() and updateEnabled() read to allow one job at a time. When the thread ends, the
 * window's thread cleans up, runs the callback, shows the summary and emits finished.
 */
#include "app/window/ExchangeCommands.h"

#include "app/store/MessageListModel.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "common/FileError.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QThread>

namespace {

// Problems beyond these are counted, not listed: the box must fit the screen.
constexpr int ListedProblems = 12;

// Builds the summary box text: either the report's own summary naming where, or the failure text,
// followed by at most ListedProblems problem lines. For example, 15 problems list the first 12 and
// end with "... and 3 more".
QString reportText(const ExchangeReport &report, const QString &where, const QString &failure)
{
    // A failure replaces the summary line rather than adding to it; the report's problems are
    // still appended below it.
    QString text = failure.isEmpty() ? report.summary(where) + u'.' : failure;
    if (!report.problems.isEmpty()) {
        text += QStringLiteral("\n\n") + QStringList(report.problems.mid(0, ListedProblems)).join(u'\n');
        if (report.problems.size() > ListedProblems)
            text += QStringLiteral("\n... and %1 more").arg(report.problems.size() - ListedProblems);
    }
    return text;
}

} // namespace

ExchangeCommands::ExchangeCommands(MainWindow *window)
    : QObject(window)
    , m_window(window)
{
    MainCommands *commands = window->commands();
    // Default choosers open the standard dialogs. The save dialog is told not to ask about
    // overwriting, so any handling of an existing file is left to the export job.
    m_choosers.saveFile = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(m_window, tr("Export to mbox file"), QDir::home().filePath(suggested),
                                            tr("Mailbox files (*.mbox);;All files (*)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    m_choosers.folder = [this] { return QFileDialog::getExistingDirectory(m_window, tr("Export into folder")); };
    m_choosers.openFiles = [this] {
        return QFileDialog::getOpenFileNames(m_window, tr("Import messages"), QDir::homePath(),
                                             tr("Mail files (*.eml *.mbox *.mbx);;All files (*)"));
    };

    // File menu: after the saving commands.
    auto *file = qobject_cast<QMenu *>(commands->saveAttachments->parent());
    // The menu, the import action and a separator are each inserted before Print Preview, so they
    // end up in that order just above it.
    exportMenu = new QMenu(tr("Export"), file);
    exportFolderMbox = exportMenu->addAction(tr("Folder to mbox file..."));
    exportFolderEml = exportMenu->addAction(tr("Folder as .eml files..."));
    exportMenu->addSeparator();
    exportMarkedMbox = exportMenu->addAction(tr("Marked messages to mbox file..."));
    exportMarkedEml = exportMenu->addAction(tr("Marked messages as .eml files..."));
    exportMenu->addSeparator();
    exportAllMbox = exportMenu->addAction(tr("All folders to mbox files..."));
    exportAllEml = exportMenu->addAction(tr("All folders as .eml files..."));
    importMessages = new QAction(tr("Import messages..."), file);
    file->insertMenu(commands->printPreview, exportMenu);
    file->insertAction(commands->printPreview, importMessages);
    file->insertSeparator(commands->printPreview);

    // List menu: beside "Move to".
    listExportMenu = new QMenu(tr("Export"), commands->listMenu);
    listExportMarkedMbox = listExportMenu->addAction(tr("To mbox file..."));
    listExportMarkedEml = listExportMenu->addAction(tr("As .eml files..."));
    commands->listMenu->insertMenu(commands->listMarkRead, listExportMenu);
    commands->listMenu->insertSeparator(commands->listMarkRead);

    // Marked rows and the running state can change without any signal here, so the enabled states
    // are recomputed each time either menu opens.
    connect(file, &QMenu::aboutToShow, this, &ExchangeCommands::updateEnabled);
    connect(commands->listMenu, &QMenu::aboutToShow, this, &ExchangeCommands::updateEnabled);
    // Each export action calls exportMessages inside ErrorBoundary::run, so an error thrown while
    // choosing the source or target is shown in a box instead of leaving the slot. The scope and
    // format are captured by value, one pair per action.
    auto bind = [this](QAction *action, Scope scope, ExchangeJob::Format format) {
        connect(action, &QAction::triggered, this,
                [this, scope, format] { ErrorBoundary::run([&] { exportMessages(scope, format); }); });
    };
    bind(exportFolderMbox, Scope::Folder, ExchangeJob::Format::Mbox);
    bind(exportFolderEml, Scope::Folder, ExchangeJob::Format::Eml);
    bind(exportMarkedMbox, Scope::Marked, ExchangeJob::Format::Mbox);
    bind(exportMarkedEml, Scope::Marked, ExchangeJob::Format::Eml);
    bind(listExportMarkedMbox, Scope::Marked, ExchangeJob::Format::Mbox);
    bind(listExportMarkedEml, Scope::Marked, ExchangeJob::Format::Eml);
    bind(exportAllMbox, Scope::All, ExchangeJob::Format::Mbox);
    bind(exportAllEml, Scope::All, ExchangeJob::Format::Eml);
    connect(importMessages, &QAction::triggered, this,
            [this] { ErrorBoundary::run([this] { importIntoListedFolder(); }); });
    updateEnabled();
}

ExchangeCommands::~ExchangeCommands()
{
    // The program is ending: the job stops at its next message, and what it
    // wrote is complete.
    if (m_thread) {
        // The worker polls cancelRequested between messages, so wait() returns once the current
        // message is done. The object is never destroyed under a running thread.
        m_control->cancelRequested = true;
        m_thread->wait();
    }
}

void ExchangeCommands::updateEnabled()
{
    const bool idle = !running();
    // The marked commands, and the list's Export submenu, need both an idle state and at least one
    // marked row. The other commands only need the idle state.
    const bool marked = m_window->listController()->markedRowCount() > 0;
    for (QAction *action : {exportFolderMbox, exportFolderEml, exportAllMbox, exportAllEml, importMessages})
        action->setEnabled(idle);
    for (QAction *action : {exportMarkedMbox, exportMarkedEml, listExportMarkedMbox, listExportMarkedEml})
        action->setEnabled(idle && marked);
    listExportMenu->setEnabled(idle && marked);
}

QStringList ExchangeCommands::markedFileNames() const
{
    QStringList names;
    for (const MessageRow &row : m_window->listModel()->rows()) {
        if (rowIsMarked(row))
            names.append(rowFileName(row));
    }
    return names;
}

// The source is built before the chooser opens. A Marked export with nothing marked returns
// silently without asking for a target.
void ExchangeCommands::exportMessages(Scope scope, ExchangeJob::Format format)
{
    if (running())
        return;
    const DataDirectory data = m_window->state().DataDirectory;
    const MessageFolder folder = m_window->listController()->listedFolder();
    const ExchangeJob::Source source =
        ExchangeJob::folderSource(data, folder, scope == Scope::Marked ? markedFileNames() : QStringList());
    if (scope == Scope::Marked && source.fileNames.isEmpty())
        return;

    QString target;
    // Only a single-folder or marked mbox export writes one file, suggested as "<folder>.mbox". An
    // All export, and every .eml export, asks for a folder instead. An empty target means the
    // chooser was cancelled.
    if (format == ExchangeJob::Format::Mbox && scope != Scope::All)
        target = m_choosers.saveFile(source.folderName + QStringLiteral(".mbox"));
    else
        target = m_choosers.folder();
    if (target.isEmpty())
        return;

    // The job captures data, source, target, scope and format by value, because it runs on the
    // worker thread after this method returns. An empty where makes the summary name the written
    // targets, and there is nothing to do afterwards.
    start(tr("Exporting messages..."), QString(),
          [=](ExchangeJob::Control &control) {
              if (scope == Scope::All)
                  return ExchangeJob::exportAll(data, format, target, control);
              return format == ExchangeJob::Format::Mbox ? ExchangeJob::exportMbox(source, target, control)
                                                         : ExchangeJob::exportEml(source, target, control);
          },
          [](const ExchangeReport &) {});
}

void ExchangeCommands::importIntoListedFolder()
{
    if (running())
        return;
    const QStringList files = m_choosers.openFiles();
    if (files.isEmpty())
        return;
    const MessageFolder folder = m_window->listController()->listedFolder();
    const QString folderPath = m_window->state().DataDirectory.folderPath(folder);
    // The summary names the destination folder. The folder is captured when the job starts, so the
    // refresh goes to that folder even if the user has listed another one since.
    start(tr("Importing messages..."), ExchangeJob::folderName(folder),
          [=](ExchangeJob::Control &control) { return ExchangeJob::importFiles(folderPath, files, control); },
          [this, folder](const ExchangeReport &report) {
              // The new messages join the list, wherever the user is now.
              if (report.messages > 0) {
                  MessageListController *list = m_window->listController();
                  // If the folder is still listed, it is reloaded in full. Otherwise only its
                  // counters are refreshed, so the tree's numbers include the imported messages.
                  list->listFolder(folder, list->listedFolder() == folder ? ListMode::Full : ListMode::CountOnly);
              }
          });
}

void ExchangeCommands::start(const QString &caption, const QString &where, std::function<ExchangeReport(ExchangeJob::Control &)> job,
                             std::function<void(const ExchangeReport &)> done)
{
    auto control = std::make_shared<ExchangeJob::Control>();
    // The dialog runs from 0 to 1000, in thousandths of the job. A job shorter than 300 ms may
    // never show it. Auto-close and auto-reset are off so that reaching 1000 neither hides nor
    // resets the dialog; it is deleted only in the finished handler.
    auto dialog = new QProgressDialog(caption, tr("Cancel"), 0, 1000, m_window);
    dialog->setObjectName(QStringLiteral("exchangeProgress"));
    dialog->setWindowTitle(QStringLiteral("Zentrio+"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(300);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);
    m_dialog = dialog;
    m_control = control;
    // The control is shared by this lambda, the thread and m_control, so it outlives whichever of
    // them ends first.
    connect(dialog, &QProgressDialog::canceled, this, [control] { control->cancelRequested = true; });

    // Progress crosses to the window's thread only when the shown value changes.
    auto lastShown = std::make_shared<std::atomic_int>(-1);
    QPointer<QProgressDialog> guarded(dialog);
    // This runs on the worker thread. For example, done 250 of total 1000 gives 250, and a total
    // of 0 gives 0. The atomic exchange drops repeats, so a job with thousands of messages queues
    // at most about 1000 updates. lastShown starts at -1, so the first 0 is still sent.
    control->progress = [guarded, lastShown](qint64 done, qint64 total) {
        const int value = total > 0 ? int(qMin<qint64>(1000, done * 1000 / total)) : 0;
        if (lastShown->exchange(value) == value)
            return;
        QMetaObject::invokeMethod(
            guarded.data(), [guarded, value] {
                // The queued call can arrive after the dialog was deleted or cancelled. The
                // QPointer and the wasCanceled check skip it then, so a late value never updates a
                // cancelled dialog.
                if (guarded && !guarded->wasCanceled())
                    guarded->setValue(value);
            },
            Qt::QueuedConnection);
    };

    auto outcome = std::make_shared<ExchangeReport>();
    auto failure = std::make_shared<QString>();
    // Exceptions are caught inside the thread, because none may leave a thread function. After a
    // failure, outcome keeps its default-constructed report, and failure holds the text for the
    // summary.
    m_thread = QThread::create([job = std::move(job), control, outcome, failure] {
        try {
            *outcome = job(*control);
        } catch (const FileError &error) {
            *failure = error.message();
        } catch (const std::exception &error) {
            *failure = QString::fromLocal8Bit(error.what());
        }
    });
    // m_thread is already set here, so this call disables every command while the job runs.
    updateEnabled();
    // With this object as the context, the handler runs on the window's thread. m_thread is
    // cleared before updateEnabled so the commands come back on. done runs before the summary box,
    // so an import's list refresh is visible behind it.
    connect(m_thread, &QThread::finished, this, [this, where, outcome, failure, done = std::move(done)] {
        m_thread->deleteLater();
        m_thread = nullptr;
        if (m_dialog)
            m_dialog->deleteLater();
        updateEnabled();
        ErrorBoundary::run([&] { done(*outcome); });
        // where wins when given. Otherwise one target shows its native path, and several show a
        // count, e.g. four .eml files give "4 files".
        const QString shownWhere = !where.isEmpty() ? where
            : outcome->targets.size() == 1           ? QDir::toNativeSeparators(outcome->targets.first())
                                                     : tr("%1 files").arg(outcome->targets.size());
        if (failure->isEmpty())
            ErrorBoundary::showInformation(m_window, reportText(*outcome, shownWhere, QString()));
        else
            ErrorBoundary::showError(reportText(*outcome, shownWhere, *failure));
        // This is emitted after the summary has been shown.
        emit finished(*outcome);
    });
    m_thread->start();
}
