#pragma once

#include "app/settings/AccountList.h"
#include "common/DataDirectory.h"
#include "common/Settings.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class ServicePanel;

// The settings dialog: the accounts and the mail options. Each opening loads
// both settings files into a working copy; "Ok" writes both files, "Cancel"
// drops every change.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(const DataDirectory &dataDirectory, QWidget *parent = nullptr);

    // Loads both settings files, then shows the dialog modally. A file that
    // cannot be read is shown and the dialog stays closed.
    int exec() override;
    // Opens the dialog at its "New" account step, for a user without accounts.
    int execAtNewAccount();
    // Opens the dialog at the service's web address, for a user without one.
    int execAtService();
    void done(int result) override;

    static constexpr int OptionCount = 6;
    static QString minutesNotice();
    // The options file holds a minutes line that is no number of the range.
    static QString storedMinutesNotice(const QString &line);
    static QString deleteQuestion();
    static QString forgetQuestion();

    const AccountList &workingAccounts() const { return m_accounts; }
    QComboBox *accountBox() const { return m_accountBox; }
    QLineEdit *eMailEdit() const { return m_eMailEdit; }
    QLineEdit *passwordEdit() const { return m_passwordEdit; }
    // The check box of option line 1 to 6 of "Autorization.txt", by index 0 to 5.
    QCheckBox *optionBox(int index) const { return m_optionBoxes.at(index); }
    QWidget *intervalPanel() const { return m_intervalPanel; }
    QSpinBox *minutesBox() const { return m_minutesBox; }
    QCheckBox *notifyBox() const { return m_notifyBox; }
    QPushButton *newButton() const { return m_newButton; }
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *forgetButton() const { return m_forgetButton; }
    ServicePanel *servicePanel() const { return m_servicePanel; }
    // The selected account's own service, by its web address; empty: the
    // installation's.
    QLineEdit *ownServiceEdit() const { return m_ownServiceEdit; }
    const AccountServices &workingAccountServices() const { return m_accountServices; }

public slots:
    void addAccount();
    void renameAccount();
    void deleteAccount();
    // Asks first, then clears the driver's memory of the messages it stored,
    // for every account.
    void forgetStoredMessages();
    // "Ok": writes both files and closes; a refused value or a write error
    // keeps the dialog open.
    void confirm();

private:
    QWidget *buildAccountPart();
    QWidget *buildOptionPart();
    void loadFiles();
    void showAccount(int index);
    void saveFiles();
    // Why the service settings cannot be saved, after focusing the field to
    // correct; empty when they can.
    QString serviceRefusal();

    DataDirectory m_dataDirectory;
    AccountList m_accounts;

    QComboBox *m_accountBox = nullptr;
    QLineEdit *m_eMailEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    std::array<QCheckBox *, OptionCount> m_optionBoxes{};
    QWidget *m_intervalPanel = nullptr;
    QSpinBox *m_minutesBox = nullptr;
    QCheckBox *m_notifyBox = nullptr;
    QPushButton *m_newButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_forgetButton = nullptr;
    ServicePanel *m_servicePanel = nullptr;
    QLineEdit *m_ownServiceEdit = nullptr;
    // The working copy of the accounts' own services, by account name.
    AccountServices m_accountServices;
};
