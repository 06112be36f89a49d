#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWebEnginePage;
class QWebEngineView;

// The window in which the user finishes a sign-in that the service asks a
// person for (a code sent to a phone, a picture to type, new terms): it
// shows the driver's own page, in its session with its cookies, titled with
// the account's name, above "Stop". The driver waits meanwhile and goes on
// hidden once the page is signed in.
class TakeoverWindow : public QWidget
{
    Q_OBJECT

public:
    static inline const QString Request = QStringLiteral("The mail service asks you to finish signing in");

    explicit TakeoverWindow(QWidget *parent = nullptr);
    ~TakeoverWindow() override;

    // Shows the page in the window and brings the window to the front.
    void attend(QWebEnginePage *page, const QString &accountName);
    // Hides the window and lets go of the page, which goes on without a view.
    void release();

    // The view of the page while the window attends one, else null.
    QWebEngineView *view() const { return m_view; }
    QPushButton *stopButton() const { return m_stop; }

signals:
    void stopClicked();
    // The user closed the window: the sign-in is not to be finished.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_account = nullptr;
    QPushButton *m_stop = nullptr;
    QWebEngineView *m_view = nullptr; // a child of the window while it attends a page
};
