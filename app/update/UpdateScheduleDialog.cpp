#include "app/update/UpdateScheduleDialog.h"

UpdateScheduleDialog::UpdateScheduleDialog(const DataDirectory &dataDirectory, QWidget *parent)
    : QDialog(parent)
    , m_dataDirectory(dataDirectory)
{
    setObjectName(QStringLiteral("updateScheduleDialog"));
    setWindowTitle(tr("Update settings"));
}
