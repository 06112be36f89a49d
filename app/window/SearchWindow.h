#pragma once

#include "app/search/SearchIndex.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class SearchService;

// "Search all mail": a field for the words and the messages that hold them,
// grouped by folder and latest first in each. Opening a result (double click
// or Enter) hands it to the main window, which shows it with the words marked.
// The search runs as the user types, a moment after the last key.
class SearchWindow : public QWidget
{
    Q_OBJECT

public:
    SearchWindow(SearchService *service, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QTreeWidget *results() const { return m_results; }
    QLabel *status() const { return m_status; }

    // Brings the window up with the keyboard in its field.
    void present();
    // The number of messages listed.
    int resultCount() const;
    // Opens the listed message at the given place among the results (0 first).
    void openResult(int position);

signals:
    void openRequested(MessageFolder folder, const QString &fileName, const QStringList &words);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void runSearch();
    void showResult(quint64 serial, const SearchIndex::SearchResult &result);
    void showStatus();
    void open(QTreeWidgetItem *item);

    SearchService *m_service;
    QLineEdit *m_field;
    QTreeWidget *m_results;
    QLabel *m_status;
    QTimer m_typing;
    quint64 m_serial = 0;
    QStringList m_words;
    QString m_resultText;
    QString m_indexText;
};
