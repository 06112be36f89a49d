#pragma once

#include "common/Settings.h"

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ServiceProbe;

// The settings dialog's "Service" part: where the installation's mail
// service is. The user types the service's web address; its home page, mail
// host, sign-in host, mail domain and update address are derived from it and
// each can be changed. "Check" loads the home page and says what it found.
// The update key is not shown: it belongs to the installation.
class ServicePanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit ServicePanel(QWidget *parent = nullptr);

    // Shows the values; those the panel does not edit are kept for save().
    void load(const DeploymentValues &values);
    // The values as edited, the kept ones included.
    DeploymentValues values() const;
    // Why the values cannot be saved, or empty. No service at all can be
    // saved: it is given later.
    QString refusal() const;
    // The first field the user should fill in or correct.
    void focusAddress();
    // The user allowed plain http for other computers; an account's own
    // service follows the same switch.
    bool allowsUnencrypted() const;

    QLineEdit *addressEdit() const { return m_address; }
    QLineEdit *homePageEdit() const { return m_homePage; }
    QLineEdit *mailHostEdit() const { return m_mailHost; }
    QLineEdit *signInHostEdit() const { return m_signInHost; }
    QLineEdit *mailDomainEdit() const { return m_mailDomain; }
    QLineEdit *updateAddressEdit() const { return m_updateAddress; }
    QCheckBox *unencryptedBox() const { return m_unencrypted; }
    QPushButton *checkButton() const { return m_check; }
    QLabel *checkResult() const { return m_result; }
    ServiceProbe *probe() const { return m_probe; }

    static QString missingHomePageNotice();

private:
    void derive(const QString &address);
    void check();

    DeploymentValues m_kept;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_homePage = nullptr;
    QLineEdit *m_mailHost = nullptr;
    QLineEdit *m_signInHost = nullptr;
    QLineEdit *m_mailDomain = nullptr;
    QLineEdit *m_updateAddress = nullptr;
    QCheckBox *m_unencrypted = nullptr;
    QPushButton *m_check = nullptr;
    QLabel *m_result = nullptr;
    ServiceProbe *m_probe = nullptr;
};
