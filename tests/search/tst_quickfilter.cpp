/*
 * Tests the main window's quick filter and its search window against message files written into a
 * fresh fixture before each test. Each test writes its folders' .html files, opens the windows,
 * and then drives the filter field, list clicks, keys and commands. It checks the outcome through
 * the shown list rows, the marks in the list model, the files left in each folder and the file in
 * the viewer. In these tests list rows, as clickRow and shownListRows use them, count from one:
 * row 1 is 0.html and row 2 is 1.html, and toModelRow turns them into indexes into the model's
 * rows.
 */
#include "app/search/SearchService.h"
#include "app/store/MessageFilterModel.h"
#include "app/store/MessageListModel.h"
#include "app/window/FolderTree.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "app/window/QuickFilterEdit.h"
#include "app/window/ReorderButtons.h"
#include "app/window/SearchController.h"
#include "app/window/SearchWindow.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"
#include "tests/support/ListClicks.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The quick filter and "Search all mail" in the main window: what the list
// shows and what the commands then act on, and that the index's work never
// holds up the window.
class TestQuickFilter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filterNarrowsCountsAndClears();
    void commandsActOnlyOnShownMessages();
    void deleteChoosesTheNextShownMessage();
    void reorderIsDisabledWhileFiltering();
    void anotherFolderOpensUnfiltered();
    void typingDuringAnIndexBuildNeverWaits();
    void searchOpensTheMessageWithItsWordsMarked();

private:
    MainWindow *window() const { return m_fixture->mainWindow(); }
    MessageListView *list() const { return window()->listView(); }
    void write(MessageFolder folder, int number, const QString &correspondent, const QString &subject,
               const QString &body = u"<p>Hello</p>"_s);
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {});
    QStringList shownFiles() const;
    QStringList markedFiles() const;
    QStringList folderFiles(MessageFolder folder) const;

    std::unique_ptr<WindowFixture> m_fixture;
};

void TestQuickFilter::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
}

void TestQuickFilter::cleanup()
{
    m_fixture.reset();
}

// QVERIFY inside this helper only returns from the helper, so a failed write does not stop the
// calling test by itself; for that reason the long loop in typingDuringAnIndexBuildNeverWaits
// checks currentTestFailed after each call.
void TestQuickFilter::write(MessageFolder folder, int number, const QString &correspondent, const QString &subject,
                            const QString &body)
{
    QVERIFY(TestFiles::writeMessage(
        m_fixture->folder(folder), number,
        messageBytes({{}, {}, {}, correspondent, subject, u"Mar 2"_s, u"2KB"_s}, body)));
}

void TestQuickFilter::clickRow(int row, Qt::KeyboardModifiers modifiers)
{
    QVERIFY(clickCell(list(), row, MessageColumn::Subject, modifiers));
}

// Only the rows the filter lets through, in list order; toModelRow maps each shown list row into
// rows(), which holds every row of the folder.
QStringList TestQuickFilter::shownFiles() const
{
    QStringList files;
    for (const int row : list()->shownListRows())
        files << rowFileName(window()->listModel()->rows().at(MessageListModel::toModelRow(row)));
    return files;
}

// Walks every row of the model, hidden ones included, so a mark that the filter left on a hidden
// row would show up here.
QStringList TestQuickFilter::markedFiles() const
{
    QStringList files;
    for (const MessageRow &row : window()->listModel()->rows())
        if (rowIsMarked(row))
            files << rowFileName(row);
    return files;
}

// The names on disk, sorted as text, so "10.html" would sort before "2.html"; the tests that call
// this have at most four files in a folder.
QStringList TestQuickFilter::folderFiles(MessageFolder folder) const
{
    return QDir(m_fixture->folder(folder)).entryList({u"*.html"_s}, QDir::Files, QDir::Name);
}

void TestQuickFilter::filterNarrowsCountsAndClears()
{
    write(MessageFolder::Inbox, 0, u"ann@zentrio.test|Ann Lee1"_s, u"Invoice March"_s);
    write(MessageFolder::Inbox, 1, u"bob@zentrio.test|Bob &#214;zt&#252;rk1"_s, u"Lunch"_s);
    write(MessageFolder::Inbox, 2, u"|cy@shop.test|Cy0"_s, u"Invoice April"_s);
    write(MessageFolder::Inbox, 3, u"dee@zentrio.test|Dee1"_s, u"Holiday"_s);
    QVERIFY(m_fixture->openWindows());
    QuickFilterEdit *filter = window()->filterEdit();
    QLabel *count = window()->filterCount();
    QVERIFY(!count->isVisible());

    window()->commands()->quickFilter->trigger();
    QVERIFY(filter->hasFocus());
    // Upper case against "Invoice", so the match ignores case; 0.html and 2.html hold the word,
    // and the label reads shown of all.
    QTest::keyClicks(filter, u"INVOICE"_s);
    QCOMPARE(shownFiles(), (QStringList{u"0.html"_s, u"2.html"_s}));
    QVERIFY(count->isVisible());
    QCOMPARE(count->text(), u"2 of 4"_s);
    // The folder's own counts stay as they are.
    QCOMPARE(window()->statusText()->text(), u" Messages 4, not read 1"_s);

    filter->clear();
    // Bob's name is stored with HTML character references for Ö and ü, and plain "ozturk" still
    // finds it, so the match is on the decoded name without accents.
    QTest::keyClicks(filter, u"ozturk"_s);
    QCOMPARE(shownFiles(), QStringList{u"1.html"_s});
    QCOMPARE(count->text(), u"1 of 4"_s);

    // Appended to the text already there, giving "ozturkx", which no row holds.
    QTest::keyClicks(filter, u"x"_s);
    QCOMPARE(shownFiles(), QStringList{});
    QCOMPARE(count->text(), u"0 of 4"_s);

    // Escape empties the field, brings back all four rows and hides the count.
    QTest::keyClick(filter, Qt::Key_Escape);
    QCOMPARE(filter->text(), QString());
    QCOMPARE(shownFiles(), (QStringList{u"0.html"_s, u"1.html"_s, u"2.html"_s, u"3.html"_s}));
    QVERIFY(!count->isVisible());
}

void TestQuickFilter::commandsActOnlyOnShownMessages()
{
    write(MessageFolder::Inbox, 0, u"ann@zentrio.test|Ann1"_s, u"Invoice March"_s);
    write(MessageFolder::Inbox, 1, u"bob@zentrio.test|Bob1"_s, u"Lunch"_s);
    write(MessageFolder::Inbox, 2, u"cy@shop.test|Cy1"_s, u"Invoice April"_s);
    write(MessageFolder::Inbox, 3, u"dee@zentrio.test|Dee1"_s, u"Holiday"_s);
    QVERIFY(m_fixture->openWindows());
    const QString inbox = m_fixture->folder(MessageFolder::Inbox);
    const QByteArray march = TestFiles::read(inbox + u"/0.html"_s);

    // Two rows marked; the filter then hides the one on screen.
    clickRow(1);
    // Row 1 is 0.html and row 2 is 1.html; the Control click adds to the marks and opens 1.html in
    // the viewer.
    clickRow(2, Qt::ControlModifier);
    QCOMPARE(markedFiles(), (QStringList{u"0.html"_s, u"1.html"_s}));
    QCOMPARE(window()->viewer()->shownMessageFile(), QFileInfo(inbox + u"/1.html"_s).absoluteFilePath());
    QTest::keyClicks(window()->filterEdit(), u"invoice"_s);
    // 1.html is hidden and loses its mark, so the message on screen is gone: CurrentRow drops to
    // 0, the viewer empties and print turns off, while delete stays on for the marked 0.html.
    QCOMPARE(markedFiles(), QStringList{u"0.html"_s});
    QCOMPARE(window()->state().CurrentRow, 0);
    QCOMPARE(window()->viewer()->shownMessageFile(), QString());
    QVERIFY(!window()->commands()->print->isEnabled());
    QVERIFY(window()->commands()->toolDelete->isEnabled());

    // Delete takes the marked message in sight, and no hidden one.
    ModalAnswers answers;
    answers.button(QMessageBox::Yes);
    window()->commands()->toolDelete->trigger();
    QVERIFY(answers.planDone());
    // Removed was empty, so the deleted file arrives there as 0.html with its bytes unchanged; the
    // Inbox files keep their names and are not renumbered.
    QCOMPARE(folderFiles(MessageFolder::Removed), QStringList{u"0.html"_s});
    QCOMPARE(TestFiles::read(m_fixture->folder(MessageFolder::Removed) + u"/0.html"_s), march);
    QCOMPARE(folderFiles(MessageFolder::Inbox), (QStringList{u"1.html"_s, u"2.html"_s, u"3.html"_s}));
    // The filter holds over the relisting. No message was on screen, so
    // none is chosen now.
    QCOMPARE(shownFiles(), QStringList{u"2.html"_s});
    QCOMPARE(window()->filterCount()->text(), u"1 of 3"_s);
    QCOMPARE(markedFiles(), QStringList{});

    // Select all marks what is shown; the move takes only that.
    window()->filterEdit()->clear();
    QTest::keyClicks(window()->filterEdit(), u"zentrio"_s);
    QCOMPARE(shownFiles(), (QStringList{u"1.html"_s, u"3.html"_s}));
    window()->commands()->selectAll->trigger();
    QCOMPARE(markedFiles(), (QStringList{u"1.html"_s, u"3.html"_s}));
    window()->listController()->prepareListMenu();
    // Drafts was empty, so the two moved files arrive as 0.html and 1.html, whatever their Inbox
    // names were; only the hidden 2.html stays in the Inbox.
    window()->commands()->moveTo[int(MessageFolder::Drafts)]->trigger();
    QCOMPARE(folderFiles(MessageFolder::Drafts), (QStringList{u"0.html"_s, u"1.html"_s}));
    QCOMPARE(folderFiles(MessageFolder::Inbox), QStringList{u"2.html"_s});
}

void TestQuickFilter::deleteChoosesTheNextShownMessage()
{
    write(MessageFolder::Inbox, 0, u"ann@zentrio.test|Ann1"_s, u"Invoice A"_s);
    write(MessageFolder::Inbox, 1, u"bob@zentrio.test|Bob1"_s, u"Lunch"_s);
    write(MessageFolder::Inbox, 2, u"cy@zentrio.test|Cy1"_s, u"Invoice B"_s);
    write(MessageFolder::Inbox, 3, u"dee@zentrio.test|Dee1"_s, u"Lunch again"_s);
    write(MessageFolder::Inbox, 4, u"eve@zentrio.test|Eve1"_s, u"Invoice C"_s);
    QVERIFY(m_fixture->openWindows());
    QTest::keyClicks(window()->filterEdit(), u"invoice"_s);
    // The filter shows 0.html, 2.html and 4.html; list row 3 is 2.html.
    clickRow(3);
    QCOMPARE(markedFiles(), QStringList{u"2.html"_s});
    ModalAnswers answers;
    answers.button(QMessageBox::Yes);
    QTest::keyClick(list(), Qt::Key_Delete);
    QVERIFY(answers.planDone());
    QCOMPARE(folderFiles(MessageFolder::Removed), QStringList{u"0.html"_s});
    // After the delete the Inbox holds 0, 1, 3 and 4.html; 3.html sits right below the deleted row
    // but is hidden, so 4.html becomes the marked and viewed message.
    QCOMPARE(shownFiles(), (QStringList{u"0.html"_s, u"4.html"_s}));
    // The row below in the list is hidden; the next one the user sees is chosen.
    QCOMPARE(markedFiles(), QStringList{u"4.html"_s});
    QCOMPARE(window()->viewer()->shownMessageFile(),
             QFileInfo(m_fixture->folder(MessageFolder::Inbox) + u"/4.html"_s).absoluteFilePath());
}

void TestQuickFilter::reorderIsDisabledWhileFiltering()
{
    write(MessageFolder::Inbox, 0, u"ann@zentrio.test|Ann1"_s, u"First"_s);
    write(MessageFolder::Inbox, 1, u"bob@zentrio.test|Bob1"_s, u"Second"_s);
    write(MessageFolder::Inbox, 2, u"cy@zentrio.test|Cy1"_s, u"Third"_s);
    QVERIFY(m_fixture->openWindows());
    const auto before = TestFiles::snapshot(m_fixture->folder(MessageFolder::Inbox));
    clickRow(3);
    ReorderButtons *buttons = window()->reorderButtons();
    QVERIFY(buttons->isVisible());
    QVERIFY(buttons->isEnabled());
    QTest::keyClicks(window()->filterEdit(), u"ir"_s); // "First", "Third"
    QCOMPARE(shownFiles(), (QStringList{u"0.html"_s, u"2.html"_s}));
    QVERIFY(!buttons->isEnabled());
    // Even if asked: the shown neighbour above is not the row above.
    emit buttons->up();
    emit buttons->toFirst();
    QCOMPARE(TestFiles::snapshot(m_fixture->folder(MessageFolder::Inbox)), before);
    QTest::keyClick(window()->filterEdit(), Qt::Key_Escape);
    QVERIFY(buttons->isEnabled());
}

void TestQuickFilter::anotherFolderOpensUnfiltered()
{
    write(MessageFolder::Inbox, 0, u"ann@zentrio.test|Ann1"_s, u"First"_s);
    write(MessageFolder::Sent, 0, u"bob@zentrio.test|Bob1"_s, u"Other"_s);
    QVERIFY(m_fixture->openWindows());
    QTest::keyClicks(window()->filterEdit(), u"first"_s);
    FolderTree *tree = window()->folderTree();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->folderRect(MessageFolder::Sent).center());
    QCOMPARE(window()->listController()->listedFolder(), MessageFolder::Sent);
    // Sent's only message, "Other", does not contain "first", so seeing it in the list proves the
    // filter itself was cleared, and not just the field's text.
    QCOMPARE(window()->filterEdit()->text(), QString());
    QCOMPARE(shownFiles(), QStringList{u"0.html"_s});
}

void TestQuickFilter::typingDuringAnIndexBuildNeverWaits()
{
    // Enough mail that the first build takes a good while.
    const QString filler = u"<p>"_s + u"Words enough to make a page of mail worth indexing. "_s.repeated(80) + u"</p>"_s;
    for (int n = 0; n < 6000; ++n) {
        write(MessageFolder::Inbox, n, u"person%1@zentrio.test|Person %1 1"_s.arg(n), u"Subject %1"_s.arg(n),
              filler);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(m_fixture->openWindows(60000));
    SearchService *service = window()->searchController()->service();
    // Typing starts only once the index reports a build under way.
    QVERIFY(QTest::qWaitFor([&] { return service->updating(); }, 10000));

    QuickFilterEdit *filter = window()->filterEdit();
    const QString typed = u"person 4999"_s;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        QTest::keyClick(filter, typed.at(i).toLatin1());
        // After each single key the filter model already holds the text typed so far, with no wait
        // for the index.
        QCOMPARE(list()->filterModel()->filterText(), typed.left(i + 1));
    }
    QCOMPARE(shownFiles(), (QStringList{u"4999.html"_s}));
    // Only 4999.html, because no number below 6000 continues "Person 4999"; the total is shown
    // with a group separator.
    QCOMPARE(window()->filterCount()->text(), u"1 of 6,000"_s);
    // All of it while the index was being built.
    QVERIFY(service->updating());
    QVERIFY(QTest::qWaitFor([&] { return !service->updating(); }, 120000));
}

void TestQuickFilter::searchOpensTheMessageWithItsWordsMarked()
{
    write(MessageFolder::Inbox, 0, u"ann@zentrio.test|Ann1"_s, u"Harbour plan"_s, u"<p>Nothing else</p>"_s);
    write(MessageFolder::Sent, 0, u"bob@zentrio.test|Bob1"_s, u"Lunch"_s, u"<p>Hello</p>"_s);
    write(MessageFolder::Sent, 1, u"cy@zentrio.test|Cy1"_s, u"Minutes"_s,
          u"<p>The <b>pelicans</b> of the harbour; a Pélican too.</p><script>pelican()</script>"_s);
    write(MessageFolder::Removed, 0, u"dee@zentrio.test|Dee1"_s, u"Old"_s, u"<p>harbour</p>"_s);
    QVERIFY(m_fixture->openWindows());

    QTest::keySequence(window(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    SearchWindow *search = window()->searchController()->searchWindow();
    QVERIFY(QTest::qWaitForWindowExposed(search));
    QVERIFY(search->field()->hasFocus());
    QTest::keyClicks(search->field(), u"harbour"_s);
    // "harbour" is in the Inbox subject, in the body of Sent's 1.html and in the body of Removed's
    // message; Sent's 0.html lacks it.
    QVERIFY(QTest::qWaitFor([&] { return search->resultCount() == 3; }, 20000));
    // By folder: Inbox, Sent, Trash.
    QCOMPARE(search->results()->topLevelItemCount(), 3);
    QCOMPARE(search->results()->topLevelItem(0)->text(0), u"Inbox (1)"_s);
    QCOMPARE(search->results()->topLevelItem(1)->text(0), u"Sent (1)"_s);
    QCOMPARE(search->results()->topLevelItem(2)->text(0), u"Trash (1)"_s);

    search->field()->clear();
    QTest::keyClicks(search->field(), u"pelican"_s);
    // Only Sent's 1.html: its text has "pelicans" and "Pélican", and its script holds "pelican"
    // too.
    QVERIFY(QTest::qWaitFor([&] { return search->resultCount() == 1; }, 20000));
    QSignalSpy highlighted(window()->viewer(), &MessageViewer::highlighted);
    search->openResult(0);
    // Opening the result lists Sent and selects list row 2, which is 1.html, and marks only that
    // message.
    QCOMPARE(window()->listController()->listedFolder(), MessageFolder::Sent);
    QCOMPARE(window()->state().CurrentRow, 2);
    QCOMPARE(markedFiles(), QStringList{u"1.html"_s});
    QVERIFY(highlighted.wait(20000));
    // "pelicans" and "Pélican" in the text; the script's word is no text.
    QCOMPARE(highlighted.first().first().toInt(), 2);
    QCOMPARE(window()->viewer()->shownMessageFile(),
             QFileInfo(m_fixture->folder(MessageFolder::Sent) + u"/1.html"_s).absoluteFilePath());
}

ZENTRIO_BROWSER_TEST_MAIN(TestQuickFilter)
#include "tst_quickfilter.moc"
