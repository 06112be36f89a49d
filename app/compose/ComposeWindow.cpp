#include "app/compose/ComposeWindow.h"

#include "app/compose/AddressHistory.h"
#include "app/compose/AttachmentBar.h"
#include "app/driver/DriverLibrary.h"
#include "app/compose/HandOffFile.h"
#include "app/compose/OutgoingFiles.h"
#include "app/compose/StoredCopy.h"
#include "app/settings/FocusCaption.h"
#include "app/ui/ErrorBoundary.h"
#include "app/ui/Icons.h"
#include "common/FileError.h"
#include "common/MessageFile.h"
#include "common/TextFile.h"
#include "common/Wait.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The window's size of the last run, a line each for width and height.
const QString SizeFile = QStringLiteral("compose_window.txt");
const QSize DefaultSize(640, 480);

// Subjects are listed with "|" as a separator, so the field refuses it,
// typed or pasted.
class SubjectValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        for (qsizetype i = input.size() - 1; i >= 0; --i) {
            if (input.at(i) == u'|') {
                input.remove(i, 1);
                if (i < pos)
                    --pos;
            }
        }
        return Acceptable;
    }
};

QLabel *caption(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FocusCaption::attach(buddy, label);
    return label;
}

// The local files a drag carries; empty when it carries anything else too.
QStringList droppedFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}

// The keys that open the From list: choosing an account is always an
// explicit act, never a side effect of typing.
bool opensList(const QKeyEvent *key)
{
    const bool alt = key->modifiers().testFlag(Qt::AltModifier);
    return ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && alt) || key->key() == Qt::Key_F4
           || key->key() == Qt::Key_Space;
}

} // namespace

ComposeWindow::ComposeWindow(const DataDirectory &dataDirectory, DriverLibrary &driver, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_driver(driver)
    , m_dataDirectory(dataDirectory)
{
    setObjectName(QStringLiteral("composeWindow"));
    setWindowTitle(QStringLiteral("New Message"));
    setWindowIcon(Icons::icon(QStringLiteral("new_message")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // Writing a message holds nothing else: the mail check, its progress
    // window and the main window go on beside it.
    setWindowModality(Qt::NonModal);
    setAcceptDrops(true);

    m_bodyEdit = new QPlainTextEdit(this);
    m_bodyEdit->setObjectName(QStringLiteral("bodyEdit"));
    m_bodyEdit->setTabChangesFocus(false);
    m_bodyEdit->setFrameShape(QFrame::NoFrame);
    m_bodyEdit->document()->setDocumentMargin(8);
    connect(m_bodyEdit, &QPlainTextEdit::textChanged, this, [this] {
        m_statusLabel->setText(statusText(m_bodyEdit->toPlainText()));
        m_saved = false;
    });
    // Files dropped on the text are attached, not pasted as their paths.
    m_bodyEdit->viewport()->installEventFilter(this);

    auto *statusBar = new QStatusBar(this);
    m_statusLabel = new QLabel(statusText(QString()), statusBar);
    m_statusLabel->setObjectName(QStringLiteral("statusText"));
    statusBar->addWidget(m_statusLabel, 1);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildMenu();
    layout->addWidget(buildHeaderBand());
    layout->addWidget(separator);
    layout->addWidget(m_bodyEdit, 1);
    layout->addWidget(statusBar);

    setTabOrder(m_fromBox, m_toBox);
    setTabOrder(m_toBox, m_ccEdit);
    setTabOrder(m_ccEdit, m_bccEdit);
    setTabOrder(m_bccEdit, m_subjectEdit);
    setTabOrder(m_subjectEdit, m_bodyEdit);
    setTabOrder(m_bodyEdit, m_highBox);
    setTabOrder(m_highBox, m_lowBox);
    setTabOrder(m_lowBox, m_sendButton);
    setTabOrder(m_sendButton, m_attachButton);

    // Files dropped on a field are attached too, never typed into it as paths.
    for (QWidget *field : std::initializer_list<QWidget *>{m_toBox->lineEdit(), m_ccEdit, m_bccEdit, m_subjectEdit})
        field->installEventFilter(this);

    // Whatever changes, the message differs from its saved draft.
    connect(m_toBox, &QComboBox::editTextChanged, this, &ComposeWindow::fieldChanged);
    for (QLineEdit *edit : {m_ccEdit, m_bccEdit, m_subjectEdit})
        connect(edit, &QLineEdit::textChanged, this, &ComposeWindow::fieldChanged);
    for (QCheckBox *box : {m_highBox, m_lowBox})
        connect(box, &QCheckBox::toggled, this, &ComposeWindow::fieldChanged);
    connect(m_fromBox, &QComboBox::currentIndexChanged, this, &ComposeWindow::fieldChanged);
    connect(m_attachmentBar, &AttachmentBar::changed, this, [this] {
        m_attachmentCaption->setVisible(m_attachmentBar->count() > 0);
        fieldChanged();
    });
    // A message sent during a check goes once the check has let the driver go.
    connect(&m_driver, &DriverLibrary::busyChanged, this, [this](bool busy) {
        if (!busy && m_queued)
            QTimer::singleShot(0, this, [this] { ErrorBoundary::run([this] { sendQueuedMessage(); }); });
    });

    restoreSize();
}

QWidget *ComposeWindow::buildHeaderBand()
{
    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("headerBand"));

    m_fromBox = new QComboBox(band);
    m_fromBox->setObjectName(QStringLiteral("fromBox"));
    QFont bold = m_fromBox->font();
    bold.setBold(true);
    m_fromBox->setFont(bold);
    // Typing, arrows and the wheel would change the sending account unseen.
    m_fromBox->installEventFilter(this);

    m_toBox = new QComboBox(band);
    m_toBox->setObjectName(QStringLiteral("toBox"));
    m_toBox->setEditable(true);
    m_toBox->setInsertPolicy(QComboBox::NoInsert);
    m_toBox->setMaxVisibleItems(12);
    // The history drops down as the user types; arrows and Return choose.
    auto *completer = new QCompleter(m_toBox->model(), m_toBox);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    m_toBox->setCompleter(completer);

    m_ccEdit = new QLineEdit(band);
    m_ccEdit->setObjectName(QStringLiteral("ccEdit"));
    m_bccEdit = new QLineEdit(band);
    m_bccEdit->setObjectName(QStringLiteral("bccEdit"));
    m_subjectEdit = new QLineEdit(band);
    m_subjectEdit->setObjectName(QStringLiteral("subjectEdit"));
    m_subjectEdit->setValidator(new SubjectValidator(m_subjectEdit));

    m_highBox = new QCheckBox(QStringLiteral("High"), band);
    m_highBox->setObjectName(QStringLiteral("highBox"));
    m_lowBox = new QCheckBox(QStringLiteral("Low"), band);
    m_lowBox->setObjectName(QStringLiteral("lowBox"));
    // At most one importance: a click on either box clears the other.
    connect(m_highBox, &QCheckBox::clicked, m_lowBox, [this] { m_lowBox->setChecked(false); });
    connect(m_lowBox, &QCheckBox::clicked, m_highBox, [this] { m_highBox->setChecked(false); });
    FocusCaption::attach(m_highBox, m_highBox);
    FocusCaption::attach(m_lowBox, m_lowBox);

    m_sendButton = new QToolButton(band);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setDefaultAction(m_sendAction);
    m_sendButton->setText(QStringLiteral("SEND"));
    m_sendButton->setToolTip(QStringLiteral("Send (Ctrl+Return)"));
    m_sendButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sendButton->setIconSize(QSize(22, 22));
    m_sendButton->setMinimumSize(96, 34);
    m_sendButton->setCursor(Qt::PointingHandCursor);
    m_sendButton->setFont(bold);

    m_attachButton = new QToolButton(band);
    m_attachButton->setObjectName(QStringLiteral("attachButton"));
    m_attachButton->setDefaultAction(m_attachAction);
    m_attachButton->setToolTip(QStringLiteral("Attach files (Ctrl+Shift+A); files can also be dropped on the window"));
    m_attachButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_attachButton->setIconSize(QSize(18, 18));
    m_attachButton->setMinimumHeight(34);
    m_attachButton->setAutoRaise(true);

    m_attachmentBar = new AttachmentBar(band);

    auto *importance = new QVBoxLayout;
    importance->setSpacing(0);
    importance->addWidget(m_highBox);
    importance->addWidget(m_lowBox);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(16);
    actions->addLayout(importance);
    actions->addWidget(m_sendButton);
    actions->addWidget(m_attachButton);
    actions->addStretch(1);

    auto *grid = new QGridLayout(band);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(5);
    const QList<std::pair<QString, QWidget *>> rows = {
        { QStringLiteral("From:"), m_fromBox },   { QStringLiteral("To:"), m_toBox },
        { QStringLiteral("Cc:"), m_ccEdit },      { QStringLiteral("Bcc:"), m_bccEdit },
        { QStringLiteral("Subject:"), m_subjectEdit },
    };
    for (int row = 0; row < rows.size(); ++row) {
        grid->addWidget(caption(rows.at(row).first, rows.at(row).second, band), row, 0);
        grid->addWidget(rows.at(row).second, row, 1);
    }
    m_attachmentCaption = caption(QStringLiteral("Attached:"), m_attachmentBar, band);
    m_attachmentCaption->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_attachmentCaption->hide();
    const int attachmentRow = int(rows.size());
    grid->addWidget(m_attachmentCaption, attachmentRow, 0);
    grid->addWidget(m_attachmentBar, attachmentRow, 1);
    grid->addLayout(actions, attachmentRow + 1, 1);
    grid->setColumnStretch(1, 1);
    return band;
}

void ComposeWindow::buildMenu()
{
    auto *menuBar = new QMenuBar(this);
    QMenu *file = menuBar->addMenu(QStringLiteral("&File"));
    m_sendAction = file->addAction(Icons::icon(QStringLiteral("send")), QStringLiteral("Send"));
    m_sendAction->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                 QKeySequence(Qt::ALT | Qt::Key_S) });
    m_saveAction = file->addAction(QStringLiteral("Save..."));
    m_saveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_attachAction = file->addAction(Icons::icon(QStringLiteral("attachment")), QStringLiteral("Attach..."));
    m_attachAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    file->addSeparator();
    m_cleanAction = file->addAction(QStringLiteral("Clean address book"));
    file->addSeparator();
    m_exitAction = file->addAction(QStringLiteral("Exit"));
    for (QAction *action : { m_sendAction, m_saveAction, m_attachAction })
        action->setShortcutContext(Qt::WindowShortcut);

    connect(m_sendAction, &QAction::triggered, this, [this] { ErrorBoundary::run([this] { send(); }); });
    connect(m_saveAction, &QAction::triggered, this, [this] { ErrorBoundary::run([this] { saveAsDraft(); }); });
    connect(m_attachAction, &QAction::triggered, this, [this] { ErrorBoundary::run([this] { attach(); }); });
    connect(m_cleanAction, &QAction::triggered, this,
            [this] { ErrorBoundary::run([this] { cleanAddressBook(); }); });
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    static_cast<QVBoxLayout *>(layout())->setMenuBar(menuBar);
}

QString ComposeWindow::statusText(const QString &body)
{
    // As the body is handed on, a line break is the two characters CR LF.
    const qsizetype count = body.size() + body.count(u'\n');
    return QStringLiteral(" Char count: %1 ; message size: %2 byte").arg(count).arg(count + 128);
}

QString ComposeWindow::closeQuestion(Mode mode)
{
    return mode == Mode::NewMessage ? QStringLiteral("Save this message in Draft folder?")
                                    : QStringLiteral("Save ?");
}

QString ComposeWindow::cleanQuestion()
{
    return QStringLiteral("Do you want to clean a list?");
}

void ComposeWindow::clearFields()
{
    m_toBox->setEditText(QString());
    m_ccEdit->clear();
    m_bccEdit->clear();
    m_subjectEdit->clear();
    m_bodyEdit->clear();
    m_highBox->setChecked(false);
    m_lowBox->setChecked(false);
    m_attachmentBar->setPaths({});
}

void ComposeWindow::setAttachments(const QStringList &paths)
{
    m_attachmentBar->setPaths(paths);
}

void ComposeWindow::setEditedDraft(const QString &fileName)
{
    m_editedDraft = fileName;
    rememberOwnDraft();
}

void ComposeWindow::setToText(const QString &text)
{
    m_toBox->setEditText(text);
}

QString ComposeWindow::toText() const
{
    return m_toBox->currentText();
}

void ComposeWindow::setBody(const QString &text)
{
    m_bodyEdit->setPlainText(text);
    m_bodyEdit->moveCursor(QTextCursor::Start);
}

OutgoingMessage ComposeWindow::message() const
{
    OutgoingMessage m;
    m.From = m_fromBox->currentText();
    m.To = m_toBox->currentText();
    m.Cc = m_ccEdit->text();
    m.Bcc = m_bccEdit->text();
    m.Subject = m_subjectEdit->text();
    m.Priority = m_highBox->isChecked()  ? OutgoingMessage::Importance::High
                 : m_lowBox->isChecked() ? OutgoingMessage::Importance::Low
                                         : OutgoingMessage::Importance::None;
    m.Body = m_bodyEdit->toPlainText();
    m.Attachments = m_attachmentBar->paths();
    return m;
}

void ComposeWindow::open()
{
    prepareForShowing();
    m_composing = true;
    show();
    raise();
    bringToFront();
    // With an account chosen the message begins with its recipient; the
    // From field is for an explicit choice.
    if (m_fromBox->currentIndex() >= 0)
        m_toBox->setFocus(Qt::ActiveWindowFocusReason);
    else
        m_fromBox->setFocus(Qt::ActiveWindowFocusReason);
}

void ComposeWindow::compose()
{
    open();
    // The user takes as long as they like; only the window's end, or the
    // application quitting, ends the wait.
    waitFor([this] { return !m_composing; }, std::chrono::milliseconds::max(), nullptr,
            {{this, &ComposeWindow::finished}});
}

void ComposeWindow::prepareForShowing()
{
    // Every showing is a message of its own: it is asked about when closed
    // unsent, and its first save makes a new draft.
    m_sent = false;
    m_queued = false;
    m_draftNumber = -1;
    ErrorBoundary::run([this] { listAccounts(); });
    ErrorBoundary::run([this] { listHistory(AddressHistory::load(m_dataDirectory)); });
    // Listing the accounts may have chosen one: the message is still unsaved.
    m_saved = false;
}

void ComposeWindow::listAccounts()
{
    const QSignalBlocker quiet(m_fromBox);
    m_fromBox->clear();
    const QList<AccountEntry> accounts = Settings::loadAccounts(m_dataDirectory);
    for (const AccountEntry &account : accounts) {
        if (!account.Name.isEmpty())
            m_fromBox->addItem(account.Name);
    }
    // The first account, or the one the reply names; a single account is
    // chosen too, so that it can be sent from at once.
    if (m_fromBox->count() > 0)
        m_fromBox->setCurrentIndex(0);
    for (int i = 0; i < m_fromBox->count(); ++i) {
        if (m_fromBox->itemText(i) == m_replyName)
            m_fromBox->setCurrentIndex(i);
    }
}

void ComposeWindow::listHistory(const QStringList &entries)
{
    const QString typed = m_toBox->currentText();
    const QSignalBlocker quiet(m_toBox);
    m_toBox->clear();
    m_toBox->addItems(entries);
    m_toBox->setEditText(typed);
}

bool ComposeWindow::passesChecks(const OutgoingMessage &message, bool forSending)
{
    switch (forSending ? Outgoing::check(message) : Outgoing::checkDraft(message)) {
    case Outgoing::Check::NoAddress:
        ErrorBoundary::showInformation(this, Outgoing::noAddressNotice());
        m_toBox->setFocus();
        return false;
    case Outgoing::Check::NoAccount:
        ErrorBoundary::showInformation(this, Outgoing::noAccountNotice());
        m_fromBox->setFocus();
        return false;
    case Outgoing::Check::Passed:
        break;
    }
    return true;
}

bool ComposeWindow::attachmentsPresent(const OutgoingMessage &message)
{
    // A message never goes without a file it lists: one moved or deleted
    // since it was attached is said before anything is handed on.
    QStringList refusals;
    for (const QString &path : message.Attachments) {
        const QString refusal = OutgoingFiles::refusal(path);
        if (!refusal.isEmpty())
            refusals.append(refusal);
    }
    if (refusals.isEmpty())
        return true;
    ErrorBoundary::showInformation(this, QStringLiteral("The message cannot be sent as it is:\n")
                                             + refusals.join(u'\n')
                                             + QStringLiteral("\n\nPlease attach the file again or remove it."));
    return false;
}

void ComposeWindow::send()
{
    if (!m_composing || m_sent)
        return;
    const OutgoingMessage outgoing = message();
    if (!passesChecks(outgoing, true) || !attachmentsPresent(outgoing))
        return;
    if (!m_driver.isLoaded()) {
        ErrorBoundary::showInformation(this, DriverLibrary::unavailableNotice());
        return;
    }
    // The driver runs one thing at a time: during a check the message waits,
    // out of the way, and goes as soon as the check has ended.
    if (m_driver.busy()) {
        m_queued = true;
        m_sent = true;
        m_queuedMessage = outgoing;
        hide();
        emit statusMessage(Outgoing::queuedNotice(outgoing.To));
        return;
    }
    sendChecked(outgoing);
}

void ComposeWindow::sendQueuedMessage()
{
    // Another check may have begun before this turn came: wait for its end.
    if (!m_queued || m_driver.busy())
        return;
    m_queued = false;
    m_sent = false;
    emit statusMessage(QString());
    if (!m_driver.isLoaded()) {
        comeBack();
        ErrorBoundary::showInformation(this, DriverLibrary::unavailableNotice());
        return;
    }
    try {
        sendChecked(m_queuedMessage);
    } catch (...) {
        comeBack();
        throw;
    }
    // Refused before it was handed on (the account went meanwhile): the
    // message comes back as typed.
    if (!m_sent)
        comeBack();
}

void ComposeWindow::sendChecked(const OutgoingMessage &outgoing)
{
    const QList<AccountEntry> accounts = Settings::loadAccounts(m_dataDirectory);
    const QString chosen = m_fromBox->currentIndex() >= 0 ? m_fromBox->currentText() : QString();
    const int index = Outgoing::findAccount(accounts, chosen);
    if (index < 0) {
        ErrorBoundary::showInformation(this, Outgoing::unknownAccountNotice(chosen));
        return;
    }
    // The driver's tables end there; it would not find the account.
    if (index >= Settings::AccountCapacity) {
        ErrorBoundary::showInformation(this, Outgoing::accountBeyondCapacityNotice(chosen));
        return;
    }
    const AccountEntry &account = accounts.at(index);
    HandOffFile::write(m_dataDirectory, account, outgoing);
    listHistory(AddressHistory::record(m_dataDirectory, outgoing.To));

    hide();
    m_sent = true;
    bool wentOut = false;
    try {
        wentOut = m_driver.sendMail(index);
    } catch (...) {
        // Whatever failed, the message is still here to send again or save.
        comeBack();
        throw;
    }
    // The driver has shown why; the user decides what to do with the message.
    if (!wentOut) {
        comeBack();
        return;
    }
    // The message has gone: from here on nothing may offer to send it again.
    // That a leftover file stays is no reason to either.
    if (!HandOffFile::remove(m_dataDirectory))
        qWarning("The outgoing message file could not be removed after sending.");
    fileSentCopy(account, outgoing);
    finish();
}

void ComposeWindow::fileSentCopy(const AccountEntry &account, const OutgoingMessage &outgoing)
{
    try {
        StoredCopy::addSentCopy(m_dataDirectory, account.EMail, outgoing, QDate::currentDate());
    } catch (const FileError &error) {
        // Sent, but not filed: the message stays here as a draft, and the
        // user learns both facts, so that it is not sent a second time.
        bool kept = false;
        try {
            writeDraft(outgoing);
            kept = true;
        } catch (const FileError &) {
        }
        ErrorBoundary::showInformation(parentWidget(), Outgoing::sentButNotFiledNotice(error.message(), kept));
        return;
    }
    // The Sent copy holds the message whole now, attachments included: the
    // draft it was written from has done its work.
    const QString own = ownDraftFile();
    if (!own.isEmpty() && ownDraftUnchanged())
        StoredCopy::removeDraft(m_dataDirectory, own);
}

void ComposeWindow::comeBack()
{
    m_sent = false;
    if (!m_composing)
        return;
    show();
    raise();
    bringToFront();
}

void ComposeWindow::bringToFront()
{
    // QWidget::activateWindow() does nothing while the main window, this
    // window's transient parent, is active: ask for the activation directly.
    if (QWindow *window = windowHandle())
        window->requestActivate();
}

bool ComposeWindow::saveAsDraft()
{
    const OutgoingMessage draft = message();
    if (!passesChecks(draft, false)) {
        m_saved = false;
        return false;
    }
    writeDraft(draft);
    // The draft holds its own copies of the files now; the list follows them,
    // so that the next save does not copy them again.
    const QString own = ownDraftFile();
    if (!draft.Attachments.isEmpty() && !own.isEmpty()) {
        const QSignalBlocker quiet(m_attachmentBar);
        m_attachmentBar->setPaths(StoredCopy::readDraft(m_dataDirectory, own).Attachments);
    }
    m_saved = true;
    return true;
}

void ComposeWindow::writeDraft(const OutgoingMessage &draft)
{
    const QDate today = QDate::currentDate();
    const QString own = ownDraftFile();
    if (!own.isEmpty() && ownDraftUnchanged()) {
        StoredCopy::replaceDraft(m_dataDirectory, own, draft, today);
    } else {
        // A new message, or its draft was moved, deleted or replaced while
        // this window was open: what the other file holds stays untouched.
        const int number = StoredCopy::addDraft(m_dataDirectory, draft, today);
        if (m_mode == Mode::Edit)
            m_editedDraft = QString::number(number) + QStringLiteral(".html");
        else
            m_draftNumber = number;
    }
    rememberOwnDraft();
}

QString ComposeWindow::ownDraftFile() const
{
    if (m_mode == Mode::Edit)
        return m_editedDraft;
    return m_draftNumber >= 0 ? QString::number(m_draftNumber) + QStringLiteral(".html") : QString();
}

namespace {

// What tells one draft from another: all but the read state (the viewer marks
// a draft read while it is open) and the flag.
QString draftMark(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    try {
        const MessageHeader h = MessageFile::readHeader(path);
        return QStringList{h.attachments, MessageFile::middleText(h.correspondent), h.subject, h.date, h.size}.join(
            u'\n');
    } catch (const FileError &) {
        return {};
    }
}

} // namespace

void ComposeWindow::rememberOwnDraft()
{
    const QString own = ownDraftFile();
    m_ownDraftMark = own.isEmpty() ? QString()
                                   : draftMark(m_dataDirectory.folderPath(MessageFolder::Drafts) + u'/' + own);
}

bool ComposeWindow::ownDraftUnchanged() const
{
    const QString own = ownDraftFile();
    if (own.isEmpty() || m_ownDraftMark.isEmpty())
        return false;
    return draftMark(m_dataDirectory.folderPath(MessageFolder::Drafts) + u'/' + own) == m_ownDraftMark;
}

void ComposeWindow::fieldChanged()
{
    m_saved = false;
}

void ComposeWindow::attach()
{
    const QStringList paths = m_chooseFiles(this);
    if (!paths.isEmpty())
        attachFiles(paths);
}

void ComposeWindow::attachFiles(const QStringList &paths)
{
    const QString refusals = m_attachmentBar->addPaths(paths);
    if (!refusals.isEmpty())
        ErrorBoundary::showInformation(this, QStringLiteral("Not attached:\n") + refusals);
}

bool ComposeWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_fromBox) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Tab moves on, and the keys that open the list are a choice.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || opensList(key))
                return false;
            return true;
        }
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }
    // Only the body's viewport and the text fields are watched besides From.
    if (watched->isWidgetType()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const QStringList files = droppedFiles(drop->mimeData());
            if (files.isEmpty())
                return false;
            drop->acceptProposedAction();
            if (event->type() == QEvent::Drop)
                ErrorBoundary::run([&] { attachFiles(files); });
            return true;
        }
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ComposeWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ComposeWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ComposeWindow::dropEvent(QDropEvent *event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    ErrorBoundary::run([&] { attachFiles(files); });
}

void ComposeWindow::cleanAddressBook()
{
    if (QMessageBox::question(this, QApplication::applicationName(), cleanQuestion(),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    listHistory({});
    AddressHistory::clear(m_dataDirectory);
}

void ComposeWindow::closeEvent(QCloseEvent *event)
{
    // A message waiting for the end of a check is on its way; nothing may drop it.
    if (m_queued) {
        event->ignore();
        return;
    }
    if (!m_composing || m_sent || m_saved) {
        event->accept();
        finish();
        return;
    }
    const auto answer = QMessageBox::question(this, QApplication::applicationName(), closeQuestion(m_mode),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
        bool saved = false;
        ErrorBoundary::run([&] { saved = saveAsDraft(); });
        if (!saved) {
            event->ignore();
            return;
        }
    } else if (answer != QMessageBox::No) {
        event->ignore();
        return;
    }
    event->accept();
    finish();
}

void ComposeWindow::finish()
{
    if (!m_composing)
        return;
    m_composing = false;
    rememberSize();
    hide();
    emit finished();
}

void ComposeWindow::restoreSize()
{
    resize(DefaultSize);
    const QString path = m_dataDirectory.settingsFile(SizeFile);
    if (!QFile::exists(path))
        return;
    try {
        const QStringList lines = TextFile::readLines(path);
        if (lines.size() < 2)
            return;
        const QSize size(toIntOrThrow(lines.at(0)), toIntOrThrow(lines.at(1)));
        if (size.width() >= 300 && size.height() >= 200)
            resize(size);
    } catch (const std::runtime_error &) {
        // A window size is no reason to bother the user; the default serves.
    }
}

void ComposeWindow::rememberSize()
{
    if (isMaximized() || isMinimized())
        return;
    const QStringList lines = { QString::number(width()), QString::number(height()) };
    try {
        TextFile::writeAtomically(m_dataDirectory.settingsFile(SizeFile), TextFile::joinLines(lines));
    } catch (const FileError &) {
        // As above: the next run opens at the default size.
    }
}
