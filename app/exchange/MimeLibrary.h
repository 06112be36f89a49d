#pragma once

#include <memory>

typedef struct _GObject GObject;

// GMime, the MIME library under export and import. It is set up once per
// process, from whichever thread first needs it; its objects are then used by
// one thread at a time.
namespace MimeLibrary {

void ensureInitialised();

struct ObjectRelease
{
    void operator()(void *object) const;
};

// Holds one reference to a GObject and drops it when it goes.
template <typename T>
using Owned = std::unique_ptr<T, ObjectRelease>;

template <typename T>
Owned<T> own(T *object)
{
    return Owned<T>(object);
}

} // namespace MimeLibrary
