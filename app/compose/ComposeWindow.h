#pragma once

#include "app/compose/OutgoingMessage.h"
#include "common/DataDirectory.h"

#include <QFileDialog>
#include <QWidget>

#include <functional>

class AttachmentBar;
class DriverLibrary;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// The "New Message" window: new messages, replies, forwards and drafts. It is
// created once and shown for each message; it ends by a send, or by closing,
// when the user is asked whether to keep an unsaved message as a draft.
//
// It does not hold the program while it is open: the main window, the mail
// check and its progress window go on beside it. A message sent while a check
// holds the driver waits, hidden, and goes out when the check has ended.
class ComposeWindow : public QWidget
{
    Q_OBJECT

public:
    // "NewMessage" for a new message, a reply or a forward, "Edit" for a
    // stored draft, which is then saved over its own file.
    enum class Mode { None, NewMessage, Edit };
    // Sends through the driver; while it is not loaded, sending is refused
    // with a notice.
    ComposeWindow(const DataDirectory &dataDirectory, DriverLibrary &driver, QWidget *parent = nullptr);

    // Shows the window for a message and returns at once; finished() comes
    // when it has closed.
    void open();
    // open(), then waits until the window has closed.
    void compose();
    // From open() until the window has closed, also while it is hidden
    // during a send or waiting for one.
    bool isComposing() const { return m_composing; }
    // Sent while a check held the driver: waiting, hidden, for its end.
    bool isSendQueued() const { return m_queued; }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    // The account name that the From field chooses when it is listed.
    QString replyName() const { return m_replyName; }
    void setReplyName(const QString &name) { m_replyName = name; }
    // The file in Drafts that "Save..." writes in mode Edit ("7.html"). The
    // draft is written over only while it is still the one opened (or last
    // saved): one moved away or replaced meanwhile is kept, and the message
    // is saved as a new draft.
    void setEditedDraft(const QString &fileName);
    QString editedDraft() const { return m_editedDraft; }

    // Empties To, Cc, Bcc, Subject, the body and the attachments, and clears
    // High and Low.
    void clearFields();
    void setToText(const QString &text);
    QString toText() const;
    void setBody(const QString &text);
    OutgoingMessage message() const;
    void setAttachments(const QStringList &paths);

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
    AttachmentBar *attachmentBar() const { return m_attachmentBar; }
    QAction *attachAction() const { return m_attachAction; }
    QToolButton *attachButton() const { return m_attachButton; }
    QAction *sendAction() const { return m_sendAction; }
    QAction *saveAction() const { return m_saveAction; }
    QAction *cleanAction() const { return m_cleanAction; }
    QAction *exitAction() const { return m_exitAction; }

public slots:
    void send();
    // Returns whether the draft was written.
    bool saveAsDraft();
    void cleanAddressBook();
    // Asks for files to attach.
    void attach();
    // What asks for them; a file dialog unless replaced (tests answer it
    // without one).
    void setFileChooser(std::function<QStringList(QWidget *)> chooser) { m_chooseFiles = std::move(chooser); }
    // Attaches the files; what cannot be attached is said in one notice.
    void attachFiles(const QStringList &paths);

signals:
    // The window has closed; compose() returns.
    void finished();
    // A word for the main window's status line (empty: nothing to say now).
    void statusMessage(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *buildHeaderBand();
    void buildMenu();
    void prepareForShowing();
    void listAccounts();
    void listHistory(const QStringList &entries);
    bool passesChecks(const OutgoingMessage &message, bool forSending);
    bool attachmentsPresent(const OutgoingMessage &message);
    void sendChecked(const OutgoingMessage &message);
    void sendQueuedMessage();
    void fileSentCopy(const AccountEntry &account, const OutgoingMessage &message);
    void writeDraft(const OutgoingMessage &draft);
    QString ownDraftFile() const;
    bool ownDraftUnchanged() const;
    void rememberOwnDraft();
    void fieldChanged();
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
    // What the draft this window wrote last (or opened) looked like.
    QString m_ownDraftMark;
    bool m_composing = false;
    bool m_queued = false;
    OutgoingMessage m_queuedMessage;
    bool m_sent = false;
    bool m_saved = false;
    std::function<QStringList(QWidget *)> m_chooseFiles = [](QWidget *parent) {
        return QFileDialog::getOpenFileNames(parent, QStringLiteral("Attach files"));
    };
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
    AttachmentBar *m_attachmentBar = nullptr;
    QLabel *m_attachmentCaption = nullptr;
    QToolButton *m_attachButton = nullptr;
    QAction *m_attachAction = nullptr;
    QAction *m_sendAction = nullptr;
    QAction *m_saveAction = nullptr;
    QAction *m_cleanAction = nullptr;
    QAction *m_exitAction = nullptr;
};
