#pragma once

#include "app/window/MainWindowState.h"

#include <QTemporaryDir>
#include <QWidget>

class HeaderStrip;
class QLabel;
class QWebEngineView;
class ViewerPage;
class ViewerProfile;

// A window that shows one message file from outside the store (a ".eml"
// opened from the desktop or the shell), read-only. The message is taken
// apart into a private temporary folder as an import would store it, and that
// copy is shown with the viewer pane's protections: its own profile, no
// scripts, nothing fetched from the network, links handed to the system only
// on a click. The attachments can be saved; nothing is added to the store.
class MessageFileWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MessageFileWindow(const QString &messageFile, QWidget *parent = nullptr);
    ~MessageFileWindow() override;

    // Why the message cannot be shown; empty when it is.
    QString problem() const { return m_problem; }
    // The stored copy that the view shows (for tests).
    QString shownFile() const { return m_shownFile; }
    QWebEngineView *view() const { return m_view; }
    HeaderStrip *headerStrip() const { return m_headerStrip; }

private:
    void saveAttachments();

    QTemporaryDir m_folder;
    MainWindowState m_state;
    QString m_problem;
    QString m_shownFile;
    QString m_attachmentList;
    HeaderStrip *m_headerStrip = nullptr;
    QLabel *m_problemLabel = nullptr;
    ViewerProfile *m_profile = nullptr;
    ViewerPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
};
