#pragma once

#include "app/window/MessageListController.h"
#include "common/DataDirectory.h"

#include <QMainWindow>
#include <QSize>

#include <memory>

// The main window's list and viewer without the rest of the program: a host
// window holding every part a controller of the message list works on, and
// the list controller over them. The host owns the parts; destroying it (or
// this) ends them.
class ListWindow
{
public:
    // Builds the parts over the data directory; nothing is listed or shown yet.
    ListWindow(const DataDirectory &dataDirectory, QSize size);

    QMainWindow *host() const { return m_host.get(); }
    ListWidgets &widgets() { return m_widgets; }
    MessageListController *list() const { return m_list; }

private:
    std::unique_ptr<QMainWindow> m_host;
    ListWidgets m_widgets;
    MessageListController *m_list = nullptr;
};
