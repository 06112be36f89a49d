#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class SelectionPanel;

// The driver's one window: the status of a run (status line, account, download
// counter, page-load progress), "Stop" and "Hide", and below them the room of
// the selection panel, hidden until a run asks the user to choose messages.
// The driver's browser page has no view here: the user is never meant to see
// the service's pages.
class ProgressWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 475;
    static constexpr int StatusAreaHeight = 217;
    static constexpr int SelectionPanelHeight = 164;

    explicit ProgressWindow(QWidget *parent = nullptr);

    QString status() const;
    void setStatus(const QString &text);
    QString accountName() const;
    void setAccountName(const QString &name);
    QString deliveryCounter() const;
    void setDeliveryCounter(const QString &text);

    // The room of the selection panel: an empty area that the panel fills.
    QWidget *selectionPanel() const { return m_selectionPanel; }
    // The grid of new messages with its buttons, filling that room.
    SelectionPanel *chooser() const { return m_chooser; }
    bool isSelectionPanelShown() const;
    // The window grows and shrinks with the panel, as it is sized to what it shows.
    void setSelectionPanelShown(bool shown);

    QProgressBar *progressBar() const { return m_progress; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *hideButton() const { return m_hide; }

public slots:
    // The page's load progress, in percent; the bar starts at a maximum of 1000
    // until the page reports its own.
    void setLoadProgress(int percent);

signals:
    void stopClicked();
    // The window was closed by its close button or by a run; it is hidden, not
    // destroyed.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_status = nullptr;
    // A status longer than its line is shown whole, wrapped, below it.
    QLabel *m_statusWhole = nullptr;
    QLabel *m_account = nullptr;
    QLabel *m_counter = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_hide = nullptr;
    QWidget *m_selectionPanel = nullptr;
    SelectionPanel *m_chooser = nullptr;
    bool m_placed = false;
};
