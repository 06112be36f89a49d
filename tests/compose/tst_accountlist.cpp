/*
 * Exercises AccountList, the working copy of the accounts that the settings dialog edits, where
 * each entry holds a name, an address and a password. add() and rename() report an Outcome. Names
 * must be non-empty and unique, with case counting. The list holds at most
 * Settings::AccountCapacity entries, and a taken name is reported before a full list is. Every
 * test starts from its own copy built by threeAccounts(), so edits never carry over between tests.
 */
#include "app/settings/AccountList.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The settings dialog's working copy of the accounts.
class TestAccountList : public QObject
{
    Q_OBJECT

private slots:
    void addAndRename_data();
    void addAndRename();
    void removeKeepsTheOrder();
    void editsReachOnlyTheirAccount();
    void noAccountBeyondTheDriversTables();
};

namespace {
// Three entries whose names, addresses and passwords all differ, so a test can tell which entry an
// edit reached.
AccountList threeAccounts()
{
    return AccountList({ { QStringLiteral("home"), QStringLiteral("h@x"), QStringLiteral("1") },
                         { QStringLiteral("work"), QStringLiteral("w@x"), QStringLiteral("2") },
                         { QStringLiteral("club"), QStringLiteral("c@x"), QStringLiteral("3") } });
}
} // namespace

void TestAccountList::addAndRename_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("names");
    // Outcomes go through the data table as ints and are compared as ints in addAndRename().
    const int done = int(AccountList::Outcome::Done);
    const int duplicate = int(AccountList::Outcome::Duplicate);
    const int empty = int(AccountList::Outcome::EmptyName);
    const QStringList unchanged{ u"home"_s, u"work"_s, u"club"_s };
    QTest::newRow("new name") << false << "school" << done << QStringList{ u"home"_s, u"work"_s, u"club"_s, u"school"_s };
    QTest::newRow("new duplicate") << false << "club" << duplicate << unchanged;
    QTest::newRow("new differing in case") << false << "Club" << done << QStringList{ u"home"_s, u"work"_s, u"club"_s, u"Club"_s };
    QTest::newRow("new empty") << false << "" << empty << unchanged;
    QTest::newRow("rename second") << true << "office" << done << QStringList{ u"home"_s, u"office"_s, u"club"_s };
    QTest::newRow("rename to the third's name") << true << "club" << duplicate << unchanged;
    // Renaming to its own name is not a duplicate: the entry being renamed is left out of the
    // comparison.
    QTest::newRow("rename to its own name") << true << "work" << done << unchanged;
    // Case counts when finding duplicates, so CLUB and club stand side by side.
    QTest::newRow("rename differing in case") << true << "CLUB" << done << QStringList{ u"home"_s, u"CLUB"_s, u"club"_s };
    QTest::newRow("rename empty") << true << "" << empty << unchanged;
}

void TestAccountList::addAndRename()
{
    QFETCH(bool, rename);
    QFETCH(QString, name);
    AccountList list = threeAccounts();
    // Rename always acts on index 1, the work account.
    const AccountList::Outcome outcome = rename ? list.rename(1, name) : list.add(name);
    QTEST(int(outcome), "outcome");
    QTEST(list.names(), "names");
    // Renaming keeps the address and password.
    if (rename)
        QCOMPARE(list.at(1).EMail, QStringLiteral("w@x"));
}

void TestAccountList::removeKeepsTheOrder()
{
    AccountList list = threeAccounts();
    list.remove(1);
    QCOMPARE(list.names(), (QStringList{ u"home"_s, u"club"_s }));
    // After a removal the later entries move up whole: club is now at index 1 with its own
    // password.
    QCOMPARE(list.at(1).Password, QStringLiteral("3"));
    list.remove(0);
    list.remove(0);
    QCOMPARE(list.size(), 0);
    // Nameless accounts of a hand-edited file are never written, so never listed.
    QCOMPARE(AccountList({ { {}, QStringLiteral("x@x"), {} }, { QStringLiteral("a"), {}, {} } }).names(),
             QStringList{ u"a"_s });
}

void TestAccountList::editsReachOnlyTheirAccount()
{
    AccountList list = threeAccounts();
    QCOMPARE(list.add(QStringLiteral("new")), AccountList::Outcome::Done);
    list.setEMail(3, QStringLiteral("n@x"));
    list.setPassword(3, QStringLiteral("p w"));
    // The new entry at index 3 carries both edits, while index 2 is untouched.
    QCOMPARE(list.at(3), (AccountEntry{ QStringLiteral("new"), QStringLiteral("n@x"), QStringLiteral("p w") }));
    QCOMPARE(list.at(2), (AccountEntry{ QStringLiteral("club"), QStringLiteral("c@x"), QStringLiteral("3") }));
}

void TestAccountList::noAccountBeyondTheDriversTables()
{
    AccountList list;
    for (int i = 0; i < Settings::AccountCapacity; ++i)
        QCOMPARE(list.add(u"a%1"_s.arg(i)), AccountList::Outcome::Done);
    // The 22nd would be skipped by every check: it is refused, whatever its name.
    QCOMPARE(list.add(u"one more"_s), AccountList::Outcome::Full);
    // At capacity a taken name still reports Duplicate, so the name is checked before the count.
    QCOMPARE(list.add(u"a0"_s), AccountList::Outcome::Duplicate);
    QCOMPARE(list.size(), Settings::AccountCapacity);
    QVERIFY(AccountList::fullNotice().contains(u"21"_s));
    // Renaming is never refused for the count; a freed place takes a new one.
    QCOMPARE(list.rename(20, u"last"_s), AccountList::Outcome::Done);
    list.remove(0);
    // One removal frees one place for a new account.
    QCOMPARE(list.add(u"one more"_s), AccountList::Outcome::Done);
}

QTEST_GUILESS_MAIN(TestAccountList)
#include "tst_accountlist.moc"
