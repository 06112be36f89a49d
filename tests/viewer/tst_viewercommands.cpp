/*
 * Tests the viewer commands built directly over a ListWindow's widgets and list controller,
 * without the main window around them. Each test starts from a new fixture with one inbox message,
 * 0.html, and an attachment folder 0 that holds plan.pdf and an unlisted extra.txt. The inbox is
 * then listed and the host shown. File dialogs are answered either by a polling timer or by an
 * injected save chooser, and both count every dialog in m_dialogs. QDesktopServices hands file
 * URLs to FolderCatcher instead of opening them, and the fixture's notices show what a command
 * refused.
 */
#include "app/ui/ErrorBoundary.h"
#include "app/window/HeaderStrip.h"
#include "app/window/MessageListController.h"
#include "app/window/MessageViewer.h"
#include "app/window/ViewerCommands.h"
#include "tests/support/WindowTestMain.h"
#include "tests/support/ListWindow.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPointer>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTest>
#include <QTimer>

// Collects the folders handed to the system instead of opening a file manager.
class FolderCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this slot by the name "open" registered in initTestCase, so the slot
    // must keep that name and take a QUrl.
    void open(const QUrl &url) { opened << url; }
};

// The viewer commands on their own, over the list's parts and controller:
// what they act on (the current message and nothing else) and where they
// refuse to write.
class TestViewerCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void withoutAChosenMessageNothingHappens();
    void saveAsRefusesTheMailFolders_data();
    void saveAsRefusesTheMailFolders();
    void viewAttachmentsStagesTheCurrentMessagesFiles();

private:
    // Builds a path inside the Inbox folder; for example, inbox("0/plan.pdf") gives "<inbox
    // folder>/0/plan.pdf".
    QString inbox(const QString &name) const { return m_data.folderPath(MessageFolder::Inbox) + u'/' + name; }
    // Chooses a list row and waits until the viewer has loaded its page.
    bool choose(int row);

    // The data directory and the notices the commands give.
    std::unique_ptr<WindowFixture> m_fixture;
    DataDirectory m_data;
    std::unique_ptr<ListWindow> m_parts;
    ListWidgets m_widgets;
    MessageListController *m_list = nullptr;
    ViewerCommands *m_commands = nullptr;
    FolderCatcher m_catcher;
    // The next file dialog is answered with this path; every dialog counts.
    QString m_dialogAnswer;
    int m_dialogs = 0;
    // Remembers the dialog already answered, so a later tick while it is still visible neither
    // counts it again nor answers it twice; the QPointer becomes null once that dialog is
    // destroyed.
    QPointer<QFileDialog> m_answeredDialog;
    QTimer m_dialogPoll;
};

void TestViewerCommands::initTestCase()
{
    // The timer is only configured here; a test starts it when it needs real dialogs answered, and
    // cleanup stops it.
    m_dialogPoll.setInterval(20);
    connect(&m_dialogPoll, &QTimer::timeout, this, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        // Naming a file that exists, the dialog asks whether to replace it;
        // the answer is yes, so that the command's own refusal is what shows.
        if (auto *question = qobject_cast<QMessageBox *>(modal)) {
            if (QAbstractButton *yes = question->button(QMessageBox::Yes))
                yes->click();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // Ticks with no visible, unanswered file dialog do nothing.
        if (!dialog || !dialog->isVisible() || dialog == m_answeredDialog)
            return;
        m_answeredDialog = dialog;
        ++m_dialogs;
        dialog->selectFile(m_dialogAnswer);
        // Queued, so accept runs from the event loop after this tick returns and the selected file
        // is already set.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    // Every file URL opened through QDesktopServices now reaches m_catcher.open for the rest of
    // the run; cleanupTestCase removes the handler.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
}

void TestViewerCommands::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestViewerCommands::init()
{
    // A new fixture per test gives each test its own data directory and notice list.
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
    m_data = m_fixture->data();
    QVERIFY(QDir(m_data.folderPath(MessageFolder::Inbox)).mkpath(QStringLiteral("0")));
    QVERIFY(TestFiles::write(inbox(QStringLiteral("0/plan.pdf")), "plan"));
    // extra.txt sits in the message's folder but is not named in the message's attachment field
    // "plan.pdf|", so the staging test can show that only listed files are copied.
    QVERIFY(TestFiles::write(inbox(QStringLiteral("0/extra.txt")), "not listed"));
    QVERIFY(TestFiles::write(inbox(QStringLiteral("0.html")),
                 messageBytes({{}, QStringLiteral("plan.pdf|"), {}, QStringLiteral("ann@zentrio.test|Ann1"),
                               QStringLiteral("Plan"), QStringLiteral("Mar 1"), QStringLiteral("1KB")},
                              QStringLiteral("<p>The plan.</p>\r\n"))));

    // The catcher and the dialog count are members that outlive each test, so they are reset here.
    m_catcher.opened.clear();
    m_dialogs = 0;

    m_parts = std::make_unique<ListWindow>(m_data, QSize(800, 700));
    QMainWindow *host = m_parts->host();
    m_widgets = m_parts->widgets();
    m_list = m_parts->list();
    m_commands = new ViewerCommands(m_data, m_widgets, m_list, host);
    // A real dialog may still be reading its folder when a file is selected
    // in it, and then answers with the name it suggested instead.
    m_commands->setSaveChooser([this](QWidget *, const QString &, const QString &, QString *) {
        ++m_dialogs;
        return m_dialogAnswer;
    });
    // After listing, nothing is chosen yet; row 1 is the first message, which choose(1) relies on.
    m_list->listFolder(MessageFolder::Inbox, ListMode::Full);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host));
}

void TestViewerCommands::cleanup()
{
    m_dialogPoll.stop();
    m_parts.reset();
    m_fixture.reset();
}

bool TestViewerCommands::choose(int row)
{
    // The spy exists before the selection so that a load finishing during selectRow is still
    // caught.
    QSignalSpy loaded(m_widgets.viewer, &QWebEngineView::loadFinished);
    m_list->selectRow(row, MessageColumn::Subject, false, MessageListController::Origin::User);
    // Waits up to 10 s and returns false on timeout, so the caller's QVERIFY fails instead of
    // hanging.
    return QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 10000);
}

void TestViewerCommands::withoutAChosenMessageNothingHappens()
{
    // A file already staged must survive: with no message chosen, viewAttachments must not clear
    // the attachments folder.
    QVERIFY(TestFiles::write(m_data.attachmentsPath() + QStringLiteral("/kept.doc"), "kept"));
    // With the poll running, any real file dialog would be counted as well as any call to the save
    // chooser.
    m_dialogPoll.start();
    m_commands->saveMessageAs();
    m_commands->saveAttachments();
    m_commands->viewAttachments();
    QCOMPARE(m_dialogs, 0);
    QVERIFY(m_catcher.opened.isEmpty());
    QCOMPARE(readFixture(m_data.attachmentsPath() + QStringLiteral("/kept.doc")), QByteArray("kept"));
    QVERIFY(m_fixture->notices().isEmpty());
}

void TestViewerCommands::saveAsRefusesTheMailFolders_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("over the message") << QStringLiteral("MAIL/INBOX/0.html");
    QTest::newRow("beside it") << QStringLiteral("MAIL/INBOX/copy.mhtml");
    QTest::newRow("the mail root") << QStringLiteral("MAIL/copy.mhtml");
    // SETTINGS/.. leads back to the root, so this path ends in MAIL/SENT; the refusal has to hold
    // for the resolved location, not just for the text prefix.
    QTest::newRow("by a detour") << QStringLiteral("SETTINGS/../MAIL/SENT/copy.html");
}

void TestViewerCommands::saveAsRefusesTheMailFolders()
{
    QFETCH(QString, relativePath);
    QVERIFY(choose(1));
    const QByteArray stored = readFixture(inbox(QStringLiteral("0.html")));
    // The answer is an absolute path under the data root, built from the row's relative path.
    m_dialogAnswer = m_data.root() + u'/' + relativePath;
    m_commands->saveMessageAs();
    // Exactly one question is asked: the command refuses after the first answer instead of asking
    // again.
    QCOMPARE(m_dialogs, 1);
    QCOMPARE(m_fixture->notices(), QStringList{QStringLiteral("Choose a folder outside the mail folders.")});
    // The stored message keeps its bytes, even for the row that names 0.html itself.
    QCOMPARE(readFixture(inbox(QStringLiteral("0.html"))), stored);
    QVERIFY(!QFileInfo::exists(m_data.root() + QStringLiteral("/MAIL/INBOX/copy.mhtml")));
}

void TestViewerCommands::viewAttachmentsStagesTheCurrentMessagesFiles()
{
    // A leftover file is cleared by staging, so afterwards plan.pdf alone remains in the folder.
    QVERIFY(TestFiles::write(m_data.attachmentsPath() + QStringLiteral("/left over.doc"), "old"));
    QVERIFY(choose(1));
    // The request goes out from the header strip rather than through a direct call, so the
    // connection from the strip to the commands is covered too.
    m_widgets.headerStrip->viewAttachmentsRequested();
    QCOMPARE(QDir(m_data.attachmentsPath()).entryList(QDir::Files), QStringList{QStringLiteral("plan.pdf")});
    // Exactly one URL is opened: the attachments folder itself, not the staged file.
    QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl::fromLocalFile(m_data.attachmentsPath())});
    QVERIFY(m_fixture->notices().isEmpty());
}

ZENTRIO_WINDOW_TEST_MAIN(TestViewerCommands)

#include "tst_viewercommands.moc"
