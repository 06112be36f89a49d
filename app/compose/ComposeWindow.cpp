#include "app/compose/ComposeWindow.h"

ComposeWindow::ComposeWindow(const DataDirectory &dataDirectory, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_dataDirectory(dataDirectory)
{
    setObjectName(QStringLiteral("composeWindow"));
    setWindowTitle(tr("New message"));
}
