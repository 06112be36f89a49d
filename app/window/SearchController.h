#pragma once

#include "app/window/MessageListController.h"

#include <QObject>

class MainCommands;
class SearchService;
class SearchWindow;

// The window's side of searching: the quick filter's command, "Search all
// mail" with its window, and the index kept in step with the folders: an
// update after start-up and after every listing (each check, move, delete or
// other change of a folder ends with one), run off the window's thread.
class SearchController : public QObject
{
    Q_OBJECT

public:
    SearchController(const DataDirectory &dataDirectory, const ListWidgets &widgets, MessageListController *list,
                     QWidget *window, QObject *parent = nullptr);

    SearchService *service() const { return m_service; }
    // Made when first asked for.
    SearchWindow *searchWindow();
    void showSearchWindow();

    // Shows the message in the main window with the words marked in it.
    void openResult(MessageFolder folder, const QString &fileName, const QStringList &words);

private:
    DataDirectory m_dataDirectory;
    ListWidgets m_widgets;
    MessageListController *m_list;
    QWidget *m_window;
    SearchService *m_service;
    SearchWindow *m_searchWindow = nullptr;
};
