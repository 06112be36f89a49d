// A new user of an installed copy: the build installed into a temporary
// prefix, a fresh home, no service address anywhere. The first-start step
// takes the first account together with the service's web address (a local
// service on a free port), and Check mail stores its mail; a second account
// on a service of its own (a second instance) stores its own mail; a message
// sent from each account reaches that account's service alone. The program's
// windows run in this process over the installed driver, as the installed
// program runs them.
#include "app/compose/HandOffFile.h"
#include "app/driver/DriverLibrary.h"
#include "app/settings/ServicePanel.h"
#include "app/settings/SettingsDialog.h"
#include "app/store/InstallationSetup.h"
#include "app/ui/ErrorBoundary.h"
#include "app/window/MailCheckController.h"
#include "app/window/MainCommands.h"
#include "app/window/MainWindow.h"
#include "app/window/ProgramWindows.h"
#include "common/DriverFileNames.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "service/WebmailServer.h"
#include "tests/support/ModalAnswers.h"

#include <httplib.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// One instance of the local service, as a program of its own.
struct ServiceProcess
{
    QProcess process;
    int port = 0;
    std::string token;

    bool start(const QString &tokenFile, const std::string &tokenText)
    {
        token = tokenText;
        TextFile::writeAtomically(tokenFile, QByteArray::fromStdString(token) + "\n");
        process.start(QStringLiteral(SERVICE_PROGRAM), {u"--port"_s, u"0"_s, u"--data"_s, QStringLiteral(DEMO_DATA_FILE),
                                                       u"--admin-token-file"_s, tokenFile});
        if (!process.waitForReadyRead(20000))
            return false;
        const auto match = QRegularExpression(u"^listening on http://127\\.0\\.0\\.1:(\\d+)$"_s)
                               .match(QString::fromLocal8Bit(process.readLine()).trimmed());
        port = match.hasMatch() ? match.captured(1).toInt() : 0;
        return port > 0;
    }
    QString address() const { return u"http://127.0.0.1:%1"_s.arg(port); }
    QJsonObject state() const
    {
        httplib::Client client("127.0.0.1", port);
        const auto result = client.Get("/_admin/state", {{"Authorization", WebmailServer::adminAuthorization(token)}});
        return result && result->status == 200
                   ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object()
                   : QJsonObject();
    }
    int signInAttempts(const QString &address) const
    {
        for (const QJsonValue &account : state().value(u"accounts"_s).toArray()) {
            if (account.toObject().value(u"address"_s).toString() == address)
                return account.toObject().value(u"signInAttempts"_s).toInt();
        }
        return -1;
    }
    int sessions() const { return int(state().value(u"sessions"_s).toArray().size()); }
    bool post(const std::string &path, const QJsonObject &body) const
    {
        httplib::Client client("127.0.0.1", port);
        const auto result = client.Post(path, {{"Authorization", WebmailServer::adminAuthorization(token)}},
                                        QJsonDocument(body).toJson().toStdString(), "application/json");
        return result && result->status == 200;
    }
    QStringList sentSubjects() const
    {
        QStringList subjects;
        for (const QJsonValue &sent : state().value(u"sent"_s).toArray())
            subjects.append(sent.toObject().value(u"subject"_s).toString());
        return subjects;
    }
    void stop()
    {
        process.terminate();
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstStartThenTwoServices();
    void cleanupTestCase();

private:
    // While the settings dialog is open: once it shows the account `name`,
    // fills in its address, password and, when given, its own service (or
    // the installation's web address), and presses "Ok".
    void fillSettingsWhenShown(const QString &name, const QString &email, const QString &password,
                               const QString &installationAddress, const QString &ownService);
    int inboxMessages() const;
    void send(int accountIndex, const AccountEntry &account, const QString &subject);

    QTemporaryDir m_prefix;
    QTemporaryDir m_home;
    DataDirectory m_data;
    std::array<ServiceProcess, 2> m_services;
    std::unique_ptr<DriverLibrary> m_driver;
    std::unique_ptr<ProgramWindows> m_windows;
    QStringList m_notices;
    bool m_filled = false;
};

void TestFirstStart::initTestCase()
{
    QVERIFY(m_prefix.isValid() && m_home.isValid());
    QProcess install;
    install.start(u"cmake"_s, {u"--install"_s, QStringLiteral(BUILD_DIR), u"--prefix"_s, m_prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QCOMPARE(install.exitCode(), 0);
    QVERIFY(m_services[0].start(m_home.filePath(u"token-1"_s), "first-instance-token-0001"));
    QVERIFY(m_services[1].start(m_home.filePath(u"token-2"_s), "second-instance-token-0002"));
    QVERIFY(m_services[0].port != m_services[1].port);
    ErrorBoundary::setNoticeHandler([this](ErrorBoundary::NoticeKind, const QString &text) { m_notices.append(text); });
}

void TestFirstStart::cleanupTestCase()
{
    if (m_windows) {
        m_windows->mainWindow()->exitProgram();
        m_windows.reset();
    }
    m_driver.reset();
    for (ServiceProcess &service : m_services)
        service.stop();
    ErrorBoundary::setNoticeHandler({});
}

int TestFirstStart::inboxMessages() const
{
    return QDir(m_data.folderPath(MessageFolder::Inbox)).entryList({u"*.html"_s}, QDir::Files).size();
}

void TestFirstStart::fillSettingsWhenShown(const QString &name, const QString &email, const QString &password,
                                           const QString &installationAddress, const QString &ownService)
{
    m_filled = false;
    auto *poll = new QTimer(this);
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, this, [=, this] {
        SettingsDialog *dialog = m_windows->settingsDialog();
        if (!dialog->isVisible() || QApplication::activeModalWidget() != dialog
            || dialog->accountBox()->currentText() != name)
            return;
        poll->deleteLater();
        QTest::keyClicks(dialog->eMailEdit(), email);
        QTest::keyClicks(dialog->passwordEdit(), password);
        if (!installationAddress.isEmpty())
            QTest::keyClicks(dialog->servicePanel()->addressEdit(), installationAddress);
        if (!ownService.isEmpty())
            QTest::keyClicks(dialog->ownServiceEdit(), ownService);
        m_filled = true;
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    poll->start();
}

void TestFirstStart::send(int accountIndex, const AccountEntry &account, const QString &subject)
{
    OutgoingMessage message;
    message.From = account.Name;
    message.To = u"carla@studio.test"_s;
    message.Subject = subject;
    message.Body = u"Hello."_s;
    HandOffFile::write(m_data, account, message);
    QVERIFY(m_driver->sendMail(accountIndex));
}

void TestFirstStart::firstStartThenTwoServices()
{
    // What the installed program does at its first start in a fresh home.
    const QString programDir = m_prefix.filePath(u"lib/zentrio"_s);
    m_data = DataDirectory(m_home.filePath(u".local/share/Zentrio+"_s));
    InstallationSetup::prepare(m_data, programDir);
    QVERIFY(InstallationSetup::hasNoAccounts(m_data));
    QVERIFY(InstallationSetup::hasNoService(m_data));
    m_data.handToDriver();
    m_driver = std::make_unique<DriverLibrary>();
    QVERIFY(m_driver->load(QDir(programDir).filePath(DriverFileNames::installed())));
    m_windows = std::make_unique<ProgramWindows>(m_data, *m_driver);
    MainWindow *window = m_windows->mainWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Nothing to open yet, and no check without a service: it is asked for.
    QVERIFY(!window->commands()->homePage->isEnabled());

    // The first-start step: the first account's name, then its address,
    // password and the service's web address in the one dialog.
    const AccountEntry personal{u"Personal"_s, u"anna@webmail.test"_s, u"anna2026"_s};
    ModalAnswers answers;
    answers.text(personal.Name);
    fillSettingsWhenShown(personal.Name, personal.EMail, personal.Password, m_services[0].address(), QString());
    window->welcomeNewUser();
    QVERIFY(m_filled);
    QVERIFY(!m_windows->settingsDialog()->isVisible());
    QCOMPARE(Settings::loadAccounts(m_data), QList<AccountEntry>{personal});
    const DeploymentValues deployment = Settings::loadDeployment(m_data);
    QCOMPARE(deployment.HomePage, m_services[0].address() + u'/');
    QCOMPARE(deployment.SignInHost, m_services[0].address());
    QVERIFY(window->commands()->homePage->isEnabled());

    window->commands()->checkMail->trigger();
    QVERIFY(!m_driver->busy());
    const int personalMail = inboxMessages();
    QVERIFY2(personalMail > 0, qPrintable(m_notices.join(u" / "_s)));
    QVERIFY(m_services[0].signInAttempts(personal.EMail) > 0);

    // A second account on a service of its own.
    const AccountEntry work{u"Work"_s, u"ben@webmail.test"_s, u"ben2026"_s};
    answers.text(work.Name);
    QTimer::singleShot(0, this, [this] {
        QTest::mouseClick(m_windows->settingsDialog()->newButton(), Qt::LeftButton);
    });
    fillSettingsWhenShown(work.Name, work.EMail, work.Password, QString(), m_services[1].address());
    window->showSettings();
    QVERIFY(m_filled);
    QCOMPARE(Settings::loadAccountServices(m_data).value(work.Name).SignInHost, m_services[1].address());
    // The file every reader knows keeps its layout.
    QCOMPARE(Settings::loadAccounts(m_data), (QList<AccountEntry>{personal, work}));

    window->commands()->checkMail->trigger();
    QVERIFY(!m_driver->busy());
    QVERIFY(inboxMessages() > personalMail);
    QVERIFY(m_services[1].signInAttempts(work.EMail) > 0);
    QCOMPARE(m_services[0].signInAttempts(work.EMail), 0);
    QCOMPARE(m_services[1].signInAttempts(personal.EMail), 0);

    // Each account sends through its own service.
    send(0, personal, u"From the personal account"_s);
    send(1, work, u"From the work account"_s);
    QCOMPARE(m_services[0].sentSubjects(), QStringList{u"From the personal account"_s});
    QCOMPARE(m_services[1].sentSubjects(), QStringList{u"From the work account"_s});

    // "Stop" while the work account sends leaves it signed in to its own
    // service; the next run, whichever account it is for, signs it out there
    // and in its own browser.
    QVERIFY(m_services[1].post("/_admin/faults", {{u"path"_s, u"/cgi-bin/compose"_s}, {u"delayMs"_s, 3000}}));
    QTimer stopper;
    stopper.setInterval(50);
    connect(&stopper, &QTimer::timeout, this, [&] {
        if (m_services[1].sessions() == 0)
            return;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *stop = widget->isVisible() ? widget->findChild<QPushButton *>(u"stopButton"_s) : nullptr;
            if (stop && stop->isVisible()) {
                stopper.stop();
                stop->click();
                return;
            }
        }
    });
    stopper.start();
    OutgoingMessage stopped;
    stopped.From = work.Name;
    stopped.To = u"carla@studio.test"_s;
    stopped.Subject = u"Stopped"_s;
    stopped.Body = u"Never sent."_s;
    HandOffFile::write(m_data, work, stopped);
    QVERIFY(!m_driver->sendMail(1));
    stopper.stop();
    QVERIFY(Settings::isSignOutOwed(m_data));
    QCOMPARE(Settings::signOutOwedAccount(m_data), work.EMail);
    QCOMPARE(m_services[1].sessions(), 1);
    QVERIFY(m_services[1].post("/_admin/faults/clear", {}));

    send(0, personal, u"After the stop"_s);
    QVERIFY(!Settings::isSignOutOwed(m_data));
    QCOMPARE(m_services[1].sessions(), 0);
    QCOMPARE(m_services[1].sentSubjects(), QStringList{u"From the work account"_s});
    QCOMPARE(m_services[0].sentSubjects(), (QStringList{u"From the personal account"_s, u"After the stop"_s}));
    QVERIFY2(answers.planDone(), qPrintable(answers.take().join(u" / "_s)));
}

int main(int argc, char *argv[])
{
    WebmailServer::ignoreBrokenPipes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestFirstStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firststart.moc"
