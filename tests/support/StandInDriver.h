#pragma once

#include "app/driver/DriverLibrary.h"

// A driver's five functions that do nothing and report nothing done; a test
// replaces those it watches, and hands them to DriverLibrary's stand-in
// constructor.
inline DriverLibrary::Exports idleDriverExports()
{
    DriverLibrary::Exports exports;
    exports.createForm = [](std::uintptr_t) -> void * { return nullptr; };
    exports.checkMail = []() -> std::uint8_t { return 0; };
    exports.sendMail = [](std::int32_t) -> std::uint8_t { return 0; };
    exports.freeForm = [] {};
    exports.visibleForm = [](std::uint8_t) {};
    return exports;
}
