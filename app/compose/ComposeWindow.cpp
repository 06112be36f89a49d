#include "app/compose/ComposeWindow.h"

#include "app/compose/AddressHistory.h"
#include "app/compose/HandOffFile.h"
#include "app/compose/StoredCopy.h"
#include "app/settings/FocusCaption.h"
#include "app/window/ErrorBoundary.h"
#include "app/window/Icons.h"
#include "app/window/MailCheckController.h"
#include "app/window/MainWindowState.h"
#include "common/FileError.h"
#include "common/TextFile.h"
#include "driver/RovixExports.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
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

} // namespace

ComposeWindow::ComposeWindow(MainWindowState &state, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_state(state)
    , m_dataDirectory(state.DataDirectory)
{
    setObjectName(QStringLiteral("composeWindow"));
    setWindowTitle(QStringLiteral("New Message"));
    setWindowIcon(Icons::icon(QStringLiteral("new_message")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    m_bodyEdit = new QPlainTextEdit(this);
    m_bodyEdit->setObjectName(QStringLiteral("bodyEdit"));
    m_bodyEdit->setTabChangesFocus(false);
    m_bodyEdit->setFrameShape(QFrame::NoFrame);
    m_bodyEdit->document()->setDocumentMargin(8);
    connect(m_bodyEdit, &QPlainTextEdit::textChanged, this, [this] {
        m_statusLabel->setText(statusText(m_bodyEdit->toPlainText()));
        m_saved = false;
    });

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

    auto *importance = new QVBoxLayout;
    importance->setSpacing(0);
    importance->addWidget(m_highBox);
    importance->addWidget(m_lowBox);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(16);
    actions->addLayout(importance);
    actions->addWidget(m_sendButton);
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
    grid->addLayout(actions, int(rows.size()), 1);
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
    file->addSeparator();
    m_cleanAction = file->addAction(QStringLiteral("Clean address book"));
    file->addSeparator();
    m_exitAction = file->addAction(QStringLiteral("Exit"));
    for (QAction *action : { m_sendAction, m_saveAction })
        action->setShortcutContext(Qt::WindowShortcut);

    connect(m_sendAction, &QAction::triggered, this, [this] { ErrorBoundary::run([this] { send(); }); });
    connect(m_saveAction, &QAction::triggered, this, [this] { ErrorBoundary::run([this] { saveAsDraft(); }); });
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
    return m;
}

void ComposeWindow::compose()
{
    prepareForShowing();
    m_composing = true;
    show();
    raise();
    bringToFront();
    m_fromBox->setFocus(Qt::ActiveWindowFocusReason);

    QEventLoop loop;
    connect(this, &ComposeWindow::finished, &loop, &QEventLoop::quit);
    if (m_composing)
        loop.exec();
}

void ComposeWindow::prepareForShowing()
{
    // Every showing is a message of its own: it is asked about when closed
    // unsent, and its first save makes a new draft.
    m_sent = false;
    m_saved = false;
    m_draftNumber = -1;
    ErrorBoundary::run([this] { listAccounts(); });
    ErrorBoundary::run([this] { listHistory(AddressHistory::load(m_dataDirectory)); });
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

bool ComposeWindow::passesChecks(const OutgoingMessage &message)
{
    switch (Outgoing::check(message)) {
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

void ComposeWindow::send()
{
    if (!m_composing || m_sent)
        return;
    const OutgoingMessage outgoing = message();
    if (!passesChecks(outgoing))
        return;
    // The driver runs one thing at a time.
    if (m_state.Busy) {
        ErrorBoundary::showInformation(this, Outgoing::driverBusyNotice());
        return;
    }
    if (!m_send) {
        ErrorBoundary::showInformation(this, MailCheckController::driverUnavailableNotice());
        return;
    }
    sendChecked(outgoing);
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
    const AccountEntry &account = accounts.at(index);
    HandOffFile::write(m_dataDirectory, account, outgoing);
    listHistory(AddressHistory::record(m_dataDirectory, outgoing.To));

    hide();
    m_sent = true;
    bool wentOut = false;
    try {
        {
            m_state.Busy = true;
            const auto idle = qScopeGuard([this] { m_state.Busy = false; });
            wentOut = m_send(index);
        }
        if (wentOut) {
            StoredCopy::addSentCopy(m_dataDirectory, account.EMail, outgoing, QDate::currentDate());
            // The message went out; that a leftover file stays is no reason
            // to offer it again.
            if (!HandOffFile::remove(m_dataDirectory))
                qWarning("The outgoing message file could not be removed after sending.");
        }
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
    finish();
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
    if (!passesChecks(draft)) {
        m_saved = false;
        return false;
    }
    const QDate today = QDate::currentDate();
    if (m_mode == Mode::Edit)
        StoredCopy::replaceDraft(m_dataDirectory, m_editedDraft, draft, today);
    else if (m_draftNumber < 0)
        m_draftNumber = StoredCopy::addDraft(m_dataDirectory, draft, today);
    else
        StoredCopy::replaceDraft(m_dataDirectory, QString::number(m_draftNumber) + QStringLiteral(".html"),
                                 draft, today);
    m_saved = true;
    return true;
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

bool ComposeWindow::sendThroughDriver(int accountIndex)
{
    VisibleForm(0);
    return SendMail(accountIndex) == 1;
}
