#pragma once

#include "common/DataDirectory.h"
#include "common/Settings.h"
#include "tests/service/ServiceFixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <string>

// The browser engine as the benchmarks run it: no screen and no sandbox.
// Called before the application object is made.
inline void prepareHeadlessEngine()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The web-mail service running in this program and a fresh data directory
// whose deployment points at it, with one account to check or send from.
struct BenchMailbox
{
    ServiceFixture service;
    QTemporaryDir directory;
    DataDirectory data{directory.path()};

    bool start(const QByteArray &serviceData, const AccountEntry &account, const MailOptions &options)
    {
        if (!directory.isValid() || !service.start(serviceData))
            return false;
        data.createLayout();
        const QString host = QString::fromStdString(service.base());
        Settings::saveDeployment(data, {host + u'/', host, host, QStringLiteral("webmail.test"),
                                        host + QStringLiteral("/update/update_info.txt")});
        Settings::saveAccounts(data, {account});
        Settings::saveOptions(data, options);
        return true;
    }

    bool admin(const std::string &path, const std::string &json)
    {
        const auto result = service.adminPost(path, json);
        return result && result->status == 200;
    }
    bool admin(const std::string &path, const QJsonObject &body)
    {
        return admin(path, QJsonDocument(body).toJson().toStdString());
    }
};
