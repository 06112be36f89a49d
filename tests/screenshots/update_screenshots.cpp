// Pictures of the update windows for a person to look at: the "Renovation"
// dialog and the driver download's progress.
//
//   update_screenshots <folder>
//
// Runs off-screen against the local service in process.

#include "app/update/UpdateController.h"
#include "app/update/UpdateScheduleDialog.h"
#include "app/window/MainWindowState.h"
#include "common/TextFile.h"
#include "tests/update/UpdateServiceFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

// Saves three pictures into the folder given as the first argument: the schedule dialog, the
// question that the update check asks, and the download's progress. The schedule dialog reads a
// file in a temporary data directory, and a timer captures the dialog and then hides it, which
// ends the loop that waits on it. The controller is then pointed at the in-process service, and a
// polling timer answers Yes and captures the progress dialog.
int main(int argc, char *argv[])
{
    WebmailServer::ignoreBrokenPipes();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: update_screenshots <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    UpdateServiceFixture service;
    QTemporaryDir temp;
    if (!service.startPublishing() || !temp.isValid())
        return 1;
    MainWindowState state;
    state.DataDirectory = DataDirectory(temp.path());
    state.DataDirectory.createLayout();
    TextFile::writeAtomically(state.DataDirectory.settingsFile(u"update.txt"_s), "01.03.2026\r\nOnce at week\r\n");

    QWidget window;
    window.resize(640, 480);
    window.show();

    UpdateScheduleDialog dialog(state.DataDirectory, &window);
    dialog.show();
    dialog.activateWindow();
    QTimer::singleShot(300, &dialog, [&] {
        dialog.grab().save(out.filePath(u"renovation.png"_s));
        dialog.hide();
    });
    // Runs events until the timer above has saved and hidden the dialog, about 300 ms after it is
    // shown.
    while (dialog.isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    DeploymentValues deployment = DeploymentValues::defaults();
    deployment.UpdateAddress = service.infoAddress();
    deployment.UpdatePublicKey = UpdateTestKeys::PublicKey;
    UpdateController controller(state, deployment, &window);
    service.switchTo("newer", 120);
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box->grab().save(out.filePath(u"update-question.png"_s));
            box->button(QMessageBox::Yes)->click();
            return;
        }
        QProgressDialog *progress = controller.progressDialog();
        // Past a third of the download: with a maximum of 300, a value of 101 gives 303 > 300 and
        // is taken, while 100 gives 300 and is not.
        if (progress->isVisible() && progress->value() * 3 > progress->maximum()) {
            progress->grab().save(out.filePath(u"update-progress.png"_s));
            watch.stop();
            progress->cancel();
            emit progress->canceled();
        }
    });
    watch.start();
    // The timer can fire only while this call pumps events, since no event loop runs after it, so
    // every answer and picture happens inside it.
    controller.checkForUpdate();
    service.server->stop();
    std::printf("pictures in %s\n", qPrintable(out.absolutePath()));
    return 0;
}
