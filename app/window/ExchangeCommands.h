#pragma once

#include "app/exchange/ExchangeJob.h"
#include "app/exchange/ExchangeReport.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <functional>
#include <memory>

class MainWindow;
class QAction;
class QMenu;
class QThread;

// The window's commands for export and import: the File menu's "Export" and
// "Import messages...", and the list menu's export of the marked messages.
// Each runs on a thread of its own behind a progress dialog whose Cancel
// stops it between two messages (files written are then complete; the one
// under way is removed), and ends with a summary. One runs at a time.
class ExchangeCommands : public QObject
{
    Q_OBJECT

public:
    explicit ExchangeCommands(MainWindow *window);
    ~ExchangeCommands() override;

    QMenu *exportMenu = nullptr;
    QAction *exportFolderMbox = nullptr;
    QAction *exportFolderEml = nullptr;
    QAction *exportMarkedMbox = nullptr;
    QAction *exportMarkedEml = nullptr;
    QAction *exportAllMbox = nullptr;
    QAction *exportAllEml = nullptr;
    QAction *importMessages = nullptr;
    QMenu *listExportMenu = nullptr;
    QAction *listExportMarkedMbox = nullptr;
    QAction *listExportMarkedEml = nullptr;

    bool running() const { return m_thread != nullptr; }
    // The dialog of the job under way, for tests.
    QProgressDialog *progressDialog() const { return m_dialog; }

    // The choosers, replaceable in tests: a file to write, a folder, files to read.
    struct Choosers
    {
        std::function<QString(const QString &suggested)> saveFile;
        std::function<QString()> folder;
        std::function<QStringList()> openFiles;
    };
    void setChoosers(Choosers choosers) { m_choosers = std::move(choosers); }

signals:
    // A job ended and its summary was shown: the report, for tests.
    void finished(const ExchangeReport &report);

private:
    enum class Scope { Folder, Marked, All };
    void updateEnabled();
    void exportMessages(Scope scope, ExchangeJob::Format format);
    void importIntoListedFolder();
    QStringList markedFileNames() const;
    // Runs job on a worker thread behind the progress dialog; then done on
    // the window's thread, and the summary (where: what it names as the
    // target; the files written when empty).
    void start(const QString &caption, const QString &where, std::function<ExchangeReport(ExchangeJob::Control &)> job,
               std::function<void(const ExchangeReport &)> done);

    MainWindow *m_window;
    Choosers m_choosers;
    QThread *m_thread = nullptr;
    QPointer<QProgressDialog> m_dialog;
    std::shared_ptr<ExchangeJob::Control> m_control;
};
