#pragma once

#include "tests/service/ServiceFixture.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

// The local service publishing a signed driver, with the key pair the tests
// sign with (tests only; the demo has its own).
namespace UpdateTestKeys {
inline const char *const SigningSeed = "U6VFDoGy4/lV2G8YoxHUwHD2OPO9QYcMsJ2rQh93b50=";
inline const QString PublicKey = QStringLiteral("s+MsZiq6I0zhAThNAXNrURL+LNDkuKSbfuftmn16ipI=");
// Any other valid key: the demo's.
inline const QString ForeignKey = QStringLiteral("eAdlR12/iL5H9CwjLJlB152iX+w+cdu9ECNiRPwoc5w=");
} // namespace UpdateTestKeys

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

    // "none", "newer", "fails" or "tampered", through the admin interface.
    bool switchTo(const std::string &mode, int chunkDelayMs = 0)
    {
        Browser admin(port());
        const std::string body = "{\"mode\":\"" + mode + "\",\"chunkDelayMs\":" + std::to_string(chunkDelayMs) + "}";
        auto result = admin.client().Post("/_admin/update", body, "application/json");
        return result && result->status == 200;
    }
};
