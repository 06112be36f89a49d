#pragma once

#include <QString>

// The files that a driver update moves, all in the program's own directory:
// the driver the program loads, the downloaded one that waits for the updater,
// the one the updater keeps after replacing it, and the updater itself. The
// program, its update check and the updater are built apart from the driver
// but meet in these names, so they are spelt here once; a name changed here
// is a name an installed updater of an older build no longer finds.
namespace DriverFileNames {

#if defined(Q_OS_WIN)
inline QString installed() { return QStringLiteral("Rovix.dll"); }
inline QString downloaded() { return QStringLiteral("Rovix2.dll"); }
inline QString updater() { return QStringLiteral("update_effect.exe"); }
#else
inline QString installed() { return QStringLiteral("librovix.so"); }
inline QString downloaded() { return QStringLiteral("librovix2.so"); }
inline QString updater() { return QStringLiteral("update_effect"); }
#endif
inline QString previous() { return installed() + QStringLiteral(".previous"); }

} // namespace DriverFileNames
