/*
 * Sets GMime up once per process and drops the GObject references that Owned holds.
 */
#include "app/exchange/MimeLibrary.h"

#include <gmime/gmime.h>

#include <mutex>

namespace MimeLibrary {

void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

void ObjectRelease::operator()(void *object) const
{
    if (object)
        g_object_unref(object);
}

} // namespace MimeLibrary
