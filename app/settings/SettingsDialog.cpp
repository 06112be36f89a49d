/*
 * A modal settings dialog that edits working copies of the accounts, their own services, the
 * installation's service (through ServicePanel) and the mail options, and writes them to the data
 * directory only on "Ok". exec loads every file through ErrorBoundary first and shows nothing if
 * that fails. The account box drives showAccount, and edits go straight into m_accounts, and into
 * m_accountServices keyed by account name. confirm checks the minutes and every service address;
 * saveFiles then writes the accounts and options, plus the service and notification files that
 * changed. done clears the e-mail and password fields whenever the dialog closes, and forgetting
 * stored messages is the one action that writes at once.
 */
#include "app/settings/SettingsDialog.h"

#include "app/store/NewMail.h"

#include "app/settings/FocusCaption.h"
#include "app/settings/ServicePanel.h"
#include "common/ServiceAddress.h"
#include "app/ui/ErrorBoundary.h"
#include "app/ui/Icons.h"
#include "common/FileError.h"
#include "common/Settings.h"
#include "common/TextFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The captions' order is the order of the option lines read in loadFiles and of the MailOptions
// fields saveFiles fills from m_optionBoxes[0] to [5].
const char *const OptionCaptions[SettingsDialog::OptionCount] = {
    "Deliver mail at the beginning of work",
    "Leave on server received messages marked as not read",
    "Delete messages from the server",
    "Download images",
    "Show the select bar for incoming messages",
    "Check mail at some interval",
};
// The interval option's box shares a row with the minutes box instead of having a row of its own.
constexpr int IntervalOption = 5;

// These bounds are used by the spin box, by both minutes notices and by loadFiles' range test.
constexpr int MinimumMinutes = 1;
constexpr int MaximumMinutes = 2000;

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Only painted here; the labels that belong to a field get their focus colouring from
    // FocusCaption::attach later.
    FocusCaption::paint(label, FocusCaption::Navy);
    return label;
}

// The account commands are small text buttons in the caption colour.
QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    // Flat, with a hand cursor, so the commands read as clickable text rather than as buttons.
    button->setCursor(Qt::PointingHandCursor);
    // Without auto-default, a focused command does not take the Enter key away from "Ok".
    button->setAutoDefault(false);
    FocusCaption::paint(button, FocusCaption::Navy);
    return button;
}

} // namespace

SettingsDialog::SettingsDialog(const DataDirectory &dataDirectory, QWidget *parent)
    : QDialog(parent)
    , m_dataDirectory(dataDirectory)
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    // Only title, system menu and close button are shown, and the fixed-size hint gives a border
    // that cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    m_okButton = new QPushButton(QStringLiteral("Ok"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    // As the default button, Ok is pressed by Enter, which runs confirm.
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton *button : { m_okButton, m_cancelButton })
        button->setMinimumSize(89, 30);
    // "Ok" goes through confirm, which can refuse and keep the dialog open, instead of accepting
    // directly.
    connect(m_okButton, &QPushButton::clicked, this, [this] { confirm(); });
    // Cancel writes nothing; the working copies are simply dropped.
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    m_forgetButton = new QPushButton(QStringLiteral("Forget stored messages"), this);
    m_forgetButton->setObjectName(QStringLiteral("forgetStoredButton"));
    m_forgetButton->setToolTip(QStringLiteral("The next check fetches again every message that is new on the "
                                              "service, also those already in the Inbox"));
    m_forgetButton->setMinimumHeight(30);
    connect(m_forgetButton, &QPushButton::clicked, this, [this] { forgetStoredMessages(); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_forgetButton);
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    // Top to bottom: accounts, service, options, then the buttons.
    layout->addWidget(buildAccountPart());
    m_servicePanel = new ServicePanel(this);
    layout->addWidget(m_servicePanel);
    layout->addWidget(buildOptionPart());
    layout->addLayout(buttons);
    // A fixed dialog border: the dialog keeps the size its contents need.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The explicit chain runs through the account box, New, Edit, Delete, e-mail and password,
    // with the text commands between the box and the fields.
    setTabOrder(m_accountBox, m_newButton);
    setTabOrder(m_newButton, m_editButton);
    setTabOrder(m_editButton, m_deleteButton);
    setTabOrder(m_deleteButton, m_eMailEdit);
    setTabOrder(m_eMailEdit, m_passwordEdit);
    // Nothing is selected until loadFiles fills the box, so the account fields start disabled.
    showAccount(-1);
}

QWidget *SettingsDialog::buildAccountPart()
{
    auto *group = new QGroupBox(QStringLiteral("Autorisation"), this);
    QFont bold = group->font();
    bold.setBold(true);
    // The group's bold font is inherited by every child, which is why the fields are set back to a
    // normal font below.
    group->setFont(bold);

    auto *accountLabel = caption(QStringLiteral("Account"), group);
    // Based on the dialog's font, not on the group's bold one.
    QFont underlined = font();
    underlined.setBold(false);
    underlined.setUnderline(true);
    accountLabel->setFont(underlined);
    m_accountBox = new QComboBox(group);
    m_accountBox->setObjectName(QStringLiteral("accountBox"));

    m_accountBox->setMinimumWidth(190);
    // Each user change of selection refills the fields. The changes made in loadFiles and
    // deleteAccount are blocked there and followed by an explicit showAccount.
    connect(m_accountBox, &QComboBox::currentIndexChanged, this, [this](int index) { showAccount(index); });

    m_newButton = textButton(QStringLiteral("New"), group);
    m_editButton = textButton(QStringLiteral("Edit"), group);
    m_deleteButton = textButton(QStringLiteral("Delete"), group);
    connect(m_newButton, &QPushButton::clicked, this, [this] { addAccount(); });
    connect(m_editButton, &QPushButton::clicked, this, [this] { renameAccount(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { deleteAccount(); });

    auto *eMailLabel = caption(QStringLiteral("E-mail:"), group);
    m_eMailEdit = new QLineEdit(group);
    m_eMailEdit->setObjectName(QStringLiteral("eMailEdit"));
    auto *passwordLabel = caption(QStringLiteral("Password:"), group);
    m_passwordEdit = new QLineEdit(group);
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    // Only the group's title is bold.
    QFont normal = font();
    normal.setBold(false);
    for (QWidget *widget : std::initializer_list<QWidget *>{ eMailLabel, passwordLabel, m_accountBox, m_newButton,
                                                             m_editButton, m_deleteButton, m_eMailEdit,
                                                             m_passwordEdit })
        widget->setFont(normal);
    // Every keystroke reaches the working copy; nothing reaches the disk before "Ok".
    connect(m_eMailEdit, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_accounts.setEMail(m_accountBox->currentIndex(), text); });
    // The index is read at every keystroke, so each edit goes to the account currently shown.
    connect(m_passwordEdit, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_accounts.setPassword(m_accountBox->currentIndex(), text); });
    // An account on a service of its own (a work account beside a personal
    // one); empty, it uses the service below.
    auto *ownServiceLabel = caption(QStringLiteral("Its own service (empty: the one below):"), group);
    m_ownServiceEdit = new QLineEdit(group);
    m_ownServiceEdit->setObjectName(QStringLiteral("ownServiceEdit"));
    m_ownServiceEdit->setPlaceholderText(QStringLiteral("https://mail.work.example"));
    ownServiceLabel->setFont(normal);
    m_ownServiceEdit->setFont(normal);
    // Own services are keyed by account name, not index: renameAccount moves the entry and
    // deleteAccount removes it.
    connect(m_ownServiceEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        const int index = m_accountBox->currentIndex();
        // Nothing is stored when no account is selected.
        if (index < 0 || index >= m_accounts.size())
            return;
        const QString name = m_accounts.at(index).Name;
        // A blank field removes the entry, so the account falls back to the installation's
        // service.
        if (text.trimmed().isEmpty()) {
            m_accountServices.remove(name);
            return;
        }
        // Derived from empty defaults; only the home page, mail host, sign-in host and mail domain
        // are kept for the account.
        const DeploymentValues derived = ServiceAddress::derive(text, DeploymentValues());
        m_accountServices.insert(name, {derived.HomePage, derived.MailHost, derived.SignInHost, derived.MailDomain});
    });
    // The caption turns blue while this field has the focus, like the three attached below.
    FocusCaption::attach(m_ownServiceEdit, ownServiceLabel);

    FocusCaption::attach(m_accountBox, accountLabel);
    FocusCaption::attach(m_eMailEdit, eMailLabel);
    FocusCaption::attach(m_passwordEdit, passwordLabel);

    auto *commands = new QHBoxLayout;
    commands->setSpacing(2);
    commands->addStretch(1);
    commands->addWidget(m_newButton);
    commands->addWidget(m_editButton);
    commands->addWidget(m_deleteButton);

    // The e-mail, password and own-service rows span both columns, so they are as wide as the box
    // and the commands together.
    auto *layout = new QGridLayout(group);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(4);
    layout->addWidget(accountLabel, 0, 0);
    layout->addWidget(m_accountBox, 1, 0);
    layout->addLayout(commands, 1, 1);
    layout->addWidget(eMailLabel, 2, 0);
    layout->addWidget(m_eMailEdit, 3, 0, 1, 2);
    layout->addWidget(passwordLabel, 4, 0);
    layout->addWidget(m_passwordEdit, 5, 0, 1, 2);
    layout->addWidget(ownServiceLabel, 6, 0, 1, 2);
    layout->addWidget(m_ownServiceEdit, 7, 0, 1, 2);
    return group;
}

QWidget *SettingsDialog::buildOptionPart()
{
    auto *part = new QWidget(this);
    auto *layout = new QGridLayout(part);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setVerticalSpacing(6);
    for (int i = 0; i < OptionCount; ++i) {
        // The check box's own caption toggles it, as a click on the box does.
        m_optionBoxes[i] = new QCheckBox(QString::fromLatin1(OptionCaptions[i]), part);
        // The object names are one-based: option1 to option6.
        m_optionBoxes[i]->setObjectName(QStringLiteral("option%1").arg(i + 1));
        // The interval option is left out here and placed later, in a row with its minutes.
        if (i != IntervalOption)
            layout->addWidget(m_optionBoxes[i], i, 0);
    }
    // A default only until loadFiles sets every box from the file.
    m_optionBoxes[2]->setChecked(true);

    m_intervalPanel = new QWidget(part);
    m_intervalPanel->setObjectName(QStringLiteral("intervalPanel"));
    m_minutesBox = new QSpinBox(m_intervalPanel);
    m_minutesBox->setObjectName(QStringLiteral("minutesBox"));
    m_minutesBox->setRange(MinimumMinutes, MaximumMinutes);
    // Shown until loadFiles puts in the stored or default value.
    m_minutesBox->setValue(30);
    // Holding an arrow speeds up, which helps across the range of 1 to 2000.
    m_minutesBox->setAccelerated(true);
    auto *unit = new QLabel(QStringLiteral("min."), m_intervalPanel);
    auto *panelLayout = new QHBoxLayout(m_intervalPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(6);
    panelLayout->addWidget(m_minutesBox);
    panelLayout->addWidget(unit);
    // The minutes stand right after their option's caption.
    auto *intervalRow = new QHBoxLayout;
    intervalRow->setSpacing(12);
    intervalRow->addWidget(m_optionBoxes[IntervalOption]);
    intervalRow->addWidget(m_intervalPanel);
    intervalRow->addStretch(1);
    layout->addLayout(intervalRow, IntervalOption, 0);
    // Hidden until the interval option is ticked; the connection below keeps it following every
    // toggle.
    m_intervalPanel->setVisible(false);
    // The panel keeps its place in the layout while hidden, so the dialog does
    // not change size when the option is ticked.
    QSizePolicy keepPlace = m_intervalPanel->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_intervalPanel->setSizePolicy(keepPlace);
    connect(m_optionBoxes[IntervalOption], &QCheckBox::toggled, m_intervalPanel, &QWidget::setVisible);

    // The program's own option, kept in a file of its own beside the six.
    m_notifyBox = new QCheckBox(QStringLiteral("Tell me about new mail on the desktop"), part);
    m_notifyBox->setObjectName(QStringLiteral("notifyNewMail"));
    // A default until loadFiles reads the stored preference.
    m_notifyBox->setChecked(true);
    // Row OptionCount lies below all six option rows.
    layout->addWidget(m_notifyBox, OptionCount, 0);
    return part;
}

QString SettingsDialog::minutesNotice()
{
    // With the bounds above this reads "…from 1 to 2000."
    return QStringLiteral("Please enter the minutes between mail checks as a whole number from %1 to %2.")
        .arg(MinimumMinutes)
        .arg(MaximumMinutes);
}

QString SettingsDialog::storedMinutesNotice(const QString &line)
{
    // %4 is the MailOptions default, the same value loadFiles puts in the box, so the notice names
    // what is shown.
    return QStringLiteral("The minutes between mail checks in the settings (\"%1\") are not a whole number "
                          "from %2 to %3. %4 minutes are shown instead; \"Ok\" saves them.")
        .arg(line)
        .arg(MinimumMinutes)
        .arg(MaximumMinutes)
        .arg(MailOptions().IntervalMinutes);
}

QString SettingsDialog::forgetQuestion()
{
    return QStringLiteral("Forget which messages were already stored? The next check fetches again every "
                          "message that is new on the service.");
}

QString SettingsDialog::deleteQuestion()
{
    return QStringLiteral("Do you want to delete account?");
}

int SettingsDialog::exec()
{
    // When ErrorBoundary::run reports that loadFiles failed, the dialog is never shown and
    // Rejected is returned.
    if (!ErrorBoundary::run([this] { loadFiles(); }))
        return QDialog::Rejected;
    return QDialog::exec();
}

int SettingsDialog::execAtService()
{
    // Queued, so it runs in the dialog's event loop after loadFiles has given the focus to the
    // account box; called directly, the focus would be taken back.
    QTimer::singleShot(0, m_servicePanel, &ServicePanel::focusAddress);
    return exec();
}

int SettingsDialog::execAtNewAccount()
{
    // Queued: the step's input box opens over the dialog once it is shown.
    QTimer::singleShot(0, this, &SettingsDialog::addAccount);
    return exec();
}

void SettingsDialog::done(int result)
{
    // The password does not stay in a hidden window.
    m_eMailEdit->clear();
    m_passwordEdit->clear();
    QDialog::done(result);
}

void SettingsDialog::loadFiles()
{
    // Both files are read before anything is shown, so that a file that
    // cannot be read leaves the dialog as it was.
    const QStringList lines = TextFile::readLines(m_dataDirectory.settingsFile(Settings::OptionsFile));
    m_accounts = AccountList(Settings::loadAccounts(m_dataDirectory));
    const DeploymentValues deployment = Settings::loadDeployment(m_dataDirectory);
    m_accountServices = Settings::loadAccountServices(m_dataDirectory);
    // Loading the panel also clears any earlier check result.
    m_servicePanel->load(deployment);

    for (int i = 0; i < OptionCount; ++i)
        m_optionBoxes[i]->setChecked(Settings::programFlag(lines.value(i)));
    // Set directly because toggled is emitted only when the state changes, which would leave the
    // panel as it was.
    m_intervalPanel->setVisible(m_optionBoxes[IntervalOption]->isChecked());
    m_notifyBox->setChecked(Preferences::notifyNewMail(m_dataDirectory));
    // A minutes line that is no number of the range would keep the user from
    // ever saving the options here; it is shown as the default instead, and said.
    const QString minutesLine = lines.value(OptionCount);
    // -1 lies outside the range, so a line that is not a number fails the range test below.
    int minutes = -1;
    try {
        minutes = toIntOrThrow(minutesLine);
    } catch (const ConversionError &) {
    }
    // For example "45" is kept, while "0", "2001" and "abc" fall back to the default.
    const bool minutesValid = minutes >= MinimumMinutes && minutes <= MaximumMinutes;
    m_minutesBox->setValue(minutesValid ? minutes : MailOptions().IntervalMinutes);

    {
        // Without the blocker, clear and addItems would emit index changes for intermediate
        // states; showAccount runs once, after the box is filled.
        const QSignalBlocker quiet(m_accountBox);
        m_accountBox->clear();
        m_accountBox->addItems(m_accounts.names());
        // The first account is selected, or none if there are no accounts.
        m_accountBox->setCurrentIndex(m_accounts.size() > 0 ? 0 : -1);
    }
    showAccount(m_accountBox->currentIndex());
    m_accountBox->setFocus();
    // Shown last, so the fields already hold what "Ok" would save.
    if (!minutesValid)
        ErrorBoundary::showInformation(this, storedMinutesNotice(minutesLine));
}

void SettingsDialog::showAccount(int index)
{
    // The index is -1 for an empty box and after a delete.
    const bool selected = index >= 0 && index < m_accounts.size();
    m_eMailEdit->setText(selected ? m_accounts.at(index).EMail : QString());
    m_passwordEdit->setText(selected ? m_accounts.at(index).Password : QString());
    // Only the own service's home page is shown, as that is what the user types.
    const auto own = selected ? m_accountServices.constFind(m_accounts.at(index).Name) : m_accountServices.cend();
    m_ownServiceEdit->setText(own != m_accountServices.cend() ? own->HomePage : QString());
    // With no account selected the fields are disabled, so no keystroke can reach index -1.
    m_eMailEdit->setEnabled(selected);
    m_passwordEdit->setEnabled(selected);
    m_ownServiceEdit->setEnabled(selected);
    m_editButton->setEnabled(selected);
    m_deleteButton->setEnabled(selected);
}

void SettingsDialog::addAccount()
{
    // Said before the name is asked for, so that nothing typed is wasted.
    if (m_accounts.size() >= Settings::AccountCapacity) {
        ErrorBoundary::showInformation(this, AccountList::fullNotice());
        return;
    }
    const QString name = QInputDialog::getText(this, QStringLiteral("New"), QStringLiteral("New account:"));
    // getText returns an empty string when cancelled, so a cancelled dialog ends as EmptyName,
    // without a message.
    switch (m_accounts.add(name)) {
    case AccountList::Outcome::EmptyName:
        return;
    case AccountList::Outcome::Duplicate:
        ErrorBoundary::showInformation(this, AccountList::duplicateNotice());
        return;
    // add checks the limit again, even though the test above already passed.
    case AccountList::Outcome::Full:
        ErrorBoundary::showInformation(this, AccountList::fullNotice());
        return;
    case AccountList::Outcome::Done:
        break;
    }
    // setCurrentIndex emits currentIndexChanged, so showAccount shows the new entry.
    m_accountBox->addItem(name);
    m_accountBox->setCurrentIndex(m_accountBox->count() - 1);
    // The e-mail is the next thing the user fills in.
    m_eMailEdit->setFocus();
}

void SettingsDialog::renameAccount()
{
    const int index = m_accountBox->currentIndex();
    if (index < 0)
        return;
    const QString name = QInputDialog::getText(this, QStringLiteral("Edit"), QStringLiteral("Edit account:"),
                                               QLineEdit::Normal, m_accounts.at(index).Name);
    // An empty name, including a cancelled dialog, is ignored silently, and so is Full.
    switch (m_accounts.rename(index, name)) {
    case AccountList::Outcome::EmptyName:
    case AccountList::Outcome::Full:
        return;
    case AccountList::Outcome::Duplicate:
        ErrorBoundary::showInformation(this, AccountList::duplicateNotice());
        return;
    case AccountList::Outcome::Done:
        break;
    }
    // The old name is read from the box because m_accounts already holds the new one.
    const QString before = m_accountBox->itemText(index);
    if (m_accountServices.contains(before))
        m_accountServices.insert(name, m_accountServices.take(before));
    m_accountBox->setItemText(index, name);
}

void SettingsDialog::deleteAccount()
{
    const int index = m_accountBox->currentIndex();
    if (index < 0)
        return;
    if (QMessageBox::question(this, QApplication::applicationName(), deleteQuestion(),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Removed before the account, while its name can still be read at this index.
    m_accountServices.remove(m_accounts.at(index).Name);
    m_accounts.remove(index);
    {
        // Blocked so that removeItem does not select a neighbour; after a delete no account is
        // selected.
        const QSignalBlocker quiet(m_accountBox);
        m_accountBox->removeItem(index);
        m_accountBox->setCurrentIndex(-1);
    }
    showAccount(-1);
}

void SettingsDialog::forgetStoredMessages()
{
    // No is the default, so pressing Enter does not forget anything.
    if (QMessageBox::question(this, QApplication::applicationName(), forgetQuestion(),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Done at once, not at "Ok": it changes no setting the dialog edits, and
    // "Cancel" after a confirmed question would surprise more than help.
    ErrorBoundary::run([this] { Settings::forgetStoredMessages(m_dataDirectory); });
}

void SettingsDialog::confirm()
{
    // The minutes are checked first; the service tests below may move the focus and the selection.
    if (!m_minutesBox->hasAcceptableInput()) {
        ErrorBoundary::showInformation(this, minutesNotice());
        m_minutesBox->setFocus();
        m_minutesBox->selectAll();
        return;
    }
    const QString refused = serviceRefusal();
    if (!refused.isEmpty()) {
        ErrorBoundary::showInformation(this, refused);
        return;
    }
    // accept runs only when every write succeeded; otherwise the dialog stays open with the edits.
    if (ErrorBoundary::run([this] { saveFiles(); }))
        accept();
}

QString SettingsDialog::serviceRefusal()
{
    // The installation's service is tested first, and its refusal puts the focus on the address
    // field.
    const QString installation = m_servicePanel->refusal();
    if (!installation.isEmpty()) {
        m_servicePanel->focusAddress();
        return installation;
    }
    // Accounts are tested in list order, those without an own service are skipped, and the first
    // refusal wins. The installation's unencrypted switch applies to them too.
    for (int i = 0; i < m_accounts.size(); ++i) {
        const auto own = m_accountServices.constFind(m_accounts.at(i).Name);
        if (own == m_accountServices.cend())
            continue;
        const QString reason = ServiceAddress::refusal(own->HomePage, m_servicePanel->allowsUnencrypted());
        if (!reason.isEmpty()) {
            // Selecting the account runs showAccount, so the field holds the refused address
            // before it gets the focus; the message reads like "Work: " followed by the reason.
            m_accountBox->setCurrentIndex(i);
            m_ownServiceEdit->setFocus();
            return m_accounts.at(i).Name + QStringLiteral(": ") + reason + u'.';
        }
    }
    return {};
}

void SettingsDialog::saveFiles()
{
    MailOptions options;
    // The indexes follow the order of OptionCaptions.
    options.DeliverAtStart = m_optionBoxes[0]->isChecked();
    options.LeaveUnreadOnServer = m_optionBoxes[1]->isChecked();
    options.DeleteFromServer = m_optionBoxes[2]->isChecked();
    options.DownloadImages = m_optionBoxes[3]->isChecked();
    options.ShowSelectBar = m_optionBoxes[4]->isChecked();
    options.CheckAtInterval = m_optionBoxes[IntervalOption]->isChecked();
    // confirm has already checked that the box holds acceptable input.
    options.IntervalMinutes = m_minutesBox->value();
    // Each file is replaced whole or not at all; the options are written only
    // once the accounts are.
    Settings::saveAccounts(m_dataDirectory, m_accounts.accounts());
    Settings::saveOptions(m_dataDirectory, options);
    // The service files only when they changed, so that "Ok" on a copy whose
    // deployment file came from elsewhere leaves it as it was.
    const DeploymentValues deployment = m_servicePanel->values();
    // Compared with the file as it stands now, so a file that already matches is not rewritten.
    if (deployment != Settings::loadDeployment(m_dataDirectory))
        Settings::saveDeployment(m_dataDirectory, deployment);
    AccountServices services;
    // Only the names that are still accounts are written, which drops any entry keyed by a name no
    // longer in the list.
    for (const AccountEntry &account : m_accounts.accounts()) {
        if (m_accountServices.contains(account.Name))
            services.insert(account.Name, m_accountServices.value(account.Name));
    }
    if (services != Settings::loadAccountServices(m_dataDirectory))
        Settings::saveAccountServices(m_dataDirectory, services);
    // The preference is written only when it differs from the stored one.
    if (m_notifyBox->isChecked() != Preferences::notifyNewMail(m_dataDirectory))
        Preferences::setNotifyNewMail(m_dataDirectory, m_notifyBox->isChecked());
}
