/*
 * Maintains the settings dialog's editable account list. The constructor drops nameless entries;
 * add and rename refuse empty names and names another row already holds, found by an exact
 * comparison in isTakenByAnother. remove and the setters ignore an index out of range rather than
 * failing.
 */
#include "app/settings/AccountList.h"

AccountList::AccountList(const QList<AccountEntry> &accounts)
{
    for (const AccountEntry &account : accounts) {
        if (!account.Name.isEmpty())
            m_accounts.append(account);
    }
}

QStringList AccountList::names() const
{
    QStringList names;
    for (const AccountEntry &account : m_accounts)
        names.append(account.Name);
    return names;
}

// An index of -1 matches no row, so add compares against every account, while rename skips its own
// row, letting it keep its name.
bool AccountList::isTakenByAnother(const QString &name, int index) const
{
    for (int i = 0; i < m_accounts.size(); ++i) {
        if (i != index && m_accounts.at(i).Name == name)
            return true;
    }
    return false;
}

AccountList::Outcome AccountList::add(const QString &name)
{
    if (name.isEmpty())
        return Outcome::EmptyName;
    if (isTakenByAnother(name, -1))
        return Outcome::Duplicate;
    // Checked after the duplicate test, so a taken name in a full list reports Duplicate.
    if (m_accounts.size() >= Settings::AccountCapacity)
        return Outcome::Full;
    m_accounts.append({ name, {}, {} });
    return Outcome::Done;
}

AccountList::Outcome AccountList::rename(int index, const QString &name)
{
    // An out-of-range index also reports EmptyName; Outcome has no value of its own for it.
    if (name.isEmpty() || index < 0 || index >= m_accounts.size())
        return Outcome::EmptyName;
    if (isTakenByAnother(name, index))
        return Outcome::Duplicate;
    m_accounts[index].Name = name;
    return Outcome::Done;
}

void AccountList::remove(int index)
{
    if (index >= 0 && index < m_accounts.size())
        m_accounts.removeAt(index);
}

void AccountList::setEMail(int index, const QString &eMail)
{
    if (index >= 0 && index < m_accounts.size())
        m_accounts[index].EMail = eMail;
}

void AccountList::setPassword(int index, const QString &password)
{
    if (index >= 0 && index < m_accounts.size())
        m_accounts[index].Password = password;
}

QString AccountList::duplicateNotice()
{
    return QStringLiteral("Such record already there is!");
}

QString AccountList::fullNotice()
{
    return QStringLiteral("Zentrio+ checks and sends mail for at most %1 accounts, and this list holds %1. "
                          "Please delete an account before you create another one.")
        .arg(Settings::AccountCapacity);
}
