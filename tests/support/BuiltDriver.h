#pragma once

#include "app/driver/DriverLibrary.h"

#include <QString>

#include <memory>

// The web-mail driver as built, loaded the way the program loads its own.
// The target that includes this calls zentrio_use_built_driver() in CMake.
namespace BuiltDriver {

inline QString path()
{
    return QStringLiteral(ZENTRIO_BUILT_DRIVER);
}

inline std::unique_ptr<DriverLibrary> load()
{
    auto driver = std::make_unique<DriverLibrary>();
    driver->load(path());
    return driver;
}

} // namespace BuiltDriver
