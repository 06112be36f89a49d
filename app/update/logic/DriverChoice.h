#pragma once

#include "app/update/logic/ReleaseStatement.h"

#include <QString>

#include <optional>

// Which web-mail driver this start loads, and what the installed driver's
// release is.
//
// A portable copy (its data directory is its program folder) has one driver,
// beside the program, which the updater swaps in place after verifying it.
// An installed copy never writes beside the program: a verified update lives
// per user in "<data>/driver/<version>/" with its release statement, and is
// loaded only when it verifies again now, is newer than the packaged driver
// (a newer package brings its own) and works with this program. Anything else
// loads the packaged driver; nothing is ever loaded from elsewhere in the
// data directory.
struct DriverChoiceInputs
{
    QString programDir;
    QString dataDir;
    QString publicKey;       // empty: no update key, only the packaged driver
    qint64 packagedVersion = 0;
    QString programVersion;

    // The running program's own values.
    static DriverChoiceInputs forProgram(const QString &dataDir, const QString &publicKey);
    bool isPortable() const;
};

struct DriverChoice
{
    QString path;     // the library to load
    qint64 version = 0;
    // Why a newer per-user driver was passed over; empty when none was.
    QString passedOver;
};

DriverChoice chooseDriverToLoad(const DriverChoiceInputs &inputs);

// The release of the driver this copy would load: what an update must beat.
qint64 installedVersion(const DriverChoiceInputs &inputs);

// The version of the driver at libraryPath, by its statement beside it;
// the packaged version when it has none that verifies.
qint64 versionOfLoaded(const DriverChoiceInputs &inputs, const QString &libraryPath);

namespace ReleaseFiles {

// The release statement kept beside a library.
QString statementFor(const QString &libraryPath);
// "<data>/driver", the installed copy's per-user drivers.
QString userDriverFolder(const QString &dataDir);
// Where a verified download of this version goes in an installed copy.
QString userDriverPath(const QString &dataDir, qint64 version);
// This build's program version and the release of the driver it packages.
QString programVersion();
qint64 packagedDriverVersion();

// A library with its statement, verified: signature, product, file, size,
// hash, newer than `above`, works with the program. The reason when not.
std::optional<ReleaseStatement> verify(const QString &libraryPath, const QString &publicKey, qint64 above,
                                       const QString &programVersion, QString *reason);

// Removes what no start will load any more: an update's staging folder that
// a crash left behind, and every per-user driver but the loaded one (older
// ones, and newer ones that did not verify, which the next check offers
// again).
void removeLeftovers(const DriverChoiceInputs &inputs, const QString &loadedDriver);

} // namespace ReleaseFiles
