/*
 * Drives the accounts and options of the settings dialog, and checks both what it shows and the
 * bytes it leaves in accounts.txt and Autorization.txt. Before each test function and data row,
 * init writes three accounts of three CRLF lines each and seven option lines, six 0 or 1 flags and
 * then the minutes. It then builds a new dialog. ModalAnswers supplies queued answers to the
 * dialog's questions and input boxes, and take hands back the prompts that were shown, so a test
 * can check which question appeared. The tests show that changes stay in the dialog until Ok, and
 * that Cancel drops them.
 */
#include "app/settings/AccountList.h"
#include "app/settings/SettingsDialog.h"
#include "app/store/NewMail.h"
#include "app/ui/ErrorBoundary.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowFixture.h"
#include "common/Settings.h"
#include "common/TextFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

// Drives the settings dialog over real settings files in a temporary data
// directory, the way the program opens it: modally, loading both files.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensWithTheSavedState();
    void deleteTheSecondOfThree();
    void newAndEditNames_data();
    void newAndEditNames();
    void okWritesBothFilesByteForByte();
    void cancelKeepsBothFiles();
    void desktopNoticeOptionIsKeptApart();
    void intervalCaptionShowsTheMinutes();
    void minutesOutsideTheRangeAreRefused();
    void storedMinutesOutsideTheRange_data();
    void storedMinutesOutsideTheRange();
    void missingFileKeepsTheDialogClosed();
    void forgetStoredMessagesAsksFirst();
    void noAccountBeyondWhatTheDriverChecks();

private:
    // Opens the dialog and runs the steps inside it; a dialog the steps left
    // open is cancelled, so a failed step cannot hang the test.
    int openAndRun(const std::function<void()> &steps);
    QString accounts() const { return m_data.settingsFile(u"accounts.txt"_s); }
    // The name is used as spelled; missingFileKeepsTheDialogClosed expects it in the notice.
    QString options() const { return m_data.settingsFile(u"Autorization.txt"_s); }
    // Every item text of the account box, in display order.
    QStringList boxNames() const;

    std::unique_ptr<WindowFixture> m_fixture; // the data directory and the notices given
    DataDirectory m_data;
    std::unique_ptr<SettingsDialog> m_dialog;
    // Queued answers for modal questions and input boxes; take returns and clears the prompts
    // shown since the last call.
    std::unique_ptr<ModalAnswers> m_answers;
};

namespace {
// The work account's password 'w 2!' holds a space and punctuation, which must come back and be
// written out unchanged.
const QByteArray ThreeAccounts = "home\r\nh@x.test\r\nh1\r\nwork\r\nw@x.test\r\nw 2!\r\nclub\r\nc@x.test\r\nc3\r\n";
// Flags 0,1,1,0,0,0 for option boxes 0 to 5, then 30 minutes; box 5 is the interval switch, so the
// minutes panel starts hidden.
const QByteArray SomeOptions = "0\r\n1\r\n1\r\n0\r\n0\r\n0\r\n30\r\n";
} // namespace

// QTest runs init before every function and every data row, so each one starts from these bytes.
void TestSettingsDialog::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
    m_data = m_fixture->data();
    QVERIFY(TestFiles::write(accounts(), ThreeAccounts));
    QVERIFY(TestFiles::write(options(), SomeOptions));
    m_answers = std::make_unique<ModalAnswers>();
    m_dialog = std::make_unique<SettingsDialog>(m_data);
}

void TestSettingsDialog::cleanup()
{
    m_dialog.reset();
    m_answers.reset();
    m_fixture.reset();
}

int TestSettingsDialog::openAndRun(const std::function<void()> &steps)
{
    return runModal(m_dialog.get(), steps);
}

QStringList TestSettingsDialog::boxNames() const
{
    QStringList names;
    for (int i = 0; i < m_dialog->accountBox()->count(); ++i)
        names << m_dialog->accountBox()->itemText(i);
    return names;
}

// The expected flags mirror the first six lines of SomeOptions, and the minutes box holds 30 even
// while its panel is hidden.
void TestSettingsDialog::opensWithTheSavedState()
{
    openAndRun([this] {
        QCOMPARE(m_dialog->windowTitle(), u"Settings"_s);
        QCOMPARE(boxNames(), (QStringList{ u"home"_s, u"work"_s, u"club"_s }));
        QCOMPARE(m_dialog->accountBox()->currentIndex(), 0);
        QCOMPARE(m_dialog->eMailEdit()->text(), u"h@x.test"_s);
        QCOMPARE(m_dialog->passwordEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(m_dialog->eMailEdit()->isEnabled());
        const bool expected[] = { false, true, true, false, false, false };
        for (int i = 0; i < SettingsDialog::OptionCount; ++i)
            QCOMPARE(m_dialog->optionBox(i)->isChecked(), expected[i]);
        QVERIFY(m_dialog->intervalPanel()->isHidden());
        QCOMPARE(m_dialog->minutesBox()->value(), 30);
        // Choosing the second account loads its password as stored, space included.
        m_dialog->accountBox()->setCurrentIndex(1);
        QCOMPARE(m_dialog->passwordEdit()->text(), u"w 2!"_s);
    });
    // Closing empties the edits: no password stays in the hidden window.
    QVERIFY(m_dialog->passwordEdit()->text().isEmpty());
}

void TestSettingsDialog::deleteTheSecondOfThree()
{
    const int result = openAndRun([this] {
        m_dialog->accountBox()->setCurrentIndex(1);
        m_answers->button(QMessageBox::No);
        QTest::mouseClick(m_dialog->deleteButton(), Qt::LeftButton);
        // take both returns and clears the prompts, so the second take sees only the question
        // asked by the second click.
        QCOMPARE(m_answers->take(), QStringList{ SettingsDialog::deleteQuestion() });
        QCOMPARE(boxNames().size(), 3);

        m_answers->button(QMessageBox::Yes);
        QTest::mouseClick(m_dialog->deleteButton(), Qt::LeftButton);
        QCOMPARE(m_answers->take(), QStringList{ SettingsDialog::deleteQuestion() });
        QCOMPARE(boxNames(), (QStringList{ u"home"_s, u"club"_s }));
        // After the Yes nothing is selected, and the fields stay empty and disabled until an
        // account is chosen.
        QCOMPARE(m_dialog->accountBox()->currentIndex(), -1);
        QVERIFY(m_dialog->accountBox()->currentText().isEmpty());
        QVERIFY(!m_dialog->eMailEdit()->isEnabled());
        QVERIFY(!m_dialog->passwordEdit()->isEnabled());
        QVERIFY(m_dialog->eMailEdit()->text().isEmpty());
        // With nothing selected, Edit and Delete do nothing and ask nothing.
        m_dialog->deleteAccount();
        m_dialog->renameAccount();
        QVERIFY(m_answers->take().isEmpty());
        QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // Only the work account's three lines are gone; the others keep their order and bytes.
    QCOMPARE(readFixture(accounts()), QByteArray("home\r\nh@x.test\r\nh1\r\nclub\r\nc@x.test\r\nc3\r\n"));
    QVERIFY(m_fixture->notices().isEmpty());
}

// Names are compared with case, so 'Club' or 'HOME' is accepted beside 'club' or 'home', while an
// exact match gives the duplicate notice and no change. Renaming to the account's own name or to
// nothing, and an empty answer to New, change nothing and give no notice.
void TestSettingsDialog::newAndEditNames_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("notices");
    const QStringList unchanged{ u"home"_s, u"work"_s, u"club"_s };
    const QStringList duplicate{ u"Such record already there is!"_s };
    QTest::newRow("rename the second to the third's name") << true << "club" << unchanged << duplicate;
    QTest::newRow("rename the second to its own name") << true << "work" << unchanged << QStringList();
    QTest::newRow("rename the second") << true << "office" << QStringList{ u"home"_s, u"office"_s, u"club"_s }
                                       << QStringList();
    QTest::newRow("rename to a name differing in case") << true << "Club"
                                                        << QStringList{ u"home"_s, u"Club"_s, u"club"_s } << QStringList();
    QTest::newRow("rename to nothing") << true << "" << unchanged << QStringList();
    QTest::newRow("new duplicate") << false << "home" << unchanged << duplicate;
    QTest::newRow("new differing in case") << false << "HOME"
                                           << QStringList{ u"home"_s, u"work"_s, u"club"_s, u"HOME"_s } << QStringList();
    QTest::newRow("new, empty answer") << false << "" << unchanged << QStringList();
}

void TestSettingsDialog::newAndEditNames()
{
    QFETCH(bool, edit);
    QFETCH(QString, answer);
    QFETCH(QStringList, names);
    QFETCH(QStringList, notices);
    openAndRun([&] {
        // A changed option survives the input box.
        m_dialog->optionBox(3)->click();
        m_dialog->accountBox()->setCurrentIndex(1);
        m_answers->text(answer);
        QTest::mouseClick(edit ? m_dialog->editButton() : m_dialog->newButton(), Qt::LeftButton);
        // Each prompt is recorded as text such as 'Edit|Edit account:', so this check pins which
        // button's input box was shown.
        QCOMPARE(m_answers->take(),
                 QStringList{ edit ? u"Edit|Edit account:"_s : u"New|New account:"_s });
        QCOMPARE(boxNames(), names);
        // The working list behind the dialog must hold the same names as the box.
        QCOMPARE(m_dialog->workingAccounts().names(), names);
        QCOMPARE(m_fixture->notices(), notices);
        QVERIFY(m_dialog->optionBox(3)->isChecked());
        // Only an accepted New gives four names.
        if (!edit && names.size() == 4) {
            // The new account is chosen, with empty fields ready for typing.
            QCOMPARE(m_dialog->accountBox()->currentIndex(), 3);
            QVERIFY(m_dialog->eMailEdit()->isEnabled());
            QVERIFY(m_dialog->eMailEdit()->text().isEmpty());
        } else {
            QCOMPARE(m_dialog->accountBox()->currentIndex(), 1);
            // The renamed account keeps its address.
            QCOMPARE(m_dialog->eMailEdit()->text(), u"w@x.test"_s);
        }
    });
    // Nothing reached the disk without "Ok".
    QCOMPARE(readFixture(accounts()), ThreeAccounts);
}

// The options 0,1,1,0,0,0 with boxes 0, 1 and 5 clicked become 1,0,1,0,0,1, and the minutes 30
// become 45. The new account 'school' is appended last, with its password 'p a|ss' written as
// typed, space and bar included.
void TestSettingsDialog::okWritesBothFilesByteForByte()
{
    const int result = openAndRun([this] {
        m_answers->text(u"school"_s);
        QTest::mouseClick(m_dialog->newButton(), Qt::LeftButton);
        // After New the new account is chosen, so these keys reach 'school'.
        QTest::keyClicks(m_dialog->eMailEdit(), u"s@x.test"_s);
        QTest::keyClicks(m_dialog->passwordEdit(), u"p a|ss"_s);
        // Typing into the second account's address reaches that account only.
        m_dialog->accountBox()->setCurrentIndex(1);
        m_dialog->eMailEdit()->selectAll();
        QTest::keyClicks(m_dialog->eMailEdit(), u"new@x.test"_s);
        m_dialog->optionBox(0)->click();
        m_dialog->optionBox(1)->click();
        m_dialog->optionBox(5)->click();
        QVERIFY(m_dialog->intervalPanel()->isVisible());
        m_dialog->minutesBox()->setValue(45);
        QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(readFixture(accounts()), QByteArray("home\r\nh@x.test\r\nh1\r\nwork\r\nnew@x.test\r\nw 2!\r\n"
                                                 "club\r\nc@x.test\r\nc3\r\nschool\r\ns@x.test\r\np a|ss\r\n"));
    QCOMPARE(readFixture(options()), QByteArray("1\r\n0\r\n1\r\n0\r\n0\r\n1\r\n45\r\n"));
    // The file holds passwords.
    QCOMPARE(QFile::permissions(accounts()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// Cancel after a new account and two option clicks leaves both files at the bytes init wrote, and
// the next opening loads those bytes again.
void TestSettingsDialog::cancelKeepsBothFiles()
{
    const int result = openAndRun([this] {
        m_answers->text(u"school"_s);
        QTest::mouseClick(m_dialog->newButton(), Qt::LeftButton);
        QTest::keyClicks(m_dialog->eMailEdit(), u"s@x.test"_s);
        m_dialog->optionBox(2)->click();
        m_dialog->optionBox(5)->click();
        QTest::mouseClick(m_dialog->cancelButton(), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(readFixture(accounts()), ThreeAccounts);
    QCOMPARE(readFixture(options()), SomeOptions);
    // Reopening shows the saved state, not the dropped changes.
    openAndRun([this] {
        QCOMPARE(boxNames(), (QStringList{ u"home"_s, u"work"_s, u"club"_s }));
        // Box 2 was unticked before the cancel, yet it shows the saved 1 again.
        QVERIFY(m_dialog->optionBox(2)->isChecked());
        QVERIFY(!m_dialog->optionBox(5)->isChecked());
        QVERIFY(m_dialog->intervalPanel()->isHidden());
    });
}

// The desktop notice option lives in the preferences file, not in the shared options file. With no
// such file the box starts ticked, Cancel creates nothing, and Ok after unticking writes a
// preference that reads back as off.
void TestSettingsDialog::desktopNoticeOptionIsKeptApart()
{
    const QString preferences = m_data.settingsFile(Preferences::File);
    openAndRun([this] {
        QVERIFY(m_dialog->notifyBox()->isChecked());
        m_dialog->notifyBox()->click();
        QTest::mouseClick(m_dialog->cancelButton(), Qt::LeftButton);
    });
    QVERIFY(!QFile::exists(preferences));

    // Cancel dropped the first run's click, so the box starts ticked again and this click unticks
    // it.
    openAndRun([this] {
        m_dialog->notifyBox()->click();
        QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    });
    QVERIFY(!Preferences::notifyNewMail(m_data));
    // The shared options file keeps its seven lines.
    QCOMPARE(readFixture(options()), SomeOptions);
    openAndRun([this] { QVERIFY(!m_dialog->notifyBox()->isChecked()); });
}

void TestSettingsDialog::intervalCaptionShowsTheMinutes()
{
    openAndRun([this] {
        QCheckBox *interval = m_dialog->optionBox(5);
        QCOMPARE(interval->text(), u"Check mail at some interval"_s);
        // A click on the caption, not the box.
        const QPoint onCaption(interval->fontMetrics().horizontalAdvance(interval->text()), interval->height() / 2);
        // x is the caption's width in pixels, which lies right of the indicator and inside the
        // caption, at half the box's height.
        QTest::mouseClick(interval, Qt::LeftButton, {}, onCaption);
        QVERIFY(interval->isChecked());
        QVERIFY(m_dialog->intervalPanel()->isVisible());
        QTest::mouseClick(interval, Qt::LeftButton, {}, onCaption);
        QVERIFY(!interval->isChecked());
        QVERIFY(m_dialog->intervalPanel()->isHidden());
    });
}

// The minutes box accepts only 1 to 2000.
void TestSettingsDialog::minutesOutsideTheRangeAreRefused()
{
    const int result = openAndRun([this] {
        m_dialog->optionBox(5)->click();
        QSpinBox *minutes = m_dialog->minutesBox();
        QCOMPARE(minutes->minimum(), 1);
        QCOMPARE(minutes->maximum(), 2000);
        auto *text = minutes->findChild<QLineEdit *>();
        QVERIFY(text);
        minutes->setFocus();
        text->selectAll();
        // A number past the range cannot be typed, nor a letter.
        QTest::keyClicks(text, u"2001x"_s);
        // '2001' would pass the maximum, so the last '1' is rejected and so is the 'x', which
        // leaves 200.
        QCOMPARE(text->text(), u"200"_s);
        text->selectAll();
        QTest::keyClick(text, Qt::Key_Backspace);
        // Return presses "Ok" with the field left empty: the last number stands.
        QTest::keyClick(minutes, Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // Box 5 was ticked, so the sixth line becomes 1, and the minutes are the 200 left standing
    // after the field was emptied.
    QCOMPARE(readFixture(options()), QByteArray("0\r\n1\r\n1\r\n0\r\n0\r\n1\r\n200\r\n"));
    QVERIFY(m_fixture->notices().isEmpty());
}

// Each row writes a minutes line the dialog cannot use; the dialog must give a notice naming that
// raw line, show 30 and save 30 on Ok.
void TestSettingsDialog::storedMinutesOutsideTheRange_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("not a number") << QByteArray("abc");
    QTest::newRow("zero") << QByteArray("0");
    QTest::newRow("past the range") << QByteArray("2001");
    QTest::newRow("empty") << QByteArray();
}

void TestSettingsDialog::storedMinutesOutsideTheRange()
{
    QFETCH(QByteArray, line);
    // The flags tick boxes 0, 2 and 5, so the minutes panel is visible and only the last line
    // varies between rows.
    QVERIFY(TestFiles::write(options(), "1\r\n0\r\n1\r\n0\r\n0\r\n1\r\n" + line + "\r\n"));
    const int result = openAndRun([&] {
        // The notice is already there when the steps begin, so it is given while the dialog loads
        // the file; for the empty row the notice is built from an empty string.
        QCOMPARE(m_fixture->notices(), QStringList{ SettingsDialog::storedMinutesNotice(QString::fromUtf8(line)) });
        QVERIFY(m_dialog->optionBox(0)->isChecked());
        QVERIFY(m_dialog->intervalPanel()->isVisible());
        QCOMPARE(m_dialog->minutesBox()->value(), 30);
        QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(readFixture(options()), QByteArray("1\r\n0\r\n1\r\n0\r\n0\r\n1\r\n30\r\n"));
}

// Without the options file the dialog never shows: the run returns Rejected with one notice naming
// the file, and the file is not recreated.
void TestSettingsDialog::missingFileKeepsTheDialogClosed()
{
    QVERIFY(QFile::remove(options()));
    QCOMPARE(openAndRun([] {}), int(QDialog::Rejected));
    QCOMPARE(m_fixture->notices().size(), 1);
    QVERIFY(m_fixture->notices().first().contains(u"Autorization.txt"_s));
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(!QFile::exists(options()));
}

void TestSettingsDialog::forgetStoredMessagesAsksFirst()
{
    // Named from the address of 'home', the account chosen when the dialog opens.
    const QString stored = m_data.settingsFile(Settings::storedMessagesFile(u"h@x.test"_s));
    TextFile::writeAtomically(stored, "id 1\r\nid 2\r\n");
    openAndRun([&] {
        m_answers->button(QMessageBox::No);
        QTest::mouseClick(m_dialog->forgetButton(), Qt::LeftButton);
        QCOMPARE(m_answers->take(), QStringList{ SettingsDialog::forgetQuestion() });
        // No keeps the file; only the Yes below deletes it.
        QVERIFY(QFile::exists(stored));

        m_answers->button(QMessageBox::Yes);
        QTest::mouseClick(m_dialog->forgetButton(), Qt::LeftButton);
        QCOMPARE(m_answers->take(), QStringList{ SettingsDialog::forgetQuestion() });
        QVERIFY(!QFile::exists(stored));
    });
    // The settings files are not touched by it.
    QCOMPARE(readFixture(accounts()), ThreeAccounts);
    QCOMPARE(readFixture(options()), SomeOptions);
    QVERIFY(m_fixture->notices().isEmpty());
}

// Fills the accounts file up to AccountCapacity entries named a0, a1 and so on, each with the
// password 'p'. New then gives the full notice without asking for a name, and Ok still saves every
// account.
void TestSettingsDialog::noAccountBeyondWhatTheDriverChecks()
{
    QByteArray full;
    for (int i = 0; i < Settings::AccountCapacity; ++i)
        full += "a" + QByteArray::number(i) + "\r\na" + QByteArray::number(i) + "@x.test\r\np\r\n";
    QVERIFY(TestFiles::write(accounts(), full));
    const int result = openAndRun([this] {
        QCOMPARE(boxNames().size(), Settings::AccountCapacity);
        // The 22nd would be skipped by every check: refused before a name is asked for.
        m_answers->text(u"one too many"_s);
        QTest::mouseClick(m_dialog->newButton(), Qt::LeftButton);
        QCOMPARE(m_fixture->takeNotices(), QStringList{AccountList::fullNotice()});
        // The queued name was never asked for, so no prompt was recorded.
        QVERIFY(m_answers->take().isEmpty());
        QCOMPARE(boxNames().size(), Settings::AccountCapacity);
        m_dialog->okButton()->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(Settings::loadAccounts(m_data).size(), Settings::AccountCapacity);
}

// QTEST_MAIN builds the application object and runs every private slot of the test class.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
