#pragma once

#include <QByteArray>
#include <QString>

// The key pair the tests sign releases with (tests only; the demo has its own).
namespace UpdateTestKeys {
inline const char *const SigningSeed = "U6VFDoGy4/lV2G8YoxHUwHD2OPO9QYcMsJ2rQh93b50=";
inline const QString PublicKey = QStringLiteral("s+MsZiq6I0zhAThNAXNrURL+LNDkuKSbfuftmn16ipI=");
// Any other valid key: the demo's.
inline const QString ForeignKey = QStringLiteral("eAdlR12/iL5H9CwjLJlB152iX+w+cdu9ECNiRPwoc5w=");
// The demo's secret, to sign with a key this copy does not trust.
inline const char *const ForeignSeed = "PmP0WvFg+TmKM98VpmRJE62MwpNMAF/QyBom/x8nXo0=";

inline QByteArray seed(const char *base64 = SigningSeed)
{
    return QByteArray::fromBase64(QByteArray(base64));
}
} // namespace UpdateTestKeys
