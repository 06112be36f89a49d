/*
 * Builds a bare host window whose central widget stacks the message list's parts top to bottom,
 * then creates the list controller over them. Every part is parented to the host or its central
 * widget, so destroying the host ends them all, and the controller is made last because it is
 * handed the filled ListWidgets.
 */
#include "tests/support/ListWindow.h"

#include "app/store/MessageListModel.h"
#include "app/window/FolderTree.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MainCommands.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "app/window/ReorderButtons.h"

#include <QLabel>
#include <QVBoxLayout>

ListWindow::ListWindow(const DataDirectory &dataDirectory, QSize size)
    : m_host(std::make_unique<QMainWindow>())
{
    QMainWindow *host = m_host.get();
    auto *centre = new QWidget(host);
    auto *layout = new QVBoxLayout(centre);
    // Parented to the host rather than the central widget, and left out of the layout.
    m_widgets.commands = new MainCommands(host, QStringLiteral("home"));
    m_widgets.tree = new FolderTree(centre);
    m_widgets.model = new MessageListModel(host);
    m_widgets.view = new MessageListView(m_widgets.model, centre);
    m_widgets.headerStrip = new HeaderStrip(centre);
    m_widgets.viewer = new MessageViewer(dataDirectory, centre);
    m_widgets.reorderButtons = new ReorderButtons(centre);
    m_widgets.folderTitle = new QLabel(centre);
    m_widgets.statusText = new QLabel(centre);
    // The order of this list is the top-to-bottom order on screen; the command set and the model
    // are not laid out.
    for (QWidget *part : {static_cast<QWidget *>(m_widgets.folderTitle), static_cast<QWidget *>(m_widgets.reorderButtons),
                          static_cast<QWidget *>(m_widgets.tree), static_cast<QWidget *>(m_widgets.view),
                          static_cast<QWidget *>(m_widgets.headerStrip), static_cast<QWidget *>(m_widgets.viewer),
                          static_cast<QWidget *>(m_widgets.statusText)})
        layout->addWidget(part);
    host->setCentralWidget(centre);
    host->resize(size);
    // Parented to the host, so it ends with the parts it works on.
    m_list = new MessageListController(dataDirectory, m_widgets, host);
}
