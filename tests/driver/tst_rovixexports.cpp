/*
 * Loads the built library at run time with QLibrary and drives one window only through its C
 * exports. CreateForm makes the window for a shown host, CheckMail and SendMail refuse while no
 * account has been read, and FreeForm destroys the window. Each modal notice is answered by a
 * zero-delay timer queued before the call. The timer can only fire once the call runs an event
 * loop, and a modal box does, so the timer reads the box's text and closes it.
 */
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QLibrary>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <cstdint>

using namespace Qt::StringLiterals;

// The library loaded by name as the program loads it, through its five exports
// only.
class tst_RovixExports : public QObject
{
    Q_OBJECT

private slots:
    void exportsDriveOneWindow();
};

void tst_RovixExports::exportsDriveOneWindow()
{
    QLibrary library(QString::fromUtf8(ROVIX_LIBRARY_PATH));
    // The error string goes into the failure message, so a library that cannot be found or loaded
    // shows its reason in the test log.
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    using CreateFormFn = void *(*)(std::uintptr_t);
    using CheckMailFn = std::uint8_t (*)();
    using SendMailFn = std::uint8_t (*)(std::int32_t);
    using FreeFormFn = void (*)();
    // resolve only looks up the name; nothing checks these signatures, so each alias has to match
    // the export it is cast to.
    auto createForm = reinterpret_cast<CreateFormFn>(library.resolve("CreateForm"));
    auto checkMail = reinterpret_cast<CheckMailFn>(library.resolve("CheckMail"));
    auto sendMail = reinterpret_cast<SendMailFn>(library.resolve("SendMail"));
    auto freeForm = reinterpret_cast<FreeFormFn>(library.resolve("FreeForm"));
    QVERIFY(createForm && checkMail && sendMail && freeForm);
    // Only its presence is checked; this export is never called here.
    QVERIFY(library.resolve("VisibleForm"));

    // Before a window exists there is nothing to run.
    QCOMPARE(checkMail(), std::uint8_t(0));

    QWidget host;
    host.show();
    // The host's native handle goes in as an integer, and the window comes back as an untyped
    // pointer that starts hidden.
    auto *window = static_cast<QWidget *>(createForm(std::uintptr_t(host.winId())));
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    // A second create, even with a zero handle, hands back the same window rather than a new one.
    QCOMPARE(static_cast<QWidget *>(createForm(0)), window);

    // No account has been read: the check refuses with its modal notice.
    QString notice;
    // Finds the box through Qt's standard object name for a message box label, keeps its text,
    // then closes the box so checkMail can return.
    QTimer::singleShot(0, &host, [&notice] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s))
                notice = label->text();
            box->close();
        }
    });
    QCOMPARE(checkMail(), std::uint8_t(0));
    QCOMPARE(notice, u"Please first create account!"_s);
    auto *status = window->findChild<QLabel *>(u"statusLine"_s);
    QVERIFY(status);
    QCOMPARE(status->text(), u"Account record is not created"_s);
    // A send without an account refuses with the same notice.
    notice.clear();
    QTimer::singleShot(0, &host, [&notice] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s))
                notice = label->text();
            box->close();
        }
    });
    QCOMPARE(sendMail(0), std::uint8_t(0));
    QCOMPARE(notice, u"Please first create account!"_s);
    QCOMPARE(status->text(), u"Account record is not created"_s);

    // QPointer turns null when the widget is deleted, which is how the test shows that FreeForm
    // destroyed the window and did not just hide it.
    QPointer<QWidget> watched(window);
    freeForm();
    QVERIFY(watched.isNull());
    QCOMPARE(checkMail(), std::uint8_t(0));
}

ZENTRIO_BROWSER_TEST_MAIN(tst_RovixExports)

#include "tst_rovixexports.moc"
