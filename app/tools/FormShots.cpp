// Pictures of the settings dialog and of a reply being composed, for looking
// at the forms as a user sees them. Usage: zentrio_formshots <folder>
// Works over a throw-away data directory with two accounts and one message.

#include "app/compose/ComposeWindow.h"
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
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zentrio_formshots <folder>\n");
        return 2;
    }
    const QDir target(QString::fromLocal8Bit(argv[1]));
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
    QTimer::singleShot(300, settings, [&] {
        settings->accountBox()->setCurrentIndex(1);
        QTest::qWait(200);
        ok &= settings->grab().save(target.filePath(QStringLiteral("settings.png")));
        settings->reject();
    });
    settings->exec();

    MessageListView *list = main->listView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellRect(1, 4).center());
    QTest::qWait(1500);
    ComposeWindow *compose = windows.composeWindow();
    QTimer::singleShot(1500, compose, [&] {
        compose->bodyEdit()->moveCursor(QTextCursor::Start);
        compose->bodyEdit()->insertPlainText(QStringLiteral("Hi Ben,\n\nFriday at noon suits me. See you there!\n\nAnna"));
        QTest::qWait(300);
        ok &= compose->grab().save(target.filePath(QStringLiteral("reply.png")));
        compose->setMode(ComposeWindow::Mode::NewMessage);
        // Leaves without the closing question.
        compose->hide();
        QMetaObject::invokeMethod(compose, "finished");
    });
    main->commands()->toolReply->trigger();
    return ok ? 0 : 1;
}
