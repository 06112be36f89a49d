#include "app/settings/SettingsDialog.h"

SettingsDialog::SettingsDialog(const DataDirectory &dataDirectory, QWidget *parent)
    : QDialog(parent)
    , m_dataDirectory(dataDirectory)
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(tr("Settings"));
}
