#pragma once

#include "common/DataDirectory.h"
#include "common/Settings.h"
#include "common/TextFile.h"
#include "driver/RovixExports.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/ModalBoxWatch.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QLabel>
#include <QMap>
#include <QObject>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// The driver as the program runs it: settings files in the program's folder,
// the library's exports, and the web-mail service answering on loopback
// inside the test. The exports take the program's folder as the data
// directory, so a test built on this lives in a folder of its own that it may
// empty. A test class derives from it and calls openWindow() and
// closeWindow() in initTestCase() and cleanupTestCase(), startService() and
// stopService() in init() and cleanup().
class ExportsTest : public QObject
{
public:
    // Before the application: the test's clients talk to a service in this process.
    static void initMain() { WebmailServer::ignoreBrokenPipes(); }

    // The "markup" column of a test case's data: each way the service may
    // write its pages, so that every case runs against all of them.
    static void addMarkupRows()
    {
        QTest::addColumn<QString>("markup");
        for (const char *style : {"classic", "reordered", "pretty"})
            QTest::newRow(style) << QString::fromLatin1(style);
    }

protected:
    // The driver's window, with a watch that keeps each status line it shows
    // and runs the test's actions while a driver call runs; every `interval`
    // milliseconds, 0 for every turn of the event loop.
    void openWindow(int interval = 0)
    {
        m_data = DataDirectory::ofExecutable();
        m_window = static_cast<QWidget *>(CreateForm(0));
        QVERIFY(m_window);
        m_watch.setInterval(interval);
        connect(&m_watch, &QTimer::timeout, this, [this] {
            const QString now = status();
            if (m_statuses.isEmpty() || m_statuses.constLast() != now)
                m_statuses.append(now);
            if (m_everyTurn)
                m_everyTurn();
            if (m_during)
                m_during();
        });
    }

    void closeWindow() { FreeForm(); }

    // Empties the mail and the settings (and `alsoEmpty`), starts a fresh
    // service and points the deployment at it.
    void startService(const QStringList &alsoEmpty = {})
    {
        for (const QString &folder : QStringList{QStringLiteral("MAIL"), QStringLiteral("SETTINGS")} + alsoEmpty)
            QDir(m_data.root() + u'/' + folder).removeRecursively();
        m_data.createLayout();
        m_service = std::make_unique<ServiceFixture>();
        QVERIFY(m_service->start());
        const QString base = QString::fromStdString(m_service->base());
        Settings::saveDeployment(m_data, {base + u'/', base, base, QStringLiteral("webmail.test"),
                                          base + QStringLiteral("/update/update_info.txt")});
        TextFile::writeAtomically(m_data.settingsFile(Settings::LogoutFile), "None");
        m_statuses.clear();
        m_during = nullptr;
    }

    // No run of these tests ends in an error box.
    void stopService()
    {
        const QStringList boxes = m_boxes.take();
        m_service.reset();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QStringLiteral(" / "))));
    }

    // Runs one export with the window shown or not as `flag` says; the
    // statuses it showed are kept, the actions for it are dropped after it.
    bool run(const std::function<int()> &exported, std::uint8_t flag = 0)
    {
        VisibleForm(flag);
        m_statuses.clear();
        m_watch.start();
        const bool result = exported() == 1;
        m_watch.stop();
        m_during = nullptr;
        if (m_statuses.isEmpty() || m_statuses.constLast() != status())
            m_statuses.append(status());
        return result;
    }

    bool check(std::uint8_t flag = 0)
    {
        return run([] { return CheckMail(); }, flag);
    }

    // Runs the action at every turn of the watch during the next run.
    void whileRunning(std::function<void()> action) { m_during = std::move(action); }

    void admin(const std::string &path, const QJsonObject &body)
    {
        const auto result = m_service->adminPost(path, QJsonDocument(body).toJson().toStdString());
        QVERIFY(result);
        QCOMPARE(result->status, 200);
    }

    // What the service recorded of each message sent to it, oldest first.
    QJsonArray sentRecords() const { return m_service->adminState().value(QStringLiteral("sent")).toArray(); }

    // The files one sent message carried, by name, as the service took them.
    static QMap<QString, QByteArray> filesOf(const QJsonObject &sentRecord)
    {
        QMap<QString, QByteArray> files;
        for (const QJsonValue &file : sentRecord.value(QStringLiteral("attachments")).toArray()) {
            const QJsonObject object = file.toObject();
            files.insert(object.value(QStringLiteral("name")).toString(),
                         QByteArray::fromBase64(object.value(QStringLiteral("base64")).toString().toLatin1()));
        }
        return files;
    }

    // The service's record of the account, with its messages.
    QJsonObject account(const QString &address) const
    {
        for (const QJsonValue &entry : m_service->adminState().value(QStringLiteral("accounts")).toArray()) {
            if (entry.toObject().value(QStringLiteral("address")).toString() == address)
                return entry.toObject();
        }
        return {};
    }

    QJsonArray messagesOf(const QString &address) const
    {
        return account(address).value(QStringLiteral("messages")).toArray();
    }

    // Every file below the folder, hidden ones too, relative to it, sorted.
    QStringList filesIn(MessageFolder folder) const
    {
        QStringList files;
        const QString root = m_data.folderPath(folder);
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(root).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    QStringList inboxFiles() const { return filesIn(MessageFolder::Inbox); }

    QLabel *label(const QString &name) const { return m_window->findChild<QLabel *>(name); }
    QTableView *selectionGrid() const { return m_window->findChild<QTableView *>(QStringLiteral("selectionGrid")); }
    // The window's button that says `text`, or null.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *candidate : m_window->findChildren<QPushButton *>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }
    QString status() const { return label(QStringLiteral("statusLine"))->text(); }

    DataDirectory m_data;
    QWidget *m_window = nullptr;
    std::unique_ptr<ServiceFixture> m_service;
    QStringList m_statuses;
    QTimer m_watch;
    // Runs at every turn of the watch in every run, and in the next run only.
    std::function<void()> m_everyTurn;
    std::function<void()> m_during;
    ModalBoxWatch m_boxes;
};
