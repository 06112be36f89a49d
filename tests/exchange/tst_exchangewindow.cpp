/*
 * Drives the real main window through WindowFixture: the file dialogs of ExchangeCommands are
 * replaced by choosers given to setChoosers, each job is awaited on the finished signal, and the
 * user's notices are read back from the fixture. The enable state of the commands is refreshed by
 * emitting the list menu's aboutToShow, as opening the menu would. The last two tests open
 * MessageFileWindow alone on a file in a temporary directory, with no store or main window. The
 * import test and the viewer test share one message, Eml.
 */
#include "app/store/MessageListModel.h"
#include "app/window/ExchangeCommands.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MessageFileWindow.h"
#include "app/window/ViewerPage.h"
#include "app/window/ViewerProfile.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QLineEdit>
#include <QToolButton>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// An HTML part with a remote image and a script, both of which the viewer must block, and one text
// attachment, which gives the "1 attachment" of the import notice.
const QByteArray Eml = "From: Ann <ann@example.org>\nSubject: Minutes of the meeting\n"
                       "Date: Tue, 3 Mar 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
                       "Content-Type: multipart/mixed; boundary=\"b1\"\n\n"
                       "--b1\nContent-Type: text/html; charset=utf-8\n\n"
                       "<p>See <img src=\"http://tracker.example/pixel.gif\"> the notes</p>"
                       "<script>document.title='ran'</script>\n"
                       "--b1\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"notes.txt\"\n\nnotes\n"
                       "--b1--\n";

// Null when the window holds no ExchangeCommands, which each caller checks before use.
ExchangeCommands *exchangeOf(MainWindow *window)
{
    return window->findChild<ExchangeCommands *>();
}

} // namespace

// The window's side of export and import: the commands enable as they can
// run, the work runs behind a progress dialog whose Cancel leaves no file cut
// off, the list shows what came in; and a message file opened from the
// desktop is shown with the viewer's protections.
class TestExchangeWindow : public QObject
{
    Q_OBJECT

private slots:
    void importListsTheNewMessages()
    {
        WindowFixture fixture;
        QTemporaryDir in;
        QVERIFY(fixture.isValid() && in.isValid());
        QVERIFY(TestFiles::write(in.filePath(QStringLiteral("m.eml")), Eml));
        QVERIFY(fixture.openWindows());
        MainWindow *window = fixture.mainWindow();
        ExchangeCommands *exchange = exchangeOf(window);
        QVERIFY(exchange);
        // An empty list still shows one blank row, so row 0 exists but has no subject.
        QCOMPARE(window->listModel()->cell(0, MessageColumn::Subject), QString()); // the empty list's blank row
        // Only the third chooser is set, and it returns the one file to import; the other two stay
        // empty.
        exchange->setChoosers({{}, {}, [&] { return QStringList{in.filePath(QStringLiteral("m.eml"))}; }});
        QSignalSpy finished(exchange, &ExchangeCommands::finished);
        exchange->importMessages->trigger();
        QVERIFY(finished.wait(30000));
        // The notice counts the message and its notes.txt attachment and names the folder it went
        // into.
        QCOMPARE(fixture.takeNotices().value(0), QStringLiteral("Imported 1 message, 1 attachment into Inbox."));
        // The imported message takes the place of the blank row, so there is exactly one row.
        QCOMPARE(window->listModel()->rowCount(), 1);
        QCOMPARE(window->listModel()->cell(0, MessageColumn::Subject), QStringLiteral("Minutes of the meeting"));
        // Once the job has finished, the command is enabled again.
        QVERIFY(exchange->importMessages->isEnabled());
    }

    void markedExportNeedsMarkedMessagesAndCancelLeavesNoFile()
    {
        WindowFixture fixture;
        QTemporaryDir out;
        QVERIFY(fixture.isValid() && out.isValid());
        // A thousand messages, so that the export is still running when Cancel is emitted.
        QVERIFY(ExchangeFixture::fillGenerated(fixture.folder(MessageFolder::Inbox), 1000));
        QVERIFY(fixture.openWindows());
        MainWindow *window = fixture.mainWindow();
        ExchangeCommands *exchange = exchangeOf(window);
        QVERIFY(exchange);
        emit window->commands()->listMenu->aboutToShow();
        // Nothing is marked, so both marked exports are disabled while the folder export stays
        // enabled.
        QVERIFY(!exchange->listExportMarkedMbox->isEnabled());
        QVERIFY(!exchange->exportMarkedEml->isEnabled());
        QVERIFY(exchange->exportFolderMbox->isEnabled());

        const QString target = out.filePath(QStringLiteral("Inbox.mbox"));
        // The first chooser receives a suggested name and returns the save path; here it always
        // returns the same target.
        exchange->setChoosers({[&](const QString &) { return target; }, {}, {}});
        QSignalSpy finished(exchange, &ExchangeCommands::finished);
        exchange->exportFolderMbox->trigger();
        // The job runs in the background: trigger returns while it is still running.
        QVERIFY(exchange->running());
        // One job at a time.
        emit window->commands()->listMenu->aboutToShow();
        QVERIFY(!exchange->exportFolderMbox->isEnabled());
        // Emitting canceled stands for the user pressing the progress dialog's Cancel.
        emit exchange->progressDialog()->canceled();
        QVERIFY(finished.wait(60000));
        const auto report = finished.at(0).at(0).value<ExchangeReport>();
        QVERIFY(report.cancelled);
        // Hidden files are listed too, so a half-written temporary file left behind would also
        // fail this check.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(fixture.takeNotices().value(0).endsWith(QStringLiteral("(stopped).")));

        // Uncancelled, the file comes whole.
        exchange->exportFolderMbox->trigger();
        QVERIFY(finished.wait(120000));
        // The second emission, at index 1, belongs to the uncancelled run, which writes all 1000
        // messages.
        QCOMPARE(finished.at(1).at(0).value<ExchangeReport>().messages, 1000);
        QVERIFY(QFileInfo(target).size() > 0);
    }

    void aMessageFileIsShownWithTheViewersProtections()
    {
        QTemporaryDir in;
        QVERIFY(in.isValid());
        QVERIFY(TestFiles::write(in.filePath(QStringLiteral("m.eml")), Eml));
        MessageFileWindow window(in.filePath(QStringLiteral("m.eml")));
        // The window lives on the stack; if it deleted itself on close, it would be deleted twice.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY2(window.problem().isEmpty(), qPrintable(window.problem()));
        QCOMPARE(window.headerStrip()->subjectField()->text(), QStringLiteral("Minutes of the meeting"));
        // The attachment makes the save button visible.
        QVERIFY(window.headerStrip()->saveAttachmentsButton()->isVisibleTo(&window));
        auto *page = qobject_cast<ViewerPage *>(window.view()->page());
        QVERIFY(page);
        QVERIFY(!page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
        auto *profile = qobject_cast<ViewerProfile *>(page->profile());
        QVERIFY(profile);
        // The profile refuses both the remote image and the message file's own URL.
        QVERIFY(!profile->allows(QUrl(QStringLiteral("http://tracker.example/pixel.gif"))));
        QVERIFY(!profile->allows(QUrl::fromLocalFile(in.filePath(QStringLiteral("m.eml")))));
        QSignalSpy loaded(window.view(), &QWebEngineView::loadFinished);
        // The check on the title only means something once the page has finished loading.
        QVERIFY(loaded.wait(30000));
        // The script in Eml would set the title to "ran".
        QVERIFY(window.view()->title() != QStringLiteral("ran"));
    }

    void anUnreadableMessageFileSaysWhy()
    {
        QTemporaryDir in;
        QVERIFY(in.isValid());
        // A multipart message without a closing boundary, with its last part cut short.
        QVERIFY(TestFiles::write(in.filePath(QStringLiteral("cut.eml")),
                                 "From: a@b\nSubject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"z\"\n\n"
                                 "--z\nContent-Type: text/plain\n\nhello\n--z\nContent-Type: application/pdf\n\nAAAA"));
        MessageFileWindow window(in.filePath(QStringLiteral("cut.eml")));
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY(window.problem().contains(QStringLiteral("cut off")));
        // No file is shown, and the view is hidden, so only the problem text reaches the user.
        QVERIFY(window.shownFile().isEmpty());
        QVERIFY(!window.view()->isVisibleTo(&window));
    }
};

ZENTRIO_BROWSER_TEST_MAIN(TestExchangeWindow)
#include "tst_exchangewindow.moc"
