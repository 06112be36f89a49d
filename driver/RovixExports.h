#pragma once

// The driver's whole interface to the program: five C functions, and the
// contracts below. The program includes this header and nothing else of the
// driver; it loads the library at run time (never links it) and resolves the
// five functions by the names in RovixExportNames, so a missing or older
// library is a notice, not a program that cannot start.
//
// Calls. Every function is called on the thread of the QApplication, which
// must exist before CreateForm (without one it returns null and the driver
// stays unmade); Qt::AA_ShareOpenGLContexts is set before it, as the browser
// engine requires. CreateForm comes first and once; the others do nothing
// (or return 0) before it. A Boolean result is one byte, 1 for true. No
// exception leaves a function: the driver shows its own errors in the
// progress window and returns its failure.
//
// Long calls. CheckMail and SendMail return only when their run has ended,
// and keep the event loop running meanwhile, so the program's windows and
// timers stay live and may call in again: a second CheckMail or SendMail is
// refused (0), VisibleForm shows the window again, FreeForm stops the run and
// frees the driver once it has ended. The program keeps its own flag of a
// running call (its Busy) and does not unload the library under one; the
// library stays mapped until the process ends, since objects of the driver
// can outlive FreeForm until the event loop next runs.
//
// Data directory. The driver works in the program's data directory, which the
// program hands over before CreateForm by setting the QCoreApplication
// property named by DataDirectory::HandOverProperty (a QString: the
// directory, without a trailing separator; see DataDirectory::handToDriver).
// Without it the driver works in the folder of the executable.
//
// Files. Everything else passes through files of the data directory, in the
// formats of common/ that both sides compile: the driver reads the settings
// ("accounts.txt", "Autorization.txt", "deployment.txt" and, for accounts on
// a service of their own, "account_services.txt"), the outgoing
// message "s_m.txt" the program wrote before SendMail, and takes (reads and
// removes) the marker Settings::UserCheckFile the program writes before a
// check the user started; it writes new messages into the Inbox only as
// InboxFile::addMessage places them, rewrites "logout.txt" and
// "signin_waits.txt" (SignInWaits), and keeps its own browser data under
// BROWSER and its diagnostic bundles under DIAGNOSTICS. A driver and a program
// of different versions meet in these files, so each reader takes what it
// does not know as nothing known.
//
// Library file. The program loads DriverFileNames::installed() from its own
// folder; an update puts a new one there while the program is not running.

#include <cstdint>

#if defined(_WIN32)
#  if defined(ROVIX_BUILDING)
#    define ROVIX_EXPORT __declspec(dllexport)
#  else
#    define ROVIX_EXPORT __declspec(dllimport)
#  endif
#else
#  define ROVIX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Creates the hidden progress window, owned by the host's window (its native
// window id, 0 for none); returns it.
ROVIX_EXPORT void *CreateForm(std::uintptr_t hostWindow);
// Fetches new mail of every account into the Inbox folder. Refused (0) while
// a check or a send is in progress.
ROVIX_EXPORT std::uint8_t CheckMail();
// Sends the outgoing message through the account at this zero-based index.
// Refused (0) while a check or a send is in progress. 1 only when the service
// took the message.
ROVIX_EXPORT std::uint8_t SendMail(std::int32_t accountIndex);
// Frees the progress window and its browser. During a check or a send it
// stops the run, and the freeing follows as the run ends.
ROVIX_EXPORT void FreeForm();
// Rereads the settings and shows the progress window; 1 shows it minimised.
ROVIX_EXPORT void VisibleForm(std::uint8_t flag);

}

// The functions as a host resolves them from the loaded library.
namespace RovixExportNames {
inline constexpr const char *CreateForm = "CreateForm";
inline constexpr const char *CheckMail = "CheckMail";
inline constexpr const char *SendMail = "SendMail";
inline constexpr const char *FreeForm = "FreeForm";
inline constexpr const char *VisibleForm = "VisibleForm";
} // namespace RovixExportNames

using RovixCreateForm = decltype(&CreateForm);
using RovixCheckMail = decltype(&CheckMail);
using RovixSendMail = decltype(&SendMail);
using RovixFreeForm = decltype(&FreeForm);
using RovixVisibleForm = decltype(&VisibleForm);
