#pragma once

#include "driver/logic/PageChanges.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// What the driver saw of a page whose marker was missing.
struct DiagnosticReport
{
    PageStep step = PageStep::LoginForm;
    // What went wrong at the step when it was not a missing marker (a login
    // form on a host that is not the sign-in host); empty for a missing marker.
    QString problem = {};
    QString address;
    QString pageText;
    QByteArray screenshotPng; // empty when no picture could be taken
    QString programVersion;
    QDateTime time;
};

// A diagnostic bundle: one folder per report under the diagnostics folder,
// named "<yyyyMMdd-HHmmss-zzz>-<step>", holding the page text, its address,
// a screenshot and a short report with the step, the missing marker and the
// program version. Passwords are removed from everything written, and no
// cookie is written at all; so are the query and the fragment of every
// address (the address file, the report and every address in the page text),
// where services keep session ids and tokens. The report says what was
// removed. The folders are the owner's alone. Only the newest Kept bundles
// stay.
namespace DiagnosticBundle {

inline constexpr int Kept = 20;
inline const QString Removed = QStringLiteral("[removed]");

inline const QString PageTextFile = QStringLiteral("page-text.txt");
inline const QString AddressFile = QStringLiteral("address.txt");
inline const QString ScreenshotFile = QStringLiteral("screenshot.png");
inline const QString ReportFile = QStringLiteral("report.txt");

// The text with every secret replaced, also as a page or an address would
// write it (HTML-escaped, percent- or form-encoded), and with the values of
// password and hidden fields (tokens of the session) removed.
// fieldsBlanked counts the fields whose values were removed.
QString scrub(const QString &text, const QStringList &secrets, int *fieldsBlanked = nullptr);
// The address without user information and without the secrets.
QString scrubAddress(const QString &address, const QStringList &secrets);

// What stripping took out of the addresses.
struct Stripped
{
    QStringList queryNames; // the parameter names of the bundle's address
    bool fragment = false;  // the bundle's address had a fragment
    int pageAddresses = 0;  // addresses in the page text that lost one
};
// The address without its query and fragment.
QString stripAddress(const QString &address, Stripped *stripped = nullptr);
// The page text with the query and the fragment cut from every address:
// every link, source and form target, quoted or not, and every absolute
// address written as text.
QString stripPageAddresses(const QString &text, Stripped *stripped = nullptr);

// Writes the report as a new bundle under root (created owner-only when
// missing) and removes the oldest bundles beyond Kept. Returns the bundle's
// folder. Throws FileError when a file cannot be written.
QString write(const QString &root, const DiagnosticReport &report, const QStringList &secrets);

} // namespace DiagnosticBundle
