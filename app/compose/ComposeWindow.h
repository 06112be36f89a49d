#pragma once

#include "app/compose/OutgoingMessage.h"
#include "common/DataDirectory.h"

#include <QWidget>

class DriverLibrary;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// The "New Message" window: new messages, replies and drafts. It is created
// once and shown modally for each message; it ends by a send, or by closing,
// when the user is asked whether to keep an unsaved message as a draft.
class ComposeWindow : public QWidget
{
    Q_OBJECT

public:
    // "NewMessage" for a new message or a reply, "Edit" for a stored draft,
    // which is then saved over its own file.
    enum class Mode { None, NewMessage, Edit };
    // Sends through the driver; while it is not loaded, or busy with a check,
    // sending is refused with a notice.
    ComposeWindow(const DataDirectory &dataDirectory, DriverLibrary &driver, QWidget *parent = nullptr);

    // Shows the window modally and returns once it has closed.
    void compose();
    // From compose() until the window has closed, also while it is hidden
    // during a send.
    bool isComposing() const { return m_composing; }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    // The account name that the From field chooses when it is listed.
    QString replyName() const { return m_replyName; }
    void setReplyName(const QString &name) { m_replyName = name; }
    // The file in Drafts that "Save..." writes in mode Edit ("7.html").
    void setEditedDraft(const QString &fileName) { m_editedDraft = fileName; }
    QString editedDraft() const { return m_editedDraft; }

    // Empties To, Cc, Bcc, Subject and the body, and clears High and Low.
    void clearFields();
    void setToText(const QString &text);
    QString toText() const;
    void setBody(const QString &text);
    OutgoingMessage message() const;

    bool sentFlag() const { return m_sent; }
    bool savedFlag() const { return m_saved; }
    int draftNumber() const { return m_draftNumber; }

    static QString closeQuestion(Mode mode);
    static QString cleanQuestion();
    static QString statusText(const QString &body);

    QComboBox *fromBox() const { return m_fromBox; }
    QComboBox *toBox() const { return m_toBox; }
    QLineEdit *ccEdit() const { return m_ccEdit; }
    QLineEdit *bccEdit() const { return m_bccEdit; }
    QLineEdit *subjectEdit() const { return m_subjectEdit; }
    QCheckBox *highBox() const { return m_highBox; }
    QCheckBox *lowBox() const { return m_lowBox; }
    QToolButton *sendButton() const { return m_sendButton; }
    QPlainTextEdit *bodyEdit() const { return m_bodyEdit; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QAction *sendAction() const { return m_sendAction; }
    QAction *saveAction() const { return m_saveAction; }
    QAction *cleanAction() const { return m_cleanAction; }
    QAction *exitAction() const { return m_exitAction; }

public slots:
    void send();
    // Returns whether the draft was written.
    bool saveAsDraft();
    void cleanAddressBook();

signals:
    // The window has closed; compose() returns.
    void finished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildHeaderBand();
    void buildMenu();
    void prepareForShowing();
    void listAccounts();
    void listHistory(const QStringList &entries);
    bool passesChecks(const OutgoingMessage &message);
    void sendChecked(const OutgoingMessage &message);
    void comeBack();
    void bringToFront();
    void finish();
    void restoreSize();
    void rememberSize();

    DriverLibrary &m_driver;
    DataDirectory m_dataDirectory;

    Mode m_mode = Mode::None;
    QString m_replyName;
    QString m_editedDraft;
    bool m_composing = false;
    bool m_sent = false;
    bool m_saved = false;
    int m_draftNumber = -1;

    QComboBox *m_fromBox = nullptr;
    QComboBox *m_toBox = nullptr;
    QLineEdit *m_ccEdit = nullptr;
    QLineEdit *m_bccEdit = nullptr;
    QLineEdit *m_subjectEdit = nullptr;
    QCheckBox *m_highBox = nullptr;
    QCheckBox *m_lowBox = nullptr;
    QToolButton *m_sendButton = nullptr;
    QPlainTextEdit *m_bodyEdit = nullptr;
    QLabel *m_statusLabel = nullptr;
    QAction *m_sendAction = nullptr;
    QAction *m_saveAction = nullptr;
    QAction *m_cleanAction = nullptr;
    QAction *m_exitAction = nullptr;
};
