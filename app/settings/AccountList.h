#pragma once

#include "common/Settings.h"

#include <QList>
#include <QStringList>

// The settings dialog's working copy of the account list: the accounts in file
// order, their names unique (compared exactly, letter case counting). Nothing
// here touches a file; the dialog saves the copy when the user confirms it.
class AccountList
{
public:
    enum class Outcome { Done, EmptyName, Duplicate, Full };

    AccountList() = default;
    // Accounts without a name are never written, so they are not listed either.
    explicit AccountList(const QList<AccountEntry> &accounts);

    const QList<AccountEntry> &accounts() const { return m_accounts; }
    QStringList names() const;
    int size() const { return int(m_accounts.size()); }
    const AccountEntry &at(int index) const { return m_accounts.at(index); }

    // Appends an account with an empty address and password; refused (Full)
    // once the list holds Settings::AccountCapacity accounts.
    Outcome add(const QString &name);
    // Giving an account its own name back is allowed.
    Outcome rename(int index, const QString &name);
    void remove(int index);
    void setEMail(int index, const QString &eMail);
    void setPassword(int index, const QString &password);

    static QString duplicateNotice();
    static QString fullNotice();

private:
    bool isTakenByAnother(const QString &name, int index) const;

    QList<AccountEntry> m_accounts;
};
