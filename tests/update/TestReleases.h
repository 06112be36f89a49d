#pragma once

#include "app/update/logic/ReleaseStatement.h"
#include "common/DriverFileNames.h"
#include "tests/update/UpdateTestKeys.h"

#include <QCryptographicHash>
#include <QDate>

// The maker's release statement the update tests start from: a June release
// of the given version describing exactly these library bytes.
namespace TestReleases {

inline const QByteArray Library = QByteArray("a stand-in for a driver library, some bytes long");

inline ReleaseStatement release(qint64 version, const QByteArray &library = Library)
{
    ReleaseStatement s;
    s.product = ReleaseStatement::expectedProduct();
    s.version = version;
    s.date = QDate(2026, 6, 15);
    s.name = QStringLiteral("June release");
    s.file = DriverFileNames::installed();
    s.size = library.size();
    s.sha256 = QCryptographicHash::hash(library, QCryptographicHash::Sha256);
    s.minProgram = QStringLiteral("1.0.0");
    return s;
}

// The same, signed with the tests' key.
inline QByteArray signedRelease(const QByteArray &library, qint64 version = 2)
{
    return release(version, library).signedText(UpdateTestKeys::seed());
}

} // namespace TestReleases
