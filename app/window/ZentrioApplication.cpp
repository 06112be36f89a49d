#include "app/window/ZentrioApplication.h"

#include "app/ui/ErrorBoundary.h"

#include <QIcon>

#ifdef __GLIBC__
#include <malloc.h>
#endif

ZentrioApplication::ZentrioApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
#ifdef __GLIBC__
    // The allocator gives every thread that allocates a heap of its own, and
    // memory that the list's, the index's and the clean-ups' threads leave
    // scattered over those heaps stays with the program: two heaps in all
    // keep a large store's program a quarter smaller.
    ::mallopt(M_ARENA_MAX, 2);
#endif
    setApplicationName(QStringLiteral("Zentrio"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
}

bool ZentrioApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Anything else than our own errors is a defect and ends the program.
        ErrorBoundary::showCurrentException();
        return true;
    }
}
