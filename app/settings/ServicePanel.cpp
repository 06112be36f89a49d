/*
 * Builds the "Service" group of the settings: a web address field, five derived fields, a switch
 * for unencrypted addresses, and a Check button with its result label. Each keystroke in the
 * address field calls derive, which refills the five fields through ServiceAddress::derive. values
 * reads the fields back trimmed, on top of the copy kept by load, and refusal validates them
 * before a save. check hands the values to a ServiceProbe, whose finished signal puts its text in
 * the label and re-enables the button.
 */
#include "app/settings/ServicePanel.h"

#include "app/settings/ServiceProbe.h"
#include "common/ServiceAddress.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

ServicePanel::ServicePanel(QWidget *parent)
    : QGroupBox(u"Service"_s, parent)
    , m_probe(new ServiceProbe(this))
{
    setObjectName(u"servicePanel"_s);
    // Gives every line edit the panel as parent, its object name, a placeholder and the same
    // minimum width.
    const auto edit = [this](const QString &name, const QString &placeholder) {
        auto *line = new QLineEdit(this);
        line->setObjectName(name);
        line->setPlaceholderText(placeholder);
        line->setMinimumWidth(280);
        return line;
    };
    m_address = edit(u"serviceAddress"_s, u"https://mail.example.com"_s);
    m_address->setToolTip(u"The address you open your web mail at in a browser"_s);
    m_homePage = edit(u"serviceHomePage"_s, QString());
    m_mailHost = edit(u"serviceMailHost"_s, QString());
    m_signInHost = edit(u"serviceSignInHost"_s, QString());
    m_signInHost->setToolTip(u"Your password is typed only into a sign-in form of this host"_s);
    m_mailDomain = edit(u"serviceMailDomain"_s, QString());
    m_updateAddress = edit(u"serviceUpdateAddress"_s, QString());
    m_unencrypted = new QCheckBox(u"Allow unencrypted (http://) addresses of other computers"_s, this);
    m_unencrypted->setObjectName(u"allowUnencrypted"_s);
    m_unencrypted->setToolTip(u"Anyone on the network between could read your password"_s);
    m_check = new QPushButton(u"Check"_s, this);
    m_check->setObjectName(u"serviceCheck"_s);
    // Without auto-default, a focused Check button does not take the Enter key away from the
    // dialog's default button.
    m_check->setAutoDefault(false);
    m_result = new QLabel(this);
    m_result->setObjectName(u"serviceCheckResult"_s);
    m_result->setWordWrap(true);
    // Plain text, so the probe's message, which can quote error strings from the engine, is never
    // read as markup.
    m_result->setTextFormat(Qt::PlainText);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_check);
    auto *layout = new QFormLayout(this);
    layout->addRow(u"Web address:"_s, addressRow);
    layout->addRow(QString(), m_result);
    layout->addRow(u"Home page:"_s, m_homePage);
    layout->addRow(u"Mail host:"_s, m_mailHost);
    layout->addRow(u"Sign-in host:"_s, m_signInHost);
    layout->addRow(u"Mail domain:"_s, m_mailDomain);
    layout->addRow(u"Update address:"_s, m_updateAddress);
    layout->addRow(QString(), m_unencrypted);

    // Typing the web address fills in the rest; each stays editable.
    connect(m_address, &QLineEdit::textEdited, this, &ServicePanel::derive);
    connect(m_check, &QPushButton::clicked, this, &ServicePanel::check);
    // This is the only place the button is enabled again after check disabled it.
    connect(m_probe, &ServiceProbe::finished, this, [this] {
        m_result->setText(m_probe->text());
        m_check->setEnabled(true);
    });
}

void ServicePanel::load(const DeploymentValues &values)
{
    // m_kept carries the DeploymentValues fields that have no edit here; values() starts from it.
    m_kept = values;
    // A saved deployment has no separate web address, so the home page is shown in its place.
    // setText does not emit textEdited, so loading never runs derive.
    m_address->setText(values.HomePage);
    m_homePage->setText(values.HomePage);
    m_mailHost->setText(values.MailHost);
    m_signInHost->setText(values.SignInHost);
    m_mailDomain->setText(values.MailDomain);
    m_updateAddress->setText(values.UpdateAddress);
    m_result->clear();
    // Addresses saved unencrypted earlier were allowed then.
    const DeploymentValues shown = this->values();
    m_unencrypted->setChecked(false);
    // The box is ticked if any of the three addresses is refused without the allowance for a
    // reason containing "not encrypted", and accepted with it. The mail domain and update address
    // play no part.
    for (const QString &address : {shown.HomePage, shown.MailHost, shown.SignInHost}) {
        if (!address.isEmpty() && ServiceAddress::refusal(address).contains(u"not encrypted"_s)
            && ServiceAddress::refusal(address, true).isEmpty())
            m_unencrypted->setChecked(true);
    }
}

DeploymentValues ServicePanel::values() const
{
    // Starting from the kept copy keeps the fields the panel does not edit.
    DeploymentValues values = m_kept;
    values.HomePage = m_homePage->text().trimmed();
    values.MailHost = m_mailHost->text().trimmed();
    values.SignInHost = m_signInHost->text().trimmed();
    values.MailDomain = m_mailDomain->text().trimmed();
    values.UpdateAddress = m_updateAddress->text().trimmed();
    // Hosts are kept without a trailing slash: paths are put after them.
    for (QString *host : {&values.MailHost, &values.SignInHost}) {
        while (host->endsWith(u'/'))
            host->chop(1);
    }
    return values;
}

bool ServicePanel::allowsUnencrypted() const
{
    return m_unencrypted->isChecked();
}

QString ServicePanel::missingHomePageNotice()
{
    return u"Please give the web address of your mail service: its home page is needed to sign in."_s;
}

QString ServicePanel::refusal() const
{
    const DeploymentValues v = values();
    // Only these three count: a mail domain or update address alone still means no service, and
    // nothing is refused.
    const bool anything = !v.HomePage.isEmpty() || !v.MailHost.isEmpty() || !v.SignInHost.isEmpty();
    if (!anything)
        return {};
    // Any of the three left empty gives the home page notice, even when it is the mail host that
    // is missing.
    if (v.HomePage.isEmpty() || v.MailHost.isEmpty() || v.SignInHost.isEmpty())
        return missingHomePageNotice();
    const std::pair<QString, QString> named[] = {
        {u"Home page"_s, v.HomePage}, {u"Mail host"_s, v.MailHost}, {u"Sign-in host"_s, v.SignInHost},
        {u"Update address"_s, v.UpdateAddress}};
    // Addresses are tested in this order and the first refusal wins. Only the update address can
    // be empty here, and it is then skipped.
    for (const auto &[name, address] : named) {
        if (address.isEmpty())
            continue;
        const QString reason = ServiceAddress::refusal(address, allowsUnencrypted());
        if (!reason.isEmpty())
            return name + u": "_s + reason + u'.';
    }
    // The mail domain is only tested for a space or a slash; it may be empty.
    if (v.MailDomain.contains(u' ') || v.MailDomain.contains(u'/'))
        return u"Mail domain: \"%1\" is not a domain name."_s.arg(v.MailDomain);
    return {};
}

void ServicePanel::focusAddress()
{
    m_address->setFocus();
    // Selecting everything lets the first keystroke replace the address.
    m_address->selectAll();
}

void ServicePanel::derive(const QString &address)
{
    // Every keystroke overwrites all five fields with the derived values, hand edits included.
    const DeploymentValues derived = ServiceAddress::derive(address, values());
    m_homePage->setText(derived.HomePage);
    m_mailHost->setText(derived.MailHost);
    m_signInHost->setText(derived.SignInHost);
    m_mailDomain->setText(derived.MailDomain);
    m_updateAddress->setText(derived.UpdateAddress);
    // The previous result described another address.
    m_result->clear();
}

void ServicePanel::check()
{
    // An address the dialog would refuse is not loaded either: the check
    // would send nothing secret, but it must not teach that it is fine.
    const QString reason = ServiceAddress::refusal(m_homePage->text(), allowsUnencrypted());
    if (!reason.isEmpty()) {
        m_result->setText(reason);
        return;
    }
    // The button stays disabled until the probe emits finished, so a second click cannot restart a
    // check that is under way.
    m_result->setText(u"Checking…"_s);
    m_check->setEnabled(false);
    // The probe gets all the values because it compares the form's origin with the sign-in host.
    m_probe->start(values());
}
