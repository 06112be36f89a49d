// Pictures of the settings dialog and of messages being composed (a reply, a
// new message with attachments, a forward), for looking at the forms as a
// user sees them. Usage: zentrio_formshots <folder>
// Works over a throw-away data directory with two accounts and two messages.

#include "app/compose/AttachmentBar.h"
#include "app/compose/ComposeWindow.h"
#include "app/store/MessageListModel.h"
#include "app/settings/SettingsDialog.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/MessageListView.h"
#include "app/window/MessageViewer.h"
#include "app/window/ProgramWindows.h"
#include "app/window/ZentrioApplication.h"
#include "tests/support/BuiltDriver.h"
#include "common/TextFile.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

void put(const QString &path, const QByteArray &bytes)
{
    TextFile::writeAtomically(path, bytes);
}

// Builds a data directory with two accounts and two Inbox messages; the second header line of
// 1.html names the two files put into its directory 1/, of 380 KB and 31 KB.
void prepare(const DataDirectory &data)
{
    data.createLayout();
    put(data.settingsFile(QStringLiteral("accounts.txt")),
        "Home\r\nanna@webmail.test\r\nanna2026\r\nWork\r\nanna.archer@office.test\r\nsecret\r\n");
    put(data.settingsFile(QStringLiteral("Autorization.txt")), "0\r\n0\r\n1\r\n1\r\n0\r\n1\r\n15\r\n");
    put(data.settingsFile(QStringLiteral("adr_history.txt")), "ben@webmail.test\r\n");
    put(data.folderPath(MessageFolder::Inbox) + QStringLiteral("/0.html"),
        "<!>\r\n<!>\r\n<!>\r\n<!|ben@webmail.test|Ben Baker0>\r\n<!Lunch on Friday>\r\n<!Mar 14>\r\n<!1KB>\r\n"
        "<p>Hi Anna,</p><p>shall we meet for lunch on Friday at noon?<br>The usual place.</p><p>Ben</p>\r\n");
    const QString inbox = data.folderPath(MessageFolder::Inbox);
    put(inbox + QStringLiteral("/1.html"),
        "<!>\r\n<!Q3 report.pdf|figures & notes.xlsx|>\r\n<!>\r\n<!carla@studio.test|Carla Mendes1>\r\n"
        "<!Q&amp;A: the quarterly report>\r\n<!Mar 15>\r\n<!412KB>\r\n"
        "<p>Hello Anna,</p><p>here are the report and the figures we spoke about.</p><p>Carla</p>\r\n");
    QDir().mkpath(inbox + QStringLiteral("/1"));
    put(inbox + QStringLiteral("/1/Q3 report.pdf"), QByteArray(380 * 1024, 'p'));
    put(inbox + QStringLiteral("/1/figures & notes.xlsx"), QByteArray(31 * 1024, 'x'));
}

// Files as a user attaches them from the home folder.
QStringList userFiles(const QDir &folder)
{
    // Sizes run from 812 bytes up to 3 * 1024 * 1024 + 300 * 1024 = 3,460,300 bytes, so the
    // attachment bar shows small and large files.
    const QList<std::pair<QString, qint64>> files = {
        {QStringLiteral("Holiday photos.zip"), 3 * 1024 * 1024 + 300 * 1024},
        {QStringLiteral("Itinerary.pdf"), 84 * 1024},
        {QStringLiteral("packing list.txt"), 812},
        {QStringLiteral("Tickets (return).pdf"), 142 * 1024},
    };
    QStringList paths;
    for (const auto &[name, size] : files) {
        put(folder.filePath(name), QByteArray(size, 'a'));
        paths.append(folder.filePath(name));
    }
    return paths;
}

// Shows the window as the user would see it and saves its picture.
bool shoot(ComposeWindow *compose, const QString &path)
{
    // Gives the window time to be laid out and painted before its picture is taken.
    QTest::qWait(600);
    const bool saved = compose->grab().save(path);
    // Closed unsaved: the closing question is answered No.
    QTimer::singleShot(100, compose, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::No)->click();
    });
    compose->close();
    QTest::qWait(200);
    // A success needs the picture saved and the window no longer composing, which shows the
    // question was answered.
    return saved && !compose->isComposing();
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt takes this attribute only when it is set before the application object is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zentrio_formshots <folder>\n");
        return 2;
    }
    const QDir target(QString::fromLocal8Bit(argv[1]));
    // The temporary directory and everything in it are removed when main returns.
    QTemporaryDir dir;
    const DataDirectory data(dir.path());
    prepare(data);
    const auto driver = BuiltDriver::load();
    ProgramWindows windows(data, *driver);
    MainWindow *main = windows.mainWindow();
    main->show();
    if (!QTest::qWaitForWindowExposed(main))
        qWarning("The main window was not shown; its pictures may be empty");

    bool ok = true;
    SettingsDialog *settings = windows.settingsDialog();
    // exec blocks in the dialog's own loop, so the shot is scheduled first; it picks the second
    // account, takes the picture and rejects, which ends exec.
    QTimer::singleShot(300, settings, [&] {
        settings->accountBox()->setCurrentIndex(1);
        QTest::qWait(200);
        ok &= settings->grab().save(target.filePath(QStringLiteral("settings.png")));
        settings->reject();
    });
    settings->exec();

    MessageListView *list = main->listView();
    ComposeWindow *compose = windows.composeWindow();
    // Selects a message by clicking a cell in column 4, then waits for the viewer to show it
    // before replying.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellRect(1, 4).center());
    QTest::qWait(1500);
    main->commands()->toolReply->trigger();
    // Puts the typed text in front of whatever the reply form already holds.
    compose->bodyEdit()->moveCursor(QTextCursor::Start);
    compose->bodyEdit()->insertPlainText(QStringLiteral("Hi Ben,\n\nFriday at noon suits me. See you there!\n\nAnna"));
    ok &= shoot(compose, target.filePath(QStringLiteral("reply.png")));

    main->commands()->toolNewMessage->trigger();
    compose->setToText(QStringLiteral("ben@webmail.test"));
    compose->subjectEdit()->setText(QStringLiteral("Our trip in May"));
    compose->setBody(QStringLiteral("Hi Ben,\n\nthe photos, the tickets and the plan are attached.\n\nAnna"));
    // The attached files are written into the temporary directory, so they go with it.
    compose->setAttachments(userFiles(QDir(dir.path())));
    ok &= shoot(compose, target.filePath(QStringLiteral("attachments.png")));

    // The message with the attachments.
    const QList<MessageRow> &rows = list->listModel()->rows();
    // The list's order is not fixed, so the message is found by its file name in the model and its
    // index is turned into a list row with toListRow.
    for (int i = 0; i < rows.size(); ++i) {
        if (rowFileName(rows.at(i)) == QStringLiteral("1.html"))
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellRect(MessageListModel::toListRow(i), 4).center());
    }
    QTest::qWait(1200);
    main->commands()->toolForward->trigger();
    compose->setToText(QStringLiteral("ben@webmail.test"));
    ok &= shoot(compose, target.filePath(QStringLiteral("forward.png")));
    // Exits with 0 only when every picture was saved and every compose window closed.
    return ok ? 0 : 1;
}
