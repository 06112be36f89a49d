#include "app/window/ZentrioApplication.h"

#include "app/ui/ErrorBoundary.h"

#include <QIcon>

ZentrioApplication::ZentrioApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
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
