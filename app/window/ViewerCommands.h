#pragma once

#include "app/window/MessageListController.h"

#include <QObject>

#include <functional>
#include <memory>

class QPrinter;

// The commands around the shown message that write nothing into the mail
// folders: Save as, Print preview, Print, and viewing or saving its
// attachments (from the File menu or the header strip's buttons).
class ViewerCommands : public QObject
{
    Q_OBJECT

public:
    // Binds the commands' actions and the header strip's buttons; the widgets'
    // window parents the dialogs.
    ViewerCommands(const DataDirectory &dataDirectory, const ListWidgets &widgets, const MessageListController *list,
                   QObject *parent = nullptr);
    ~ViewerCommands() override;

    // Saves the shown page where the user chooses, never into the mail folders:
    // the engine writes the page as rendered, without the header lines.
    void saveMessageAs();
    // Copies the current message's attachments into the staging folder (emptied
    // first) and opens it.
    void viewAttachments();
    // Copies them into a folder the user chooses; a file of the same name there
    // stays, and the user is told which attachments were not saved.
    void saveAttachments();
    void printPreview();
    void printMessage();

    // Asks where to save the page: given the suggested path and the filters,
    // answers the chosen path (empty when cancelled) and sets the chosen
    // filter. A file dialog by default; tests answer without one, since a
    // real dialog may still be reading its folder when a test selects a file.
    using SaveChooser = std::function<QString(QWidget *parent, const QString &suggested, const QString &filters,
                                              QString *filter)>;
    void setSaveChooser(SaveChooser chooser) { m_chooseSavePath = std::move(chooser); }

private:
    QWidget *window() const;

    DataDirectory m_dataDirectory;
    ListWidgets m_widgets;
    const MessageListController *m_list;
    // The engine prints into the printer until it reports the print finished,
    // so the printer is kept here rather than on a stack frame the wait returns
    // to.
    std::unique_ptr<QPrinter> m_printer;
    SaveChooser m_chooseSavePath;
};
