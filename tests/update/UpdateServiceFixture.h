#pragma once

#include "tests/service/ServiceFixture.h"
#include "tests/update/UpdateTestKeys.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

// The local service publishing a signed driver.

struct UpdateServiceFixture : ServiceFixture
{
    QByteArray driver;

    bool startPublishing()
    {
        if (!start())
            return false;
        // Large enough to arrive in several pieces.
        driver.resize(640 * 1024);
        QRandomGenerator generator(17);
        for (char &c : driver)
            c = char(generator.bounded(256));
        server->updates().setDriver(driver.toStdString());
        return server->updates().setSigningSeed(UpdateTestKeys::SigningSeed);
    }

    QString infoAddress() const
    {
        return QString::fromStdString(base()) + QStringLiteral("/update/update_info.txt");
    }

    // "none", "newer", "fails", "tampered" or "forged", through the admin
    // interface; extra: more JSON fields for the statement (",\"version\":3").
    bool switchTo(const std::string &mode, int chunkDelayMs = 0, const std::string &extra = {})
    {
        const std::string body = "{\"mode\":\"" + mode + "\",\"chunkDelayMs\":" + std::to_string(chunkDelayMs)
            + extra + "}";
        auto result = adminPost("/_admin/update", body);
        return result && result->status == 200;
    }
};
