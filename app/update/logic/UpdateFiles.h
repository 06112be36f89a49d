#pragma once

#include "common/DataDirectory.h"

#include <QByteArray>
#include <QDate>
#include <QString>

// The two files of the settings directory that the update check keeps.
//
// "update.txt", two lines: the release date of the installed driver
// ("dd.mm.yyyy") and the schedule (a caption of the schedule dialog).
//
// "update_info.txt", the copy of what the maker publishes: the newest
// release's date, a short name for it, the address of its driver file, and
// optionally a fourth line with the base64 Ed25519 signature of that file.
// A maker's file of three lines is still read; without a signature the
// driver is refused.
namespace UpdateFiles {

inline const QString InstalledFile = QStringLiteral("update.txt");
inline const QString ReleaseInfoFile = QStringLiteral("update_info.txt");

struct InstalledRelease
{
    QString releaseDate; // line 1 as it stands
    QString schedule;    // line 2
};

struct ReleaseInfo
{
    QDate releaseDate;
    QString releaseName;
    QString driverAddress;
    QString signature;
};

// Lines 1 and 2 of "update.txt". Throws FileError when it cannot be read.
InstalledRelease readInstalled(const DataDirectory &dir);
// Rewrites "update.txt" whole and atomically.
void writeInstalled(const DataDirectory &dir, const InstalledRelease &release);
// Line 1 as a date. Throws FileError naming the file when it is no date of
// the form dd.mm.yyyy.
QDate installedReleaseDate(const DataDirectory &dir, const InstalledRelease &release);

// "update_info.txt" read from the settings directory. Throws FileError when
// it cannot be read or its line 1 is no date.
ReleaseInfo readReleaseInfo(const DataDirectory &dir);

} // namespace UpdateFiles
