#pragma once

// The driver's whole interface to the program: five C functions. A Boolean
// result is one byte, 1 for true.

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

// Creates the hidden progress window, owned by the host's window; returns it.
ROVIX_EXPORT void *CreateForm(std::uintptr_t hostWindow);
// Fetches new mail of every account into the Inbox folder. Refused (0) while
// a check or a send is in progress.
ROVIX_EXPORT std::uint8_t CheckMail();
// Sends the outgoing message through the account at this zero-based index.
// Refused (0) while a check or a send is in progress.
ROVIX_EXPORT std::uint8_t SendMail(std::int32_t accountIndex);
// Frees the progress window and its browser. During a check or a send it
// stops the run, and the freeing follows as the run ends.
ROVIX_EXPORT void FreeForm();
// Rereads the settings and shows the progress window; 1 shows it minimised.
ROVIX_EXPORT void VisibleForm(std::uint8_t flag);

}
