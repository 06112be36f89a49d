#pragma once

#include "app/window/MessageListController.h"

#include <QObject>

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

private:
    QWidget *window() const;

    DataDirectory m_dataDirectory;
    ListWidgets m_widgets;
    const MessageListController *m_list;
    // The engine prints into the printer until it reports the print finished,
    // so the printer is kept here rather than on a stack frame the wait returns
    // to.
    std::unique_ptr<QPrinter> m_printer;
};
